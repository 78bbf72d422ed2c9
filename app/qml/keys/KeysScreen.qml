import QtQuick
import Kelvra
import Kelvra.State
import "../kit"
import "../servers"

// The user's own servers: share links or subscription links from any VPN service, pasted or
// typed, imported as keys; checked, renamed, removed and selected. A tab of the side navigation
// on wide windows; a page over the shell, with a back button, on narrow ones.
Rectangle {
    id: screen
    property bool asPage: false
    property bool wide: AppTheme.wide(Window.width)
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Ключи", "Keys")

    KeysScreenModel {
        id: vm
        active: screen.visible
        onInputReplaced: (text) => input.setText(text)
        onInputCleared: input.setText("")
    }
    property alias input: list.inputBox

    // Every key gets a latency or a no-answer mark once the screen is up.
    Component.onCompleted: Qt.callLater(vm.shown)

    function importInput() {
        vm.importText(input.text)
    }
    function rename(keyId, name) {
        if (!Ui.host)
            return
        Ui.host.showSheet(renameDialog, {"name": name}, function (value) {
            if (value !== undefined && value !== null)
                vm.rename(keyId, String(value))
        })
    }
    function remove(keyId, name, host) {
        if (!Ui.host)
            return
        Ui.host.confirmAction(L.t("Удалить", "Remove"), name + " · " + host, L.t("Удалить ключ?", "Remove the key?"),
                              function (yes) { if (yes) vm.remove(keyId) })
    }
    function goHome() {
        vm.goHome()
        // As a page the shell is underneath: Home — connect shows it.
        if (screen.asPage)
            Ui.popRoute()
    }
    Component {
        id: renameDialog
        RenameDialog {}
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
            title: L.t("Ключи", "Keys")
            subtitle: vm.subtitle
            showBrand: true
            backAction: screen.asPage ? () => Ui.popRoute() : null
        }

        ListView {
            id: list
            property LinkInput inputBox: headerItem ? headerItem.inputBox : null
            y: top.height + 8
            width: column.width
            height: column.height - y
            clip: true
            model: vm.rows
            // Rows are made as they come into view: the frame that shows a large import makes
            // only the rows on screen.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            header: Column {
                property alias inputBox: linkInput
                // The header settles its height after the list has placed it (texts wrap, the
                // message and the empty card come and go); a list at its top stays at its top.
                property real settled: 0
                onHeightChanged: {
                    if (list.contentY - list.originY <= Math.abs(height - settled) + 1)
                        Qt.callLater(list.positionViewAtBeginning)
                    settled = height
                }
                width: list.width
                spacing: 12
                Item { width: 1; height: 4 }
                SectionLabel {
                    width: parent.width
                    text: L.t("Добавить ключ", "Add a key")
                }
                DarkCard {
                    width: parent.width
                    height: addColumn.implicitHeight + 2 * padding
                    Column {
                        id: addColumn
                        width: parent.width
                        spacing: 14
                        BodyText {
                            width: parent.width
                            text: L.t("Вставьте ссылку из любого VPN-сервиса — vless://, vmess://, trojan://, ss:// (Outline) или ссылку-подписку. Ключ хранится только на этом устройстве.",
                                      "Paste a link from any VPN service — vless://, vmess://, trojan://, ss:// (Outline) or a subscription link. The key is stored on this device only.")
                            color: AppTheme.muted
                            size: 13
                        }
                        LinkInput {
                            id: linkInput
                            width: parent.width
                            hint: "vless://…  ss://…  https://…/sub"
                            submit: () => screen.importInput()
                        }
                        BodyText {
                            visible: vm.message !== ""
                            width: parent.width
                            text: vm.message
                            color: vm.messageIsError ? AppTheme.errorText : AppTheme.green
                            size: 13
                            Accessible.role: vm.messageIsError ? Accessible.AlertMessage : Accessible.StaticText
                            Accessible.name: text
                        }
                        Row {
                            width: parent.width
                            spacing: 10
                            SolidButton {
                                width: (parent.width - parent.spacing) / 2
                                labelSize: screen.wide ? 17 : 14
                                label: L.t("Добавить", "Add")
                                iconName: "add"
                                busy: vm.importing
                                act: () => screen.importInput()
                            }
                            OutlineBtn {
                                width: (parent.width - parent.spacing) / 2
                                labelSize: screen.wide ? 17 : 14
                                label: L.t("Из буфера обмена", "From clipboard")
                                iconName: "paste"
                                act: vm.importing ? null : () => vm.paste()
                            }
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: Math.max(myKeys.implicitHeight, check.visible ? check.height : 0) + 14
                    SectionLabel {
                        id: myKeys
                        anchors.left: parent.left
                        anchors.right: check.visible ? check.left : parent.right
                        anchors.rightMargin: check.visible ? 12 : 0
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: check.visible ? (check.height - implicitHeight) / 2 : 0
                        text: L.t("Мои ключи", "My keys")
                    }
                    OutlineBtn {
                        id: check
                        visible: vm.hasKeys
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        implicitHeight: 34
                        labelSize: 13
                        iconName: "wifiTethering"
                        label: vm.probing ? L.t("Проверяю…", "Checking…") : L.t("Проверить", "Check")
                        act: vm.probing ? null : () => vm.check()
                    }
                }
                Item { width: 1; height: 1 }
                DarkCard {
                    visible: !vm.hasKeys
                    width: parent.width
                    height: visible ? emptyText.implicitHeight + 2 * padding : 0
                    background: AppTheme.surface
                    Column {
                        id: emptyText
                        width: parent.width
                        spacing: 6
                        BodyText {
                            width: parent.width
                            text: L.t("Пока пусто", "Nothing yet")
                            font.weight: Font.Bold
                        }
                        BodyText {
                            width: parent.width
                            text: L.t("Добавленный ключ появится здесь и в списке серверов. Выберите его — и кнопка «Подключить» на главной поведёт через ваш сервер.",
                                      "An added key shows up here and in the server list. Select it and the Connect button on the home screen will use your server.")
                            color: AppTheme.muted
                            size: 13
                        }
                    }
                }
            }
            // A large import brings the rows on screen in one after another, a row a frame, rather
            // than all in one frame: each row is a few milliseconds of work (texts laid out,
            // buttons made), and a frame that made them all would hold the window. Their place in
            // the card shows at once. Rows that scroll into view are made as they come.
            property bool bulk: false
            // The model's count changes before the list lays out the new rows.
            readonly property int rows: vm.rows.count
            property int lastRows: 0
            property var waiting: []
            property int waitingCount: 0
            // The height of a row that is still to be made: that of the last one made.
            property real rowHeight: 76
            onRowsChanged: {
                if (rows - lastRows >= 50)
                    bulk = true
                lastRows = rows
            }
            function makeLater(row) {
                waiting.push(row)
                waitingCount = waiting.length
            }
            function forget(row) {
                const at = waiting.indexOf(row)
                if (at >= 0)
                    waiting.splice(at, 1)
                waitingCount = waiting.length
            }
            function makeNext() {
                const row = waiting.shift()
                waitingCount = waiting.length
                if (row)
                    row.made = true
            }
            // The next row is made a moment after the frame that showed the last: the event loop
            // is free in between for input and whatever else waits on it.
            Timer {
                id: nextRow
                interval: 8
                onTriggered: list.makeNext()
            }
            Connections {
                target: list.bulk || list.waitingCount > 0 ? list.Window.window : null
                function onFrameSwapped() {
                    list.bulk = false
                    if (list.waitingCount > 0)
                        nextRow.start()
                }
            }
            delegate: Item {
                id: entry
                required property string serverId
                required property string code
                required property string name
                required property string host
                required property var tags
                required property var warnings
                required property bool noAnswer
                required property bool selected
                required property bool divider
                required property bool cardFirst
                required property bool cardLast
                property bool made: false
                width: list.width
                height: keyRow.item ? keyRow.item.implicitHeight : list.rowHeight
                Component.onCompleted: {
                    if (list.bulk)
                        list.makeLater(entry)
                    else
                        made = true
                }
                Component.onDestruction: list.forget(entry)
                CardSlice {
                    anchors.fill: parent
                    first: entry.cardFirst
                    last: entry.cardLast
                }
                Loader {
                    id: keyRow
                    active: entry.made
                    width: parent.width
                    height: parent.height
                    onLoaded: list.rowHeight = item.implicitHeight
                    sourceComponent: KeyRow {
                        code: entry.code
                        name: entry.name
                        host: entry.host
                        tags: entry.tags
                        warnings: entry.warnings
                        noAnswer: entry.noAnswer
                        selected: entry.selected
                        divider: entry.divider
                        act: () => vm.select(entry.serverId)
                        renameAct: () => screen.rename(entry.serverId, entry.name)
                        removeAct: () => screen.remove(entry.serverId, entry.name, entry.host)
                    }
                }
            }
            footer: Item {
                width: list.width
                height: vm.hasKeys ? homeBtn.height + 44 : 28
                OutlineBtn {
                    id: homeBtn
                    visible: vm.hasKeys
                    y: 18
                    label: L.t("На главную — подключить", "Home — connect")
                    iconName: "power"
                    foreground: AppTheme.cream
                    act: () => screen.goHome()
                }
            }
        }
    }
}
