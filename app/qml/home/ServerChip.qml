import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The server a press of Connect would use (pick mode, pressable: opens Servers) or the one in
// use.
GlassPanel {
    id: chip
    implicitHeight: 74
    implicitWidth: 300
    act: Home.pickMode ? function () { NavState.go(1) } : null
    text: Home.hasChip ? Home.chipCity + ", " + Home.chipSubtitle : L.t("сервер не выбран", "no server selected")

    Item {
        width: chip.width - 2 * chip.pad
        height: chip.height - 2 * chip.pad
        CodeTile {
            id: code
            visible: Home.hasChip
            anchors.verticalCenter: parent.verticalCenter
            code: Home.chipCode !== "" ? Home.chipCode : "··"
            side: 40
        }
        Column {
            anchors.left: Home.hasChip ? code.right : parent.left
            anchors.leftMargin: Home.hasChip ? 12 : 0
            anchors.right: unfold.visible ? unfold.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: Home.hasChip ? Home.chipCity : L.t("Сервер не выбран", "No server selected")
                color: AppTheme.cream
                font.family: AppTheme.sans
                font.pixelSize: 16
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            MonoText {
                width: parent.width
                text: (Home.hasChip ? Home.chipSubtitle : L.t("выберите во вкладке серверов", "pick one on the servers tab")).toUpperCase()
                size: 9
                color: AppTheme.creamAlpha(0.6)
            }
        }
        Icon {
            id: unfold
            visible: Home.pickMode
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "unfold"
            size: 20
            color: AppTheme.creamAlpha(0.7)
        }
    }
}
