import QtQuick
import Kelvra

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
        Strip {
            width: 64
            height: parent.height
            fill: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppTheme.creamAlpha(0.5) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Strip {
            x: parent.width - 64
            width: 64
            height: parent.height
            fill: Gradient {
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
            Strip {
                x: index === 1 ? parent.width - 3 : 1
                y: 1
                width: 2
                height: parent.height - 2
                colour: AppTheme.creamAlpha(0.8)
            }
        }
    }

    // A tall band as a stack of pieces at most 64 rows high, identical to one rectangle: the
    // software renderer spreads any taller translucent fill over a pool of threads, which on
    // every step of the breathing glow costs more than the fill itself.
    component Strip: Item {
        id: strip
        property Gradient fill: null
        property color colour: "transparent"
        Repeater {
            model: Math.ceil(strip.height / 64)
            Rectangle {
                y: index * 64
                width: strip.width
                height: Math.min(64, strip.height - y)
                gradient: strip.fill
                color: strip.colour
            }
        }
    }
}
