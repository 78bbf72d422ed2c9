import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The mascot (animations on) or the pixel logo, the domain in wide-spaced capitals and the
// tagline; fully visible when protected, dimmed otherwise, fading between.
Item {
    id: mark
    property bool wide: false
    readonly property real figure: Math.max(40, Math.min(wide ? 220 : 120, (height - 70) / 1.3))
    opacity: Home.brandOpacity
    Behavior on opacity { NumberAnimation { duration: 400 } }
    Accessible.role: Accessible.Graphic
    Accessible.name: BuildInfo.serviceDomain

    Column {
        anchors.centerIn: parent
        spacing: mark.wide ? 14 : 8
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: AppPrefs.animations ? mascot : logo
        }
        Component {
            id: mascot
            Mascot { size: mark.figure; mood: Home.mascotMood }
        }
        Component {
            id: logo
            PixelLogo { size: mark.figure }
        }
        HeadText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: BuildInfo.serviceDomain
            size: mark.wide ? 30 : 20
            font.letterSpacing: mark.wide ? 9 : 6
        }
        MonoText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "YOU ARE NOT FOUND"
            size: mark.wide ? 11 : 9
            color: AppTheme.creamAlpha(0.6)
        }
    }
}
