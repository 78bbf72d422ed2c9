import QtQuick
import Kelvra

// The frame of every sheet and sheet-like dialog: a grab handle on narrow windows, then the
// children stretched to the full width in a column that takes only the height it needs.
Column {
    id: frame
    default property alias children_: body.data
    readonly property bool wide: AppTheme.wide(Window.width)
    width: parent ? parent.width : 400
    spacing: 14

    Item {
        visible: !frame.wide
        width: parent.width
        height: 14
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 4
            radius: 2
            color: AppTheme.line
        }
    }
    Column {
        id: body
        width: parent.width
        spacing: 14
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].width = Qt.binding(() => body.width)
        }
    }
}
