import QtQuick
import Kelvra
import "../kit"

// One installed application: its icon, name and identifier, and a switch that is on while the
// application goes through the VPN. An entry without a path has an inert switch.
SettingsRow {
    id: row
    property string path: ""
    property string appId: ""
    property bool through: true
    property bool last: false
    // Called with (path, throughVpn).
    property var toggle: null
    width: parent ? parent.width : 400
    subtitle: appId
    divider: !last
    leading: Component {
        Item {
            width: 28
            height: 28
            Image {
                id: image
                anchors.fill: parent
                source: row.path !== "" ? "image://appicon/" + encodeURIComponent(row.path) : ""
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
            name: row.title
            value: row.through
            change: row.path !== "" && row.toggle ? (v => row.toggle(row.path, v)) : null
        }
    }
}
