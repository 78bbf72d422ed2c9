import QtQuick
import Kelvra

// Filled button. Enabled when it has an action (act) and is not busy. Busy: a progress ring in the
// foreground colour instead of the icon, full background colour. Disabled but not busy: the
// background at half opacity. A press on an enabled button gives tap feedback, then the action.
Pressable {
    id: button
    property string label: ""
    property string iconName: ""
    property var act: null
    property color fill: AppTheme.brandRed
    property color foreground: "white"
    property real labelSize: 17
    property bool busy: false
    // A long label on a narrow button may take two lines (the button grows to hold them).
    property int maxLines: 1

    text: label
    enabled: act !== null && act !== undefined && !busy
    implicitHeight: Math.max(52, content.implicitHeight + 18)
    implicitWidth: Math.max(150, content.implicitWidth + 44)
    Accessible.name: label

    onClicked: {
        Ui.tap()
        act()
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: button.fill
        opacity: button.enabled || button.busy ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: button.pressed ? "#33000000" : (button.hovered && button.enabled ? "#14ffffff" : "transparent")
        }
    }
    Rectangle {
        visible: button.visualFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: AppTheme.creamAlpha(0.8)
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 10
        // The ring exists only while busy.
        Loader {
            active: button.busy
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: ProgressRing {
                size: 18
                color: button.foreground
            }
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
            width: button.maxLines > 1 ? Math.min(implicitWidth, button.width - 28) : implicitWidth
            wrapMode: button.maxLines > 1 ? Text.WordWrap : Text.NoWrap
            maximumLineCount: button.maxLines
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
