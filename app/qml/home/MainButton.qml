import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Connect / Retry (solid, cream), Cancel (outline, no icon), Disconnect (outline, power icon).
Item {
    id: main
    implicitWidth: wideForm ? 260 : 300
    implicitHeight: 58
    property bool wideForm: false
    readonly property string kind: Home.button

    SolidButton {
        anchors.fill: parent
        visible: main.kind === "connect" || main.kind === "retry"
        label: main.kind === "retry" ? L.t("Повторить", "Retry") : L.t("Подключить", "Connect")
        iconName: main.kind === "retry" ? "refresh" : "power"
        fill: AppTheme.cream
        foreground: AppTheme.surface
        labelSize: 20
        act: function () { Shell.connectSelected() }
    }
    OutlineBtn {
        anchors.fill: parent
        visible: main.kind === "cancel" || main.kind === "disconnect"
        label: main.kind === "cancel" ? L.t("Отменить", "Cancel") : L.t("Отключить", "Disconnect")
        iconName: main.kind === "cancel" ? "" : "power"
        foreground: AppTheme.cream
        borderColor: AppTheme.cream
        labelSize: 20
        act: function () { Shell.stop() }
    }
}
