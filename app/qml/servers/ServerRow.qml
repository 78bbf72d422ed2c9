import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// One server of the list: code tile, label, audience and tags; the check mark when selected
// and, for catalogue servers, the key button. Pressing the row picks the server.
Pressable {
    id: row
    property string serverId: ""
    property string code: ""
    property string label: ""
    property string audience: ""
    property var tags: []
    property bool selected: false
    property bool divider: false
    property bool real: true
    property bool keyButton: false
    property var act: null
    property var keyAct: null

    text: label
    implicitHeight: Math.max(68, body.implicitHeight + 28)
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
        anchors.verticalCenter: parent.verticalCenter
        side: 40
        code: row.code
        background: row.real ? AppTheme.cream : AppTheme.line
        textColor: row.real ? AppTheme.surface : AppTheme.muted
    }
    Column {
        id: body
        anchors.left: tile.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        Text {
            width: parent.width
            text: row.label
            color: AppTheme.cream
            font.family: AppTheme.sans
            font.pixelSize: 15
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        BodyText {
            visible: row.audience !== ""
            width: parent.width
            text: row.audience
            color: AppTheme.muted
            size: 12
            wrapMode: Text.NoWrap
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
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        // Made only where they show: a long list of own keys has neither on most rows.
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
        Loader {
            active: row.keyButton
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: SquareIconButton {
                iconName: "key"
                color: AppTheme.muted
                side: 36
                tooltip: L.t("Показать ключ", "Show key")
                act: row.keyAct
            }
        }
    }
}
