import QtQuick
import QtQuick.Templates as T
import Kelvra

// Translucent rounded box. With an action (act) the whole box is pressable: tap feedback, then the
// action.
T.AbstractButton {
    id: panel
    property var act: null
    default property alias content: holder.data
    property real pad: 14

    enabled: true
    focusPolicy: act ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: act !== null
    implicitWidth: holder.childrenRect.width + 2 * pad
    implicitHeight: holder.childrenRect.height + 2 * pad
    Accessible.role: act ? Accessible.Button : Accessible.Grouping
    Accessible.name: text

    onClicked: {
        if (!act)
            return
        Ui.tap()
        action()
    }

    background: Rectangle {
        radius: 8
        color: AppTheme.creamAlpha(panel.act && (panel.hovered || panel.pressed) ? 0.11 : 0.06)
        border.width: 1
        border.color: panel.activeFocus ? AppTheme.creamAlpha(0.6) : AppTheme.creamAlpha(0.12)
    }
    contentItem: Item {
        Item {
            id: holder
            anchors.fill: parent
            anchors.margins: panel.pad
        }
    }
}
