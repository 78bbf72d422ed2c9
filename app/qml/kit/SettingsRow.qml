import QtQuick
import Kelvra

// A row of a settings list: leading icon (or custom content), title in cream (red when
// danger), subtitle in muted, trailing control, or an arrow when the row has an action (act)
// (north-east for something outside the application, else a chevron).
Pressable {
    id: row
    property string iconName: ""
    property Component leading: null
    property string title: ""
    property string subtitle: ""
    property Component trailing: null
    property var act: null
    property bool danger: false
    property bool divider: true
    property bool external: false
    property bool monoSubtitle: false

    readonly property bool live: act !== null && act !== undefined
    text: title
    focusable: live
    hoverEnabled: live
    implicitHeight: Math.max(58, col.implicitHeight + 24)
    implicitWidth: 360
    Accessible.role: live ? Accessible.Button : Accessible.ListItem
    Accessible.name: title
    Accessible.description: subtitle

    onClicked: {
        if (!live)
            return
        Ui.tap()
        act()
    }

    Rectangle {
        anchors.fill: parent
        color: row.live && (row.hovered || row.visualFocus) ? AppTheme.creamAlpha(0.04) : "transparent"
        Rectangle {
            visible: row.divider
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }
    Item {
        anchors.fill: parent
        Loader {
            id: lead
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: row.leading !== null ? row.leading : (row.iconName !== "" ? iconLead : null)
        }
        Component {
            id: iconLead
            Icon {
                name: row.iconName
                size: 20
                color: row.danger ? AppTheme.red : AppTheme.cream
            }
        }
        Column {
            id: col
            anchors.left: lead.right
            anchors.leftMargin: lead.width > 0 ? 14 : 0
            anchors.right: trail.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: row.title
                color: row.danger ? AppTheme.red : AppTheme.cream
                font.family: AppTheme.sans
                font.pixelSize: 15
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            MonoText {
                visible: row.subtitle !== "" && row.monoSubtitle
                width: parent.width
                text: row.subtitle.toUpperCase()
                size: 10
                color: AppTheme.muted
            }
            Text {
                visible: row.subtitle !== "" && !row.monoSubtitle
                width: parent.width
                text: row.subtitle
                color: AppTheme.muted
                font.family: AppTheme.sans
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        Loader {
            id: trail
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: row.trailing !== null ? row.trailing : (row.live ? arrow : null)
            // A switch at the end of a row is announced by the row's title unless it has a
            // name of its own.
            onLoaded: if (item.hasOwnProperty("change") && item.hasOwnProperty("name") && item.name === "")
                          item.name = Qt.binding(() => row.title)
        }
        Component {
            id: arrow
            Icon {
                name: row.external ? "northEast" : "chevronRight"
                size: 20
                color: AppTheme.muted
            }
        }
    }
}
