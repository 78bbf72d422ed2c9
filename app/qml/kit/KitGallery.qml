import QtQuick
import Kelvra
import Kelvra.State

// Every shared control once, on a flood surface: the visual check of the kit and the ui tests'
// bench for operating controls (the debugging driver's "kit" command shows it over the
// window). Each control reports what was done to it in the line under the title.
FloodSurface {
    id: gallery
    tone: 0
    width: 1100
    height: 760
    property string last: "nothing yet"
    property bool firstSwitch: true
    property bool secondSwitch: false
    property int segment: 0
    function did(what) { last = what }

    Flickable {
        anchors.fill: parent
        contentHeight: col.height + 80
        Column {
            id: col
            x: 40
            y: 40
            width: parent.width - 80
            spacing: 18

            TopBar { title: "Kit"; subtitle: "every shared control"; showBrand: true; backAction: () => gallery.did("back"); trailing: Component { Tag { text: "demo"; tone: "cream" } } }
            MonoText { text: "last: " + gallery.last; color: AppTheme.muted }
            SectionLabel { width: parent.width; text: "labels and tags" }
            Row {
                spacing: 10
                MonoLabel { text: "connection"; withSlash: true; slashColor: AppTheme.errorText }
                Tag { text: "outline"; tone: "outline" }
                Tag { text: "solid"; tone: "solid" }
                Tag { text: "red"; tone: "red"; withDot: true }
                Tag { text: "green"; tone: "green"; withDot: true }
                Tag { text: "cream"; tone: "cream" }
                CodeTile { code: "de" }
                PixelLogo { size: 40 }
                Mascot { size: 40; mood: 2 }
            }
            SectionLabel { width: parent.width; text: "buttons" }
            Row {
                spacing: 12
                SolidButton { label: "Connect"; iconName: "power"; fill: AppTheme.cream; foreground: AppTheme.surface; act: () => gallery.did("connect") }
                SolidButton { label: "Busy"; iconName: "power"; busy: true; act: () => gallery.did("busy") }
                SolidButton { label: "Disabled" }
                OutlineBtn { label: "Disconnect"; iconName: "power"; borderColor: AppTheme.cream; act: () => gallery.did("disconnect") }
                OutlineBtn { label: "No action" }
                SquareIconButton { iconName: "refresh"; tooltip: "Refresh"; act: () => gallery.did("refresh") }
            }
            Row {
                spacing: 16
                SquareSwitch { name: "Kill switch"; value: gallery.firstSwitch; change: v => { gallery.firstSwitch = v; gallery.did("kill switch " + v) } }
                SquareSwitch { name: "Animations"; value: gallery.secondSwitch; change: v => { gallery.secondSwitch = v; gallery.did("animations " + v) } }
                SegmentToggle { width: 320; labels: ["Tunnel", "Proxy"]; selected: gallery.segment; choose: i => { gallery.segment = i; gallery.did("segment " + i) } }
                TextBtn { label: "Cancel"; act: () => gallery.did("cancel") }
            }
            SectionLabel { width: parent.width; text: "cards and rows" }
            Row {
                spacing: 14
                DarkCard { width: 300; height: 90; highlighted: true; BodyText { width: 260; text: "Highlighted dark card with body text." } }
                GlassPanel { width: 300; height: 90; text: "Glass panel"; act: () => gallery.did("panel"); BodyText { width: 260; text: "Pressable glass panel." } }
            }
            Column {
                width: 520
                SettingsRow { width: parent.width; iconName: "key"; title: "Keys"; subtitle: "3 imported"; monoSubtitle: true; act: () => gallery.did("keys") }
                SettingsRow { width: parent.width; iconName: "globe"; title: "Website"; subtitle: "Opens in the browser"; external: true; act: () => Qt.openUrlExternally("https://kelvra.example/help") }
                SettingsRow { width: parent.width; iconName: "sliders"; title: "Sounds"; trailing: Component { SquareSwitch { value: gallery.secondSwitch; change: v => { gallery.secondSwitch = v; gallery.did("sounds " + v) } } } }
                SettingsRow { width: parent.width; iconName: "close"; title: "Delete account"; danger: true; act: () => gallery.did("delete") }
            }
            Field { id: email; width: 520; label: "e-mail"; hint: "you@example.com"; kind: "email"; submit: () => gallery.did("submitted " + email.text) }
            Field { width: 520; hint: "search"; onTextChanged: gallery.did("search " + text) }
            Field { width: 520; label: "password"; secret: true; text: "secret" }
            ErrorNote { width: 520; text: "No connection to the Kelvra VPN server. Check your internet." }
            DitherLine { width: 520; color: AppTheme.cream }
        }
    }
}
