import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// One line of the servers list, by its kind: a section heading, the stale-list notice, a server
// row (a slice of its card), "Nothing found", or the closing note.
Item {
    id: item
    required property string kind
    required property string text
    required property string serverId
    required property string code
    required property string label
    required property string audience
    required property var tags
    required property bool selected
    required property bool divider
    required property bool cardFirst
    required property bool cardLast
    required property bool keyButton
    required property bool real
    required property bool demo
    required property int index
    property bool refreshing: false
    signal pick(string id)
    signal showKey(string id, string code, string label)
    signal retry()

    height: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: item.width
        sourceComponent: item.kind === "row" ? rowPart
                       : item.kind === "section" ? sectionPart
                       : item.kind === "notice" ? noticePart
                       : item.kind === "empty" ? emptyPart : notePart
    }

    Component {
        id: sectionPart
        Item {
            implicitHeight: (item.index === 0 ? 12 : 30) + label.implicitHeight + 12
            SectionLabel {
                id: label
                y: item.index === 0 ? 12 : 30
                width: parent.width
                text: item.text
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
                    text: item.text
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
                    act: item.refreshing ? null : () => item.retry()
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
                first: item.cardFirst
                last: item.cardLast
                background: item.demo ? AppTheme.surface : AppTheme.panel
            }
            ServerRow {
                id: serverRow
                width: parent.width
                opacity: item.demo ? 0.72 : 1
                serverId: item.serverId
                code: item.code
                label: item.label
                audience: item.audience
                tags: item.tags
                selected: item.selected
                divider: item.divider
                real: item.real
                keyButton: item.keyButton
                act: () => item.pick(item.serverId)
                keyAct: () => item.showKey(item.serverId, item.code, item.label)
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
                text: item.text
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
                text: item.text
                color: AppTheme.muted
                size: 13
            }
        }
    }
}
