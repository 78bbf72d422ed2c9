import QtQuick
import Kelvra
import "../kit"

// A settings row whose trailing control is a switch named like the row.
SettingsRow {
    id: row
    property bool value: false
    property var change: null
    width: parent ? parent.width : 400
    monoSubtitle: true
    trailing: Component {
        SquareSwitch {
            name: row.title
            value: row.value
            change: row.change
        }
    }
}
