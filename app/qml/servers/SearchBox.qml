import QtQuick
import QtQuick.Templates as T
import Kelvra

// A one-line search input with a search icon; its hint is its name.
Rectangle {
    id: box
    property alias text: input.text
    property string hint: ""
    implicitHeight: 46
    color: AppTheme.panel
    radius: 3
    border.width: 1
    border.color: input.activeFocus ? AppTheme.cream : AppTheme.line

    Icon {
        id: icon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: AppTheme.muted
    }
    T.TextField {
        id: input
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        height: parent.height
        color: AppTheme.cream
        selectionColor: AppTheme.creamAlpha(0.3)
        selectedTextColor: AppTheme.cream
        placeholderText: box.hint
        placeholderTextColor: AppTheme.faint
        font.family: AppTheme.sans
        font.pixelSize: 15
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        verticalAlignment: TextInput.AlignVCenter
        Accessible.role: Accessible.EditableText
        Accessible.name: box.hint
        background: Text {
            visible: input.text === "" && !input.preeditText
            verticalAlignment: Text.AlignVCenter
            text: input.placeholderText
            color: input.placeholderTextColor
            font: input.font
            elide: Text.ElideRight
        }
    }
}
