import QtQuick
import Kelvra
import "../kit"

// One period of the plans tab: its name in capitals and, when the period saves money, the
// discount. The selected chip is filled; the whole chip is the target of a press.
Pressable {
    id: chip
    property var item: null
    // Narrow windows: tighter chips, so that the six fit in two rows.
    property bool compact: false
    readonly property bool selected: item ? item.selected : false
    signal chosen()

    text: item ? item.label : ""
    implicitHeight: 40
    implicitWidth: row.implicitWidth + (compact ? 22 : 32)
    cursorShape: Qt.PointingHandCursor
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.description: item ? item.discount : ""
    Accessible.checkable: true
    Accessible.checked: selected
    onClicked: chosen()

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: chip.selected ? AppTheme.cream : (chip.hovered ? AppTheme.creamAlpha(0.06) : "transparent")
        border.width: 1
        border.color: chip.selected ? AppTheme.cream : (chip.visualFocus ? AppTheme.creamAlpha(0.8) : AppTheme.line)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: chip.compact ? 6 : 8
        MonoText {
            text: chip.text.toUpperCase()
            size: chip.compact ? 11 : 12
            weight: Font.Bold
            color: chip.selected ? AppTheme.surface : AppTheme.cream
            anchors.verticalCenter: parent.verticalCenter
        }
        MonoText {
            visible: text !== ""
            text: chip.item ? chip.item.discount : ""
            size: chip.compact ? 10 : 11
            weight: Font.Bold
            color: chip.selected ? AppTheme.greenDeep : AppTheme.green
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
