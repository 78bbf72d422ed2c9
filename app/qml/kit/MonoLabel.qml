import QtQuick
import Kelvra

// One line of spaced monospace capitals, optionally led by a bold slash (in the slash colour,
// or the text colour when none is given), cut with an ellipsis.
Item {
    id: label
    property string text: ""
    property color color: AppTheme.cream
    property var slashColor: undefined
    property real size: 11
    property bool withSlash: false
    property int weight: Font.Medium
    property alias horizontalAlignment: body.horizontalAlignment

    implicitWidth: (withSlash ? slash.implicitWidth + slash.anchors.rightMargin : 0) + body.implicitWidth
    implicitHeight: body.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    MonoText {
        id: slash
        visible: label.withSlash
        width: visible ? implicitWidth : 0
        anchors.rightMargin: label.size * 0.5
        text: "/"
        size: label.size
        weight: Font.Bold
        color: label.slashColor !== undefined ? label.slashColor : label.color
    }
    MonoText {
        id: body
        anchors.left: label.withSlash ? slash.right : parent.left
        anchors.leftMargin: label.withSlash ? label.size * 0.5 : 0
        anchors.right: parent.right
        text: label.text.toUpperCase()
        size: label.size
        weight: label.weight
        color: label.color
    }
}
