import QtQuick
import Kelvra
import Kelvra.State
import "../kit"
import "Tabs.js" as Tabs

// The wide window's navigation: brand, six tabs, the connection status block, the account
// row and the version line.
Rectangle {
    id: nav
    width: 224
    color: "#09090b"
    Accessible.role: Accessible.PageTabList
    Accessible.name: L.t("Навигация", "Navigation")

    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: AppTheme.line }

    Column {
        id: upperBlock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        anchors.rightMargin: 21
        spacing: 4

        Row {
            spacing: 12
            PixelLogo { size: 40; anchors.verticalCenter: parent.verticalCenter; Accessible.role: Accessible.Graphic; Accessible.name: "Kelvra VPN" }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HeadText { text: "Kelvra VPN"; size: 22; font.letterSpacing: 0.5 }
                MonoText { text: BuildInfo.serviceDomain.toUpperCase(); color: AppTheme.muted; size: 9 }
            }
        }
        Item { width: 1; height: 22 }
        // The width of a tab's shortcut hint: every hint is the same number of monospaced
        // characters, so one measure serves all six.
        MonoText {
            id: hintRoom
            visible: false
            text: BuildInfo.shortcutHint(1)
            size: 10
        }
        Repeater {
            model: Tabs.all.length
            Pressable {
                id: item
                required property int index
                readonly property var tab: Tabs.all[index]
                readonly property bool current: NavState.index === index
                width: upperBlock.width
                height: 40
                text: L.t(tab.ru, tab.en)
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.checked: current
                onClicked: {
                    if (current)
                        return
                    Ui.select()
                    NavState.go(index)
                }
                Rectangle {
                    anchors.fill: parent
                    color: item.current ? AppTheme.creamAlpha(0.09) : (item.hovered || item.visualFocus ? AppTheme.creamAlpha(0.04) : "transparent")
                    Rectangle {
                        visible: item.current
                        width: 3
                        height: parent.height
                        color: AppTheme.cream
                    }
                }
                Item {
                    anchors.fill: parent
                    Icon {
                        id: ic
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: item.current ? item.tab.iconOn : item.tab.icon
                        size: 18
                        color: item.current ? AppTheme.cream : AppTheme.muted
                    }
                    MonoText {
                        anchors.left: ic.right
                        anchors.leftMargin: 12
                        anchors.right: hint.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.text.toUpperCase()
                        size: 11
                        weight: item.current ? Font.Bold : Font.Medium
                        color: item.current ? AppTheme.cream : AppTheme.muted
                    }
                    // The shortcut hint shows on the selected and the hovered tab. Every tab
                    // keeps its room (the label stops before it), but only a shown hint is a
                    // text to lay out and draw.
                    Item {
                        id: hint
                        // Read here rather than in the loader, whose own "item" would shadow
                        // the tab's id.
                        readonly property bool shown: item.hovered || item.current
                        readonly property string text: BuildInfo.shortcutHint(item.index + 1)
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        width: hintRoom.implicitWidth
                        height: parent.height
                        Loader {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            active: hint.shown
                            sourceComponent: MonoText {
                                text: hint.text
                                size: 10
                                color: AppTheme.faint
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        anchors.rightMargin: 21
        spacing: 14

        // The connection status block.
        Column {
            width: parent.width
            spacing: 8
            SectionLabel { width: parent.width; text: "vpn" }
            Row {
                spacing: 8
                Rectangle {
                    width: 8
                    height: 8
                    anchors.verticalCenter: parent.verticalCenter
                    color: Shell.statusColor === "green" ? AppTheme.green : Shell.statusColor === "orange" ? AppTheme.orange : AppTheme.red
                }
                HeadText { text: Shell.statusWord; size: 18; font.letterSpacing: 0.6 }
            }
            MonoText { width: parent.width; text: Shell.statusServer.toUpperCase(); color: AppTheme.muted; size: 10 }
        }

        // The account row.
        Pressable {
            id: account
            width: parent.width
            height: 50
            text: Shell.accountTitle
            Accessible.name: Shell.accountTitle
            Accessible.description: Shell.accountSubtitle
            onClicked: {
                Ui.tap()
                if (Shell.guest)
                    Ui.pushRoute("/login")
                else
                    NavState.go(3)
            }
            Rectangle {
                anchors.fill: parent
                radius: 4
                color: account.hovered || account.visualFocus ? AppTheme.creamAlpha(0.06) : AppTheme.creamAlpha(0.03)
                border.width: 1
                border.color: AppTheme.line
            }
            Item {
                anchors.fill: parent
                Icon {
                    id: person
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: Shell.guest ? "personAdd" : "person"
                    size: 20
                }
                Column {
                    anchors.left: person.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: Shell.accountTitle
                        color: AppTheme.cream
                        font.family: AppTheme.sans
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    MonoText { width: parent.width; text: Shell.accountSubtitle.toUpperCase(); color: AppTheme.muted; size: 9 }
                }
            }
        }

        MonoText { text: BuildInfo.versionLine; color: AppTheme.faint; size: 9 }
    }
}
