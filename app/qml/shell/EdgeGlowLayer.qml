import QtQuick
import Kelvra
import "../kit"

// The edge glow over the content: the burst ring (painted) and four edge bands and an inset
// rule whose opacity follows the glow's edge intensity; nothing shows at intensity 0.
Item {
    id: layer
    property real burst: 0
    property real steady: 0

    EdgeGlow {
        id: glow
        anchors.fill: parent
        burst: layer.burst
        steady: layer.steady
    }

    Item {
        anchors.fill: parent
        visible: glow.edge > 0
        opacity: glow.edge
        Rectangle {
            width: parent.width
            height: 64
            gradient: Gradient {
                GradientStop { position: 0; color: AppTheme.creamAlpha(0.5) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            y: parent.height - 64
            width: parent.width
            height: 64
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: AppTheme.creamAlpha(0.5) }
            }
        }
        BandedFill {
            width: 64
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppTheme.creamAlpha(0.5) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        BandedFill {
            x: parent.width - 64
            width: 64
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: AppTheme.creamAlpha(0.5) }
            }
        }
        // The inset rule as four lines rather than one bordered rectangle: a step of the glow
        // then repaints only the edges of the window, not everything under it.
        Repeater {
            model: 2
            Rectangle {
                x: 1
                y: index === 1 ? parent.height - 3 : 1
                width: parent.width - 2
                height: 2
                color: AppTheme.creamAlpha(0.8)
            }
        }
        Repeater {
            model: 2
            BandedFill {
                x: index === 1 ? parent.width - 3 : 1
                y: 1
                width: 2
                height: parent.height - 2
                color: AppTheme.creamAlpha(0.8)
            }
        }
    }
}
