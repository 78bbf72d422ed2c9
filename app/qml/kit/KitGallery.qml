import QtQuick
import Kelvra
import Kelvra.State

// Every shared control once, on a flood surface: the visual check of the kit (the ui tests
// load it and photograph it).
FloodSurface {
    id: gallery
    tone: 0
    width: 1100
    height: 760

    Flickable {
        anchors.fill: parent
        contentHeight: col.height + 80
        Column {
            id: col
            x: 40
            y: 40
            width: parent.width - 80
            spacing: 18

            TopBar { title: "Kit"; subtitle: "every shared control"; showBrand: true; trailing: Component { Tag { text: "demo"; tone: "cream" } } }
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
                SolidButton { label: "Connect"; iconName: "power"; fill: AppTheme.cream; foreground: AppTheme.surface; act: () => {} }
                SolidButton { label: "Busy"; iconName: "power"; busy: true; act: () => {} }
                SolidButton { label: "Disabled" }
                OutlineBtn { label: "Disconnect"; iconName: "power"; borderColor: AppTheme.cream; act: () => {} }
                OutlineBtn { label: "No action" }
                SquareIconButton { iconName: "refresh"; tooltip: "Refresh"; act: () => {} }
            }
            Row {
                spacing: 16
                SquareSwitch { value: true; change: v => {} }
                SquareSwitch { value: false; change: v => {} }
                SegmentToggle { width: 320; labels: ["Tunnel", "Proxy"]; selected: 0; choose: i => {} }
                TextBtn { label: "Cancel"; act: () => {} }
            }
            SectionLabel { width: parent.width; text: "cards and rows" }
            Row {
                spacing: 14
                DarkCard { width: 300; height: 90; highlighted: true; BodyText { width: 260; text: "Highlighted dark card with body text." } }
                GlassPanel { width: 300; height: 90; act: () => {}; BodyText { width: 260; text: "Pressable glass panel." } }
            }
            Column {
                width: 520
                SettingsRow { width: parent.width; iconName: "key"; title: "Keys"; subtitle: "3 imported"; monoSubtitle: true; act: () => {} }
                SettingsRow { width: parent.width; iconName: "globe"; title: "Website"; subtitle: "Opens in the browser"; external: true; act: () => {} }
                SettingsRow { width: parent.width; iconName: "close"; title: "Delete account"; danger: true; act: () => {} }
            }
            Field { width: 520; label: "e-mail"; hint: "you@example.com"; kind: "email" }
            Field { width: 520; label: "password"; secret: true; text: "secret" }
            ErrorNote { width: 520; text: "No connection to the Kelvra VPN server. Check your internet." }
            DitherLine { width: 520; color: AppTheme.cream }
        }
    }
}
