import QtQuick
import QtQuick.Templates as T
import Kelvra

// Square pressable icon with a hover tooltip. It gives no feedback of its own.
Pressable {
    id: button
    property string iconName: ""
    property var act: null
    property color color: AppTheme.cream
    property Component custom: null
    property string tooltip: ""
    property real side: 40

    text: tooltip
    enabled: act !== null && act !== undefined
    implicitWidth: side
    implicitHeight: side
    Accessible.name: tooltip
    onClicked: act()

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: button.pressed ? AppTheme.creamAlpha(0.14) : (button.hovered ? AppTheme.creamAlpha(0.07) : "transparent")
        border.width: 1
        border.color: button.visualFocus ? AppTheme.creamAlpha(0.8) : AppTheme.line
    }
    Item {
        anchors.fill: parent
        Icon {
            visible: button.custom === null
            anchors.centerIn: parent
            name: button.iconName
            size: button.side * 0.55
            color: button.color
        }
        Loader {
            anchors.centerIn: parent
            sourceComponent: button.custom
        }
    }

    // Made while the pointer is over the button: a screen of icon buttons (a list's rows)
    // would otherwise make a popup for each.
    Loader {
        active: button.hovered && button.tooltip !== ""
        sourceComponent: T.ToolTip {
            visible: true
            delay: 500
            y: button.height + 6
            x: (button.width - implicitWidth) / 2
            implicitWidth: tipText.implicitWidth + 16
            implicitHeight: tipText.implicitHeight + 10
            contentItem: MonoText {
                id: tipText
                text: button.tooltip.toUpperCase()
                size: 10
                color: AppTheme.surface
            }
            background: Rectangle {
                color: AppTheme.cream
                radius: 2
            }
        }
    }
}
