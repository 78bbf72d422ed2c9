import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The frame of the sign-in, registration and recovery screens: a top bar with the short title
// and a back button, then one scrollable column at most 440 wide (centred on a wide window,
// at the left on a narrow one) with the logo, the product name, the service's domain, the
// content and an optional row under it.
Rectangle {
    id: shell
    property string title: ""
    default property alias content: body.data
    // The optional row under the content.
    property Component footer: null
    readonly property bool wide: AppTheme.wide(width)
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Item {
        id: bar
        x: shell.wide ? 40 : 20
        y: shell.wide ? 28 : 16
        width: shell.width - 2 * x
        height: top.height
        TopBar {
            id: top
            width: parent.width
            caption: shell.title
            backAction: () => Ui.popRoute()
        }
    }

    Flickable {
        id: scroll
        y: bar.y + bar.height + 12
        width: shell.width
        height: shell.height - y
        contentWidth: width
        contentHeight: column.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(440, shell.width - 2 * bar.x)
            x: shell.wide ? (shell.width - width) / 2 : bar.x
            y: 12
            spacing: 22

            Column {
                width: parent.width
                spacing: 8
                PixelLogo { size: 44 }
                HeadText {
                    width: parent.width
                    text: "Kelvra VPN"
                    size: shell.wide ? 48 : 40
                }
                MonoText {
                    width: parent.width
                    text: BuildInfo.serviceDomain.toUpperCase()
                    color: AppTheme.muted
                    size: 11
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
            Loader {
                width: parent.width
                active: shell.footer !== null
                visible: active
                sourceComponent: shell.footer
            }
        }
    }
}
