import QtQuick
import Qt.labs.platform as Platform
import Kelvra
import Kelvra.State

// The tray icon: the connection state in the icon and tooltip; Connect/Disconnect for the
// selected server, Show window, Quit. Closing the window keeps the connection running while
// the tray is there; Quit disconnects first.
Platform.SystemTrayIcon {
    id: tray
    property var window: null
    readonly property bool connectedOrBusy: Shell.effectiveState !== "disconnected" && Shell.effectiveState !== "error"
    visible: available
    icon.source: "image://kelvra/tray/" + (Shell.tone === 2 ? "green" : Shell.tone === 1 ? "amber" : "red")
    tooltip: "Kelvra VPN · " + Shell.statusWord

    function showWindow() {
        if (!window)
            return
        window.show()
        window.raise()
        window.requestActivate()
    }

    onActivated: reason => {
        if (reason === Platform.SystemTrayIcon.Trigger)
            showWindow()
    }

    menu: Platform.Menu {
        Platform.MenuItem {
            text: tray.connectedOrBusy ? L.t("Отключить", "Disconnect") : L.t("Подключить", "Connect")
            onTriggered: tray.connectedOrBusy ? Shell.stop() : Shell.connectSelected()
        }
        Platform.MenuItem {
            text: L.t("Показать окно", "Show window")
            onTriggered: tray.showWindow()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: L.t("Выйти", "Quit")
            onTriggered: Shell.quit()
        }
    }
}
