import QtQuick
import QtQuick.Templates as T
import Kelvra

// A plain text button (dialog actions): the label in spaced monospace capitals.
T.AbstractButton {
    id: button
    property string label: ""
    property var act: null
    property color foreground: AppTheme.cream

    text: label
    enabled: act !== null && act !== undefined
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: 40
    implicitWidth: text_.implicitWidth + 28
    Accessible.role: Accessible.Button
    Accessible.name: label
    onClicked: {
        Ui.tap()
        action()
    }
    background: Rectangle {
        radius: 3
        color: button.hovered || button.visualFocus ? AppTheme.creamAlpha(0.07) : "transparent"
    }
    contentItem: MonoText {
        id: text_
        text: button.label.toUpperCase()
        size: 12
        weight: Font.Bold
        color: button.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
