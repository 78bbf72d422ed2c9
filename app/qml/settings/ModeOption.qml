import QtQuick
import Kelvra
import "../kit"

// One choice of the protection mode sheet: a pressable card, highlighted when selected, with a
// small square (green when selected), the title in capitals and the description. While the
// sheet is busy it ignores presses and is drawn as disabled.
Pressable {
    id: option
    property bool selected: false
    property bool busy: false
    property string title: ""
    property string description: ""
    property var act: null

    text: title
    enabled: !busy
    opacity: busy ? 0.5 : 1
    implicitHeight: card.implicitHeight
    height: implicitHeight
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.description: description
    onClicked: {
        Ui.tap()
        if (act)
            act()
    }

    DarkCard {
        id: card
        width: parent.width
        highlighted: option.selected || option.visualFocus
        background: option.hovered ? AppTheme.creamAlpha(0.04) : AppTheme.surface
        implicitHeight: content.implicitHeight + 2 * padding
        Row {
            id: content
            width: parent.width
            spacing: 12
            Rectangle {
                width: 10
                height: 10
                y: 4
                color: option.selected ? AppTheme.green : AppTheme.line
            }
            Column {
                width: parent.width - 22
                spacing: 4
                MonoText {
                    width: parent.width
                    text: option.title.toUpperCase()
                    color: AppTheme.cream
                    size: 12
                    weight: Font.Bold
                }
                BodyText {
                    width: parent.width
                    text: option.description
                    color: AppTheme.muted
                    size: 13
                }
            }
        }
    }
}
