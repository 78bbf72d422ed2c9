import QtQuick
import Kelvra
import "../kit"

// One group of settings rows: a dark card on the panel colour holding the rows one under another.
DarkCard {
    id: group
    default property alias rows: column.data
    width: parent ? parent.width : 400
    background: AppTheme.panel
    padding: 0
    height: column.height
    Column {
        id: column
        x: 16
        width: group.width - 32
    }
}
