import QtQuick
import Kelvra
import Kelvra.State

// Screen header: on narrow windows with showBrand a brand line first; then the back button
// (when there is a back action), the caption centred against it or the title (large without a
// back action, smaller with one) over an optional subtitle, and the trailing control.
Column {
    id: bar
    property string title: ""
    property string caption: ""
    property string subtitle: ""
    property var backAction: null
    property Component trailing: null
    property bool showBrand: false
    readonly property bool wide: AppTheme.wide(Window.width)
    readonly property bool hasBack: backAction !== null && backAction !== undefined
    width: parent ? parent.width : 400
    spacing: 14

    Row {
        visible: bar.showBrand && !bar.wide
        spacing: 10
        PixelLogo { size: 26; anchors.verticalCenter: parent.verticalCenter }
        MonoText {
            text: BuildInfo.serviceDomain.toUpperCase()
            color: AppTheme.muted
            size: 11
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Item {
        width: parent.width
        height: Math.max(back.visible ? back.height : 0, middle.implicitHeight, trail.height)

        SquareIconButton {
            id: back
            visible: bar.hasBack
            iconName: "chevronLeft"
            tooltip: L.t("Назад", "Back")
            act: bar.backAction
            anchors.left: parent.left
            anchors.verticalCenter: bar.caption !== "" ? parent.verticalCenter : undefined
        }
        Column {
            id: middle
            anchors.left: back.visible ? back.right : parent.left
            anchors.leftMargin: back.visible ? 14 : 0
            anchors.right: trail.left
            anchors.rightMargin: trail.width > 0 ? 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            MonoText {
                visible: bar.caption !== ""
                width: parent.width
                text: bar.caption.toUpperCase()
                color: AppTheme.muted
                size: 12
                horizontalAlignment: Text.AlignHCenter
            }
            HeadText {
                visible: bar.caption === ""
                width: parent.width
                text: bar.title
                size: bar.hasBack ? 26 : (bar.wide ? 44 : 36)
            }
            MonoText {
                visible: bar.caption === "" && bar.subtitle !== ""
                width: parent.width
                text: bar.subtitle.toUpperCase()
                color: AppTheme.muted
                size: 11
                wrapMode: Text.Wrap
                maximumLineCount: 2
            }
        }
        Loader {
            id: trail
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.trailing !== null ? bar.trailing : (bar.caption !== "" ? spacer : null)
            width: item ? item.implicitWidth : 0
            height: item ? item.implicitHeight : 0
        }
        Component {
            id: spacer
            Item { implicitWidth: 40; implicitHeight: 40 }
        }
    }
}
