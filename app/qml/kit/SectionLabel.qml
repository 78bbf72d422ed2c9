import QtQuick
import Kelvra

// Heading above a group: a slashed label and a dotted rule filling the rest of the line.
Item {
    id: section
    property string text: ""
    implicitHeight: label.implicitHeight
    implicitWidth: 240
    Accessible.role: Accessible.Heading
    Accessible.name: text

    MonoLabel {
        id: label
        text: section.text
        withSlash: true
        slashColor: AppTheme.muted
        color: AppTheme.cream
        anchors.verticalCenter: parent.verticalCenter
    }
    DitherLine {
        anchors.left: label.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 2
        color: AppTheme.line
    }
}
