import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// One line of the servers list, by its kind: a section heading, the stale-list notice, a server
// row (a slice of its card), "Nothing found", or the closing note.
Item {
    id: line
    property string kind: ""
    property string text: ""
    property string serverId: ""
    property string code: ""
    property string label: ""
    property string audience: ""
    property var tags: []
    property bool selected: false
    property bool divider: false
    property bool cardFirst: false
    property bool cardLast: false
    property bool keyButton: false
    property bool real: false
    property bool demo: false
    property int row: 0
    property bool refreshing: false
    signal pick(string id)
    signal showKey(string id, string code, string label)
    signal retry()

    height: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: line.width
        sourceComponent: line.kind === "row" ? rowPart
                       : line.kind === "section" ? sectionPart
                       : line.kind === "notice" ? noticePart
                       : line.kind === "empty" ? emptyPart : notePart
    }

    Component {
        id: sectionPart
        Item {
            implicitHeight: (line.row === 0 ? 12 : 30) + label.implicitHeight + 12
            SectionLabel {
                id: label
                y: line.row === 0 ? 12 : 30
                width: parent.width
                text: line.text
            }
        }
    }
    Component {
        id: noticePart
        Item {
            implicitHeight: card.height + 10
            DarkCard {
                id: card
                width: parent.width
                height: Math.max(retryBtn.height, noticeText.implicitHeight) + 2 * padding
                padding: 14
                Icon {
                    id: wifi
                    anchors.verticalCenter: parent.verticalCenter
                    name: "wifiOff"
                    size: 20
                    color: AppTheme.muted
                }
                BodyText {
                    id: noticeText
                    anchors.left: wifi.right
                    anchors.leftMargin: 12
                    anchors.right: retryBtn.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.text
                    color: AppTheme.muted
                    size: 13
                }
                OutlineBtn {
                    id: retryBtn
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 34
                    implicitWidth: 96
                    labelSize: 13
                    label: L.t("Повторить", "Retry")
                    act: line.refreshing ? null : () => line.retry()
                }
            }
        }
    }
    Component {
        id: rowPart
        Item {
            implicitHeight: serverRow.implicitHeight
            CardSlice {
                anchors.fill: parent
                first: line.cardFirst
                last: line.cardLast
                background: line.demo ? AppTheme.surface : AppTheme.panel
            }
            ServerRow {
                id: serverRow
                width: parent.width
                opacity: line.demo ? 0.72 : 1
                serverId: line.serverId
                code: line.code
                label: line.label
                audience: line.audience
                tags: line.tags
                selected: line.selected
                divider: line.divider
                real: line.real
                keyButton: line.keyButton
                act: () => line.pick(line.serverId)
                keyAct: () => line.showKey(line.serverId, line.code, line.label)
            }
        }
    }
    Component {
        id: emptyPart
        Item {
            implicitHeight: 64
            CardSlice { anchors.fill: parent }
            BodyText {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                text: line.text
                color: AppTheme.muted
            }
        }
    }
    Component {
        id: notePart
        Item {
            implicitHeight: note.implicitHeight + 22
            BodyText {
                id: note
                y: 22
                width: parent.width
                text: line.text
                color: AppTheme.muted
                size: 13
            }
        }
    }
}
