import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Another VPN holds the default route. Finishes with "stop" (only offered when connected
// VPNs are known), "settings", or nothing (Cancel).
SheetFrame {
    id: dlg
    property string names: ""
    property string defaultInterface: ""
    property string connected: ""
    signal finished(var value)

    HeadText { text: L.t("АКТИВЕН ДРУГОЙ VPN", "ANOTHER VPN IS ACTIVE"); size: 30; wrapMode: Text.Wrap; maximumLineCount: 2 }
    BodyText {
        text: L.t("Сейчас подключён %1, маршрут по умолчанию идёт через %2. Пока он включён, наш туннель работать не будет: два туннеля вкладываются друг в друга, трафик ходит по кругу и страницы висят. Закрыть приложение мало, его VPN-профиль остаётся включённым в Системных настройках.",
                  "%1 is connected and the default route goes through %2. Our tunnel cannot work while it is on: two tunnels nest into each other, traffic loops and pages hang. Quitting that app is not enough, its VPN profile stays on in System Settings.")
              .arg(dlg.names).arg(dlg.defaultInterface)
    }
    SolidButton {
        visible: dlg.connected !== ""
        label: L.t("Отключить %1 и продолжить", "Disconnect %1 and continue").arg(dlg.connected)
        iconName: "power"
        act: () => dlg.finished("stop")
    }
    OutlineBtn {
        label: L.t("Открыть настройки VPN", "Open VPN settings")
        iconName: "settings"
        act: () => dlg.finished("settings")
    }
    TextBtn {
        label: L.t("ОТМЕНА", "CANCEL")
        act: () => dlg.finished(undefined)
    }
}
