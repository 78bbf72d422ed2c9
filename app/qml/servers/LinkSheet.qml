import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// A catalogue server's connection link for other client programs: loading, the error, or the
// link with Copy and, when the account has one, its subscription page.
SheetFrame {
    id: sheet
    property string serverId: ""
    property string code: ""
    property string label: ""
    signal finished(var value)

    LinkSheetModel { id: vm }
    onServerIdChanged: if (serverId !== "") vm.open(serverId)
    Component.onDestruction: vm.close()

    Item {
        implicitHeight: Math.max(tile.height, title.implicitHeight)
        CodeTile {
            id: tile
            code: sheet.code
            side: 40
            anchors.verticalCenter: parent.verticalCenter
        }
        HeadText {
            id: title
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: proto.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.label
            size: 24
        }
        Tag {
            id: proto
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "vless"
            tone: "outline"
        }
    }
    BodyText {
        text: L.t("Ключ для сторонних клиентов: Happ, v2rayNG, Hiddify, Streisand.",
                  "Key for third-party clients: Happ, v2rayNG, Hiddify, Streisand.")
        color: AppTheme.muted
    }

    ErrorNote {
        visible: vm.state === "error"
        text: vm.error
    }
    Item {
        visible: vm.state === "loading"
        implicitHeight: 64
        ProgressRing {
            anchors.centerIn: parent
            size: 26
            color: AppTheme.cream
        }
    }
    DarkCard {
        visible: vm.state === "loaded"
        background: AppTheme.surface
        implicitHeight: linkText.height + 2 * padding
        TextEdit {
            id: linkText
            width: parent.width
            text: vm.link
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: AppTheme.cream
            selectionColor: AppTheme.creamAlpha(0.3)
            selectedTextColor: AppTheme.cream
            font.family: AppTheme.mono
            font.pixelSize: 12
            font.weight: Font.Medium
            // At most four lines; the rest stays selectable and copyable.
            height: Math.min(contentHeight, Math.ceil(4 * lineMetrics.height))
            FontMetrics {
                id: lineMetrics
                font: linkText.font
            }
            clip: true
            Accessible.role: Accessible.StaticText
            Accessible.name: vm.link
        }
    }
    SolidButton {
        visible: vm.state === "loaded"
        label: vm.copied ? L.t("Скопировано", "Copied") : L.t("Скопировать ссылку", "Copy link")
        iconName: vm.copied ? "check" : "copy"
        fill: AppTheme.cream
        foreground: AppTheme.surface
        act: () => vm.copy()
    }
    OutlineBtn {
        visible: vm.state === "loaded" && vm.subscriptionUrl !== ""
        label: L.t("Страница подписки с QR", "Subscription page with QR")
        iconName: "qr"
        act: () => vm.openSubscriptionPage()
    }
    BodyText {
        visible: vm.state === "loaded"
        text: L.t("Happ → «Добавить конфигурацию» → «Импорт по ссылке» и вставьте скопированное.",
                  "Happ → “Add configuration” → “Import from link” and paste what you copied.")
        color: AppTheme.muted
        size: 13
    }
}
