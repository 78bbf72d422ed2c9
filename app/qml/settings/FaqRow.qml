import QtQuick
import Kelvra
import "../kit"

// One question: its number, the question and an arrow; the answer grows in under it when open.
Pressable {
    id: row
    property string number: ""
    property string question: ""
    property string answer: ""
    property bool open: false
    property bool divider: true
    property var act: null

    text: question
    implicitHeight: head.height + 36 + answerBox.height + answerBox.anchors.topMargin
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: question
    Accessible.checkable: true
    Accessible.checked: open
    onClicked: {
        Ui.tap()
        if (act)
            act()
    }

    Rectangle {
        anchors.fill: parent
        color: row.hovered || row.visualFocus ? AppTheme.creamAlpha(0.03) : "transparent"
    }
    Row {
        id: head
        y: 18
        width: parent.width
        spacing: 14
        MonoText {
            id: num
            text: row.number
            color: AppTheme.muted
            size: 12
            width: 26
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: q
            width: parent.width - num.width - arrow.width - 28
            text: row.question
            color: AppTheme.cream
            font.family: AppTheme.sans
            font.pixelSize: 15
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            id: arrow
            name: row.open ? "expandLess" : "expandMore"
            size: 22
            color: AppTheme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Item {
        id: answerBox
        anchors.top: head.bottom
        anchors.topMargin: row.open ? 10 : 0
        x: num.width + 14
        width: q.width
        clip: true
        height: row.open ? answerText.implicitHeight : 0
        opacity: row.open ? 1 : 0
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
        BodyText {
            id: answerText
            width: parent.width
            text: row.answer
            color: AppTheme.muted
            size: 14
        }
    }
    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: AppTheme.divider
    }
}
