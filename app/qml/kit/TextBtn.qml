import QtQuick
import Kelvra

// A plain text button (dialog actions): the label in spaced monospace capitals.
Pressable {
    id: button
    property string label: ""
    property var act: null
    property color foreground: AppTheme.cream

    text: label
    enabled: act !== null && act !== undefined
    implicitHeight: 40
    implicitWidth: text_.implicitWidth + 28
    Accessible.name: label
    onClicked: {
        Ui.tap()
        act()
    }
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: button.hovered || button.visualFocus ? AppTheme.creamAlpha(0.07) : "transparent"
    }
    MonoText {
        id: text_
        anchors.fill: parent
        text: button.label.toUpperCase()
        size: 12
        weight: Font.Bold
        color: button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
