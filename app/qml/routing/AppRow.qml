import QtQuick
import Kelvra
import "../kit"

// One installed application: its icon, name and identifier, and a switch that is on while the
// application goes through the VPN. An entry without a path has an inert switch.
SettingsRow {
    id: row
    required property var modelData
    property var model: null
    width: parent ? parent.width : 400
    title: modelData.name
    subtitle: modelData.id
    divider: !modelData.last
    leading: Component {
        Item {
            width: 28
            height: 28
            Image {
                id: image
                anchors.fill: parent
                source: row.modelData.path !== "" ? "image://appicon/" + encodeURIComponent(row.modelData.path) : ""
                sourceSize.width: 56
                sourceSize.height: 56
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            Icon {
                visible: image.status !== Image.Ready || image.paintedWidth <= 0
                anchors.centerIn: parent
                name: "apps"
                size: 22
                color: AppTheme.muted
            }
        }
    }
    trailing: Component {
        SquareSwitch {
            name: row.modelData.name
            value: row.modelData.through
            change: row.modelData.path !== "" && row.model ? (v => row.model.toggle(row.modelData.path, v)) : null
        }
    }
}
