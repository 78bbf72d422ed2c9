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
    BodyText { text: BuildInfo.otherVpnBody(dlg.names, dlg.defaultInterface) }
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
