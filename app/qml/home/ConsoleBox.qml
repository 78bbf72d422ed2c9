import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The newest console lines in a translucent box with a cream rule along its left edge. At 7
// lines or more the box keeps n rows from the start (empty ones fill up); below that it is
// compact. The prompt's block cursor blinks every 530 ms, brighter while connecting.
Item {
    id: box
    property int lines: 6
    property bool active: false
    readonly property bool compact: lines < 7
    readonly property real textSize: compact ? 10.5 : 12
    readonly property real rowHeight: textSize + 7

    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.List
    Accessible.name: "console"

    property var entries: []
    function reload() { entries = ConsoleLog.tailForView(lines) }
    onLinesChanged: reload()
    Component.onCompleted: reload()
    Connections {
        target: ConsoleLog
        function onChanged() { box.reload() }
    }

    // The translucent fill in bands: the box would otherwise start the raster renderer's
    // worker pool in the window's first frame.
    BandedFill {
        anchors.fill: parent
        band: 48
        color: Qt.rgba(0.02, 0.02, 0.025, 0.55)
    }
    Rectangle { width: 2; height: parent.height; color: AppTheme.cream }

    Column {
        id: column
        x: 16
        y: 12
        width: parent.width - 28
        spacing: 2

        Item {
            width: parent.width
            height: box.rowHeight + 4
            MonoText { text: "CONSOLE"; size: box.textSize - 1; color: AppTheme.creamAlpha(0.45) }
            MonoText { anchors.right: parent.right; text: "kelvravpn.log"; size: box.textSize - 1; color: AppTheme.creamAlpha(0.45); font.letterSpacing: 0.5 }
        }
        Repeater {
            model: box.entries
            Row {
                required property var modelData
                required property int index
                readonly property bool newest: index === box.entries.length - 1
                readonly property color toneColor: modelData.tone === "err" ? AppTheme.errorText
                                                 : modelData.tone === "warn" ? AppTheme.orange : AppTheme.cream
                width: column.width
                height: box.rowHeight
                spacing: 10
                opacity: newest ? 1 : 0.62
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.text
                MonoText { running: true; text: modelData.time; size: box.textSize; color: AppTheme.creamAlpha(0.55) }
                MonoText {
                    running: true
                    text: modelData.tone === "err" ? "!" : modelData.tone === "warn" ? "~" : modelData.tone === "ok" ? "+" : "·"
                    size: box.textSize
                    weight: Font.Bold
                    color: parent.toneColor
                    width: box.textSize * 0.7
                }
                MonoText {
                    running: true
                    width: column.width - x
                    text: modelData.text
                    size: box.textSize
                    color: parent.toneColor
                }
            }
        }
        // The empty rows that keep a tall box at its height: one spacer as tall as they are.
        Item {
            readonly property int rows: box.compact ? 0 : Math.max(0, box.lines - box.entries.length)
            visible: rows > 0
            width: 1
            height: rows * (box.rowHeight + column.spacing) - column.spacing
        }
        Row {
            height: box.rowHeight
            spacing: 8
            MonoText { running: true; text: ">"; size: box.textSize; color: AppTheme.creamAlpha(0.7) }
            Rectangle {
                id: cursor
                property bool bright: true
                width: box.textSize * 0.62
                height: box.textSize + 2
                anchors.verticalCenter: parent.verticalCenter
                color: AppTheme.cream
                opacity: bright ? (box.active ? 1 : 0.7) : 0.15
                Timer {
                    interval: 530
                    repeat: true
                    // Not while the window is hidden in the tray or minimised: nobody sees
                    // it, and the timer would wake the application twice a second.
                    running: cursor.visible && cursor.Window.visibility !== Window.Hidden
                             && cursor.Window.visibility !== Window.Minimized
                    onTriggered: cursor.bright = !cursor.bright
                }
            }
        }
    }
}
