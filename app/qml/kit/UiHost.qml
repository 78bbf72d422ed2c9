import QtQuick
import QtQuick.Templates as T
import Kelvra
import Kelvra.State

// Sheets, confirmations and notices over the whole window. Registered with Ui so that any
// screen (and C++ through Ui) can reach them:
//   showSheet(component, props, onDone)   narrow: bottom sheet; wide: centred dialog ≤ 460 wide,
//                                         content scrollable. The content may declare
//                                         `signal finished(var value)`; onDone(value) runs when
//                                         the panel closes (undefined when dismissed).
//   confirmAction(confirmLabel, message, title, onDone)   onDone(true) only for the confirm button.
//   showDialog(name, props, onDone)       one of the connect flow's dialogs, as a sheet.
//   showSnack(message, actionLabel, onAction)   replaces the notice showing; 4 s, or 6 s with an action.
Item {
    id: host
    anchors.fill: parent
    readonly property bool wide: AppTheme.wide(width)
    readonly property bool sheetOpen: (sheetLoader.item !== null && sheetLoader.item.open)
                                      || (overLoader.item !== null && overLoader.item.open)
    property string snackText: snack.visible ? snack.message : ""

    Component.onCompleted: Ui.host = host
    Component.onDestruction: if (Ui.host === host) Ui.host = null

    // A sheet asked for while one is open (a confirmation or a question of a flow started from
    // a sheet) opens over it; the one under it stays as it is.
    function showSheet(component, props, onDone) {
        const over = sheetLoader.item !== null && sheetLoader.item.open
        const loader = over ? overLoader : sheetLoader
        loader.active = true
        loader.item.present(component, props, onDone)
    }
    // A dialog of the connect flow by name ("Helper", "OtherVpn", "Guest").
    function showDialog(name, props, onDone) {
        const component = Qt.createComponent(Qt.resolvedUrl("../dialogs/" + name + "Dialog.qml"))
        if (component.status !== Component.Ready) {
            console.warn("dialog " + name + ": " + component.errorString())
            if (onDone)
                onDone(undefined)
            return
        }
        showSheet(component, props, onDone)
    }
    function closeSheet(value) {
        if (overLoader.item && overLoader.item.open)
            overLoader.item.finish(value)
        else if (sheetLoader.item)
            sheetLoader.item.finish(value)
    }
    function confirmAction(confirmLabel, message, title, onDone) {
        showSheet(confirmDialog, {"confirmLabel": confirmLabel, "message": message, "title": title},
                  function (v) { if (onDone) onDone(v === true) })
    }
    function showSnack(message, actionLabel, onAction) {
        snack.visible = false
        snack.message = message
        snack.actionLabel = actionLabel || ""
        snack.actionFn = onAction || null
        snack.visible = true
        snackTimer.interval = snack.actionLabel !== "" ? 6000 : 4000
        snackTimer.restart()
    }
    function hideSnack() {
        snackTimer.stop()
        snack.visible = false
    }

    // Made on the first sheet.
    Loader {
        id: sheetLoader
        anchors.fill: parent
        active: false
        source: "SheetPopup.qml"
    }
    Loader {
        id: overLoader
        anchors.fill: parent
        active: false
        source: "SheetPopup.qml"
        onLoaded: item.stackLevel = 1
    }

    Component {
        id: confirmDialog
        SheetFrame {
            id: dlg
            property string confirmLabel: ""
            property string message: ""
            property string title: ""
            signal finished(var value)
            HeadText { text: dlg.title; size: 26; wrapMode: Text.Wrap; maximumLineCount: 3 }
            BodyText { text: dlg.message; color: AppTheme.cream }
            Row {
                layoutDirection: Qt.RightToLeft
                spacing: 8
                TextBtn { label: dlg.confirmLabel; foreground: AppTheme.red; act: () => dlg.finished(true) }
                TextBtn { label: L.t("Отмена", "Cancel"); foreground: AppTheme.cream; act: () => dlg.finished(false) }
            }
        }
    }

    Rectangle {
        id: snack
        property string message: ""
        property string actionLabel: ""
        property var actionFn: null
        visible: false
        // In the window's overlay, above any open sheet: a notice raised from a sheet (a failed
        // removal of the helper, a failed installation) is read over the sheet, not under its dim.
        parent: T.Overlay.overlay ? T.Overlay.overlay : host
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: host.wide ? 28 : 90
        width: Math.min(host.width - 32, Math.max(280, snackRow.implicitWidth + 32))
        height: Math.max(48, snackMsg.implicitHeight + 24)
        radius: 4
        color: AppTheme.cream
        Accessible.role: Accessible.AlertMessage
        Accessible.name: message

        Row {
            id: snackRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            BodyText {
                id: snackMsg
                width: parent.width - (act.visible ? act.width + parent.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: snack.message
                color: AppTheme.surface
                size: 14
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            TextBtn {
                id: act
                visible: snack.actionLabel !== ""
                anchors.verticalCenter: parent.verticalCenter
                label: snack.actionLabel
                foreground: AppTheme.red
                act: function () {
                    const fn = snack.actionFn
                    host.hideSnack()
                    if (fn)
                        fn()
                }
            }
        }
        Timer {
            id: snackTimer
            onTriggered: snack.visible = false
        }
    }
}
