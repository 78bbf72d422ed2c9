import QtQuick
import Kelvra

// Translucent rounded box. With an action (act) the whole box is pressable: tap feedback, then the
// action.
Pressable {
    id: panel
    property var act: null
    default property alias content: holder.data
    property real pad: 14

    focusable: act !== null && act !== undefined
    hoverEnabled: focusable
    implicitWidth: holder.childrenRect.width + 2 * pad
    implicitHeight: holder.childrenRect.height + 2 * pad
    Accessible.role: focusable ? Accessible.Button : Accessible.Grouping

    onClicked: {
        if (!focusable)
            return
        Ui.tap()
        act()
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppTheme.creamAlpha(panel.focusable && (panel.hovered || panel.pressed) ? 0.11 : 0.06)
        border.width: 1
        border.color: panel.activeFocus ? AppTheme.creamAlpha(0.6) : AppTheme.creamAlpha(0.12)
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: panel.pad
    }
}
