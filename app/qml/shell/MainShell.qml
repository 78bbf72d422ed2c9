import QtQuick
import Kelvra.State

// The home of the navigation stack. Tabs and their screens arrive with the screens
// themselves; until then the shell shows the brand, the current tab and the console tail.
Rectangle {
    id: shell
    color: "#0d0d0f"
    focus: true

    readonly property var tabNames: [
        L.t("Главная", "Home"), L.t("Серверы", "Servers"), L.t("Тарифы", "Plans"),
        L.t("Настройки", "Settings"), L.t("Маршрутизация", "Routing"), L.t("Ключи", "Keys")
    ]

    Column {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 40
        spacing: 14

        Text {
            text: "KELVRA VPN"
            color: "#f2efe6"
            font.pixelSize: 56
            font.weight: Font.Black
            font.letterSpacing: -1
        }
        Text {
            text: BuildInfo.serviceDomain.toUpperCase() + " · " + tabNames[NavState.index].toUpperCase()
            color: "#8d8a80"
            font.pixelSize: 14
            font.letterSpacing: 2
            font.family: "monospace"
        }
        Rectangle { width: 520; height: 2; color: "#e8462f" }
        Repeater {
            model: consoleModel
            Text {
                text: modelData.time + "  " + modelData.text
                color: "#c9c5ba"
                font.family: "monospace"
                font.pixelSize: 13
            }
        }
    }

    property var consoleModel: []
    function refreshConsole() { consoleModel = ConsoleLog.tailForView(8) }
    Connections {
        target: ConsoleLog
        function onChanged() { shell.refreshConsole() }
    }
    Component.onCompleted: refreshConsole()
}
