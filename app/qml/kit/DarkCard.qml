import QtQuick
import Kelvra

// Rounded box. Border: the given colour, else stronger cream when highlighted, else thin line.
Rectangle {
    property bool highlighted: false
    property color background: AppTheme.panel
    property var borderColor: undefined
    default property alias content: holder.data
    property real padding: 16

    color: background
    radius: 6
    border.width: 1
    border.color: borderColor !== undefined ? borderColor : (highlighted ? AppTheme.creamAlpha(0.7) : AppTheme.line)
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: parent.padding
    }
}
