import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The second tab: everything the user can connect to — their own keys, the Kelvra network with
// its latencies and connection links, and the demo entries coming soon. Pressing a row selects
// that server for Connect on Home. Rows come from the screen's model and are made as they
// scroll into view.
Rectangle {
    id: screen
    property bool wide: AppTheme.wide(Window.width)
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Серверы", "Servers")

    ServersScreenModel {
        id: vm
        active: screen.visible
    }

    // Latency is measured once, after the screen's first frame.
    Component.onCompleted: Qt.callLater(vm.shown)
    // The list's rows are made in the frame after the screen's first one, so that the first
    // visit of the tab spreads its work over two frames instead of holding one.
    property bool rowsReady: false
    Connections {
        target: screen.Window.window
        enabled: !screen.rowsReady
        function onFrameSwapped() { screen.rowsReady = true }
    }
    // Coming back to the tab starts with an empty search.
    onVisibleChanged: if (!visible) search.text = ""

    function showLinkSheet(serverId, code, label) {
        Ui.tap()
        if (Ui.host)
            Ui.host.showSheet(linkSheet, {"serverId": serverId, "code": code, "label": label})
    }
    Component {
        id: linkSheet
        LinkSheet {}
    }

    Item {
        id: column
        readonly property real margin: screen.wide ? 40 : 20
        x: margin
        y: margin
        width: screen.wide ? Math.min(720, screen.width - 2 * margin) : screen.width - 2 * margin
        height: screen.height - margin

        TopBar {
            id: top
            width: column.width
            title: L.t("Серверы", "Servers")
            subtitle: vm.subtitle
            showBrand: true
            trailing: Component {
                Row {
                    spacing: 8
                    SquareIconButton {
                        visible: !screen.wide
                        iconName: "key"
                        color: AppTheme.cream
                        tooltip: L.t("Свои ключи", "Own keys")
                        act: () => Ui.pushRoute("/keys")
                    }
                    SquareIconButton {
                        iconName: "refresh"
                        tooltip: L.t("Обновить список", "Refresh list")
                        act: vm.refreshing ? null : () => vm.refresh()
                        custom: vm.refreshing ? ring : null
                    }
                    Component {
                        id: ring
                        ProgressRing { size: 18; color: AppTheme.cream }
                    }
                }
            }
        }

        SearchBox {
            id: search
            y: top.height + 18
            width: column.width
            hint: L.t("Страна, город или узел", "Country, city or node")
            onTextChanged: vm.search = text
        }

        ListView {
            id: list
            y: search.y + search.height + 6
            width: column.width
            height: column.height - y
            clip: true
            model: screen.rowsReady ? vm.rows : null
            boundsBehavior: Flickable.DragOverBounds
            // Only the rows on screen are made: after a large import, showing the tab makes a
            // handful of rows, not a screenful more below.
            cacheBuffer: 0
            Accessible.role: Accessible.List
            Accessible.name: L.t("Список серверов", "Server list")
            // Pull down past the top to refresh the catalogue.
            onDragEnded: if (contentY - originY < -72 && !vm.refreshing) vm.pullRefresh()
            header: Item {
                width: list.width
                height: vm.refreshing && list.contentY - list.originY < 0 ? 36 : 0
                ProgressRing {
                    visible: parent.height > 0
                    anchors.centerIn: parent
                    size: 20
                    color: AppTheme.cream
                }
            }
            footer: Item { width: list.width; height: 28 }
            delegate: ServersListItem {
                required property var model
                required property int index
                width: list.width
                kind: model.kind
                text: model.text
                serverId: model.serverId
                code: model.code
                label: model.label
                audience: model.audience
                tags: model.tags
                selected: model.selected
                divider: model.divider
                cardFirst: model.cardFirst
                cardLast: model.cardLast
                keyButton: model.keyButton
                real: model.real
                demo: model.demo
                row: index
                onPick: (id) => vm.pick(id)
                onShowKey: (id, code, label) => screen.showLinkSheet(id, code, label)
                onRetry: vm.refresh()
                refreshing: vm.refreshing
            }
        }
    }
}
