import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The protection mode sheet: tunnel or proxy, what goes through the VPN, removal of the helper.
SheetFrame {
    id: sheet
    property alias helperStatus: mode.helperStatus
    property alias appliesNextTime: mode.appliesNextTime
    signal finished(var value)

    ModeSheetModel {
        id: mode
        onDone: sheet.finished(true)
        onNotice: (text) => Ui.showSnack(text)
    }

    MonoLabel {
        text: L.t("Режим защиты", "Protection mode")
        color: AppTheme.cream
        size: 13
        weight: Font.Bold
    }
    MonoText {
        text: mode.helperLine.toUpperCase()
        color: mode.healthy ? AppTheme.green : AppTheme.muted
        size: 11
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }
    BodyText {
        visible: mode.appliesNextTime
        size: 13
        color: AppTheme.orange
        text: L.t("Новый режим применится при следующем подключении.", "The new mode applies on the next connection.")
    }
    ModeOption {
        selected: mode.tunnel
        busy: mode.busy
        title: L.t("Туннель", "Tunnel")
        description: L.t("Весь трафик компьютера через VPN, маршрутизация по приложениям как на Android. Нужен системный помощник (пароль один раз).",
                         "All computer traffic through the VPN, per-app routing like on Android. Needs the system helper (password once).")
        act: () => mode.pickTunnel()
    }
    ModeOption {
        selected: !mode.tunnel
        busy: mode.busy
        title: L.t("Прокси", "Proxy")
        description: L.t("Системный прокси без пароля. Браузеры и большинство программ — через VPN; те, что игнорируют системный прокси, идут напрямую.",
                         "System proxy, no password. Browsers and most apps go through the VPN; apps that ignore the system proxy go direct.")
        act: () => mode.pickProxy()
    }
    MonoLabel {
        text: L.t("Что идёт через VPN", "What goes through the VPN")
        color: AppTheme.muted
        size: 11
    }
    ModeOption {
        selected: !mode.onlyBlocked
        busy: mode.busy
        title: L.t("Весь трафик", "All traffic")
        description: L.t("Всё, кроме локальной сети и исключённых приложений.", "Everything except the local network and excluded apps.")
        act: () => mode.pickTraffic(false)
    }
    ModeOption {
        selected: mode.onlyBlocked
        busy: mode.busy
        title: L.t("Только заблокированное", "Blocked sites only")
        description: mode.blockedDescription
        act: () => mode.pickTraffic(true)
    }
    ErrorNote {
        visible: mode.error !== ""
        text: mode.error
    }
    Item {
        visible: mode.installed
        height: visible ? removeButton.implicitHeight : 0
        OutlineBtn {
            id: removeButton
            anchors.left: parent.left
            label: L.t("Удалить помощник", "Remove the helper")
            iconName: "delete"
            foreground: AppTheme.red
            labelSize: 15
            act: mode.busy ? null : function () {
                Ui.host.confirmAction(L.t("Удалить", "Remove"), mode.removeMessage,
                                      L.t("Удалить системный помощник?", "Remove the system helper?"),
                                      ok => { if (ok) mode.uninstall() })
            }
        }
    }
    Item {
        visible: mode.busy
        height: visible ? 24 : 0
        ProgressRing {
            anchors.centerIn: parent
            size: 20
            color: AppTheme.cream
        }
    }
}
