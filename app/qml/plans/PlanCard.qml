import QtQuick
import Kelvra
import "../kit"

// One plan: title and tag, the price for the chosen period with its sub-line, the features
// and the button. In a wide window the button sits at the bottom, so that the buttons of cards
// of equal height line up.
Rectangle {
    id: card
    property var item: null
    property bool wide: false
    signal pressed()

    // A long button label ("Extend Premium · 29 days left") gets smaller type, and on a narrow
    // card two lines, rather than overflowing.
    readonly property real labelRoom: width - 2 * padding - 36
    function labelFits(label) {
        return labelRoom > 0 && AppTheme.fitHeadSize(label.toUpperCase(), labelRoom, 1.2, 16, 1) >= 13
    }
    function labelSize(label) {
        return labelFits(label) ? AppTheme.fitHeadSize(label.toUpperCase(), labelRoom, 1.2, 16, 13) : 15
    }
    // Side by side, the three buttons share one height (the tallest label's), so they line up.
    property real buttonHeight: 0
    readonly property real naturalButtonHeight: action.item ? action.item.implicitHeight : 52
    readonly property real padding: wide ? 24 : 20
    readonly property bool current: item ? item.current : false
    readonly property bool accent: item ? item.highlighted : false

    color: current ? AppTheme.creamAlpha(0.06) : AppTheme.panel
    radius: 6
    border.width: current || accent ? 2 : 1
    border.color: current ? AppTheme.cream : (accent ? AppTheme.brandRed : AppTheme.line)
    implicitHeight: padding + body.implicitHeight + 24 + action.height + padding
    Accessible.role: Accessible.Grouping
    Accessible.name: item ? item.title : ""

    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(title.height, tag.height)
            HeadText {
                id: title
                text: card.item ? card.item.title : ""
                size: 26
                fit: true
                minimumSize: 18
                width: tag.visible ? parent.width - tag.width - 8 : parent.width
                anchors.verticalCenter: parent.verticalCenter
            }
            Tag {
                id: tag
                visible: text !== ""
                text: card.item ? card.item.tag : ""
                tone: card.current ? "green" : "red"
                withDot: card.current
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item { width: 1; height: 18 }
        HeadText {
            width: parent.width
            text: card.item ? card.item.price : ""
            size: card.wide ? 52 : 46
            fit: true
            minimumSize: 24
            spacing: 0.5
        }
        Item { width: 1; height: 6 }
        MonoText {
            width: parent.width
            text: card.item ? card.item.subLine.toUpperCase() : ""
            size: 10
            color: AppTheme.muted
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
        Item { width: 1; height: 18 }
        DitherLine {
            width: parent.width
            height: 2
            color: AppTheme.line
        }
        Item { width: 1; height: 16 }
        Column {
            width: parent.width
            spacing: 10
            Repeater {
                model: card.item ? card.item.features : []
                Row {
                    required property string modelData
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        width: 6
                        height: 6
                        y: 7
                        color: card.accent || card.current ? AppTheme.cream : AppTheme.muted
                    }
                    BodyText {
                        width: parent.width - 16
                        size: 14
                        text: modelData
                        color: AppTheme.cream
                    }
                }
            }
        }
    }

    Loader {
        id: action
        x: card.padding
        y: card.wide ? card.height - card.padding - height : body.y + body.height + 24
        width: card.width - 2 * card.padding
        height: Math.max(card.buttonHeight, card.naturalButtonHeight)
        sourceComponent: card.item && card.item.solid ? solid : outline
    }
    Component {
        id: solid
        SolidButton {
            label: card.item ? card.item.button : ""
            labelSize: card.labelSize(label)
            maxLines: card.labelFits(label) ? 1 : 2
            busy: card.item ? card.item.busy : false
            act: card.item && card.item.enabled ? () => card.pressed() : null
        }
    }
    Component {
        id: outline
        OutlineBtn {
            label: card.item ? card.item.button : ""
            labelSize: card.labelSize(label)
            act: card.item && card.item.actionable && card.item.enabled ? () => card.pressed() : null
        }
    }
}
