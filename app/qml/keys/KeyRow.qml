import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// One of the user's keys: protocol tile, name, tags and host, the no-answer explanation and the
// parser's warnings; the check mark when selected, Rename and Delete. Pressing the row selects
// the key.
Pressable {
    id: row
    property string code: ""
    property string name: ""
    property string host: ""
    property var tags: []
    property var warnings: []
    property bool noAnswer: false
    property bool selected: false
    property bool divider: false
    property var act: null
    property var renameAct: null
    property var removeAct: null

    text: name
    implicitHeight: Math.max(72, body.implicitHeight + 28)
    Accessible.checkable: true
    Accessible.checked: selected
    onClicked: {
        Ui.tap()
        if (act)
            act()
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 5
        color: row.pressed ? AppTheme.creamAlpha(0.08) : (row.hovered || row.visualFocus ? AppTheme.creamAlpha(0.04) : "transparent")
    }
    Rectangle {
        visible: row.divider
        x: 16
        width: row.width - 32
        height: 1
        anchors.bottom: parent.bottom
        color: AppTheme.divider
    }

    CodeTile {
        id: tile
        x: 16
        y: 14
        side: 40
        code: row.code
    }
    Column {
        id: body
        anchors.left: tile.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 12
        y: 14
        spacing: 6
        Text {
            width: parent.width
            text: row.name
            color: AppTheme.cream
            font.family: AppTheme.sans
            font.pixelSize: 15
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: row.tags
                Tag {
                    required property var modelData
                    text: modelData.text
                    tone: modelData.tone
                    withDot: modelData.dot
                }
            }
            MonoText {
                height: 22
                verticalAlignment: Text.AlignVCenter
                text: row.host
                size: 10
                color: AppTheme.muted
                width: Math.min(implicitWidth, parent.width)
            }
        }
        BodyText {
            visible: row.noAnswer
            width: parent.width
            // Laid out only where it shows: every row of a long list would wrap it otherwise.
            text: !row.noAnswer ? ""
                  : L.t("Сервер не отвечает с этого интернета. Ключ рабочий у друга — значит его адрес недоступен здесь.",
                        "The server does not answer from this network. If the key works for a friend, its address is unreachable here.")
            color: AppTheme.muted
            size: 12
        }
        Repeater {
            model: row.warnings
            Row {
                required property string modelData
                width: body.width
                spacing: 6
                Icon {
                    name: "info"
                    size: 15
                    color: AppTheme.orange
                }
                BodyText {
                    width: parent.width - 21
                    text: modelData
                    color: AppTheme.orange
                    size: 12
                }
            }
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 16
        spacing: 8
        // Made only where it shows: one key of a long list is selected.
        Loader {
            active: row.selected
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: Icon {
                name: "checkCircle"
                size: 22
                color: AppTheme.cream
            }
        }
        SquareIconButton {
            iconName: "edit"
            color: AppTheme.muted
            side: 36
            tooltip: L.t("Переименовать", "Rename")
            act: row.renameAct
        }
        SquareIconButton {
            iconName: "delete"
            color: AppTheme.muted
            side: 36
            tooltip: L.t("Удалить", "Delete")
            act: row.removeAct
        }
    }
}
