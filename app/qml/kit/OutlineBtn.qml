import QtQuick
import QtQuick.Templates as T
import Kelvra

// Transparent button with an outline-grey border (or a stronger one in the given colour).
// Without an action (act) the whole button is drawn at half opacity and ignores presses.
T.AbstractButton {
    id: button
    property string label: ""
    property string iconName: ""
    property var act: null
    property color foreground: AppTheme.cream
    property var borderColor: undefined
    property real labelSize: 17

    text: label
    enabled: act !== null && act !== undefined
    opacity: enabled ? 1 : 0.5
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: 52
    implicitWidth: Math.max(150, content.implicitWidth + 44)
    Accessible.role: Accessible.Button
    Accessible.name: label

    onClicked: {
        Ui.tap()
        action()
    }

    background: Rectangle {
        radius: 4
        color: button.pressed ? AppTheme.creamAlpha(0.12) : (button.hovered ? AppTheme.creamAlpha(0.06) : "transparent")
        border.width: button.borderColor !== undefined ? 2 : 1
        border.color: button.borderColor !== undefined ? button.borderColor : AppTheme.outlineGrey
        Rectangle {
            visible: button.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 2
            color: "transparent"
            border.width: 2
            border.color: AppTheme.creamAlpha(0.8)
        }
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 10
            Icon {
                visible: button.iconName !== ""
                name: button.iconName
                size: 20
                color: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            HeadText {
                text: button.label.toUpperCase()
                size: button.labelSize
                color: button.foreground
                font.letterSpacing: 1.2
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
