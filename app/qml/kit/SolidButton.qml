import QtQuick
import QtQuick.Templates as T
import Kelvra

// Filled button. Enabled when it has an action (act) and is not busy. Busy: a progress ring in the
// foreground colour instead of the icon, full background colour. Disabled but not busy: the
// background at half opacity. A press on an enabled button gives tap feedback, then the action.
T.AbstractButton {
    id: button
    property string label: ""
    property string iconName: ""
    property var act: null
    property color fill: AppTheme.brandRed
    property color foreground: "white"
    property real labelSize: 17
    property bool busy: false

    text: label
    enabled: act !== null && act !== undefined && !busy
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
        color: button.fill
        opacity: button.enabled || button.busy ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.pressed ? "#33000000" : (button.hovered && button.enabled ? "#14ffffff" : "transparent")
        }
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
            ProgressRing {
                visible: button.busy
                size: 18
                color: button.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon {
                visible: !button.busy && button.iconName !== ""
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
