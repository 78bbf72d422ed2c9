import QtQuick
import QtQuick.Templates as T
import Kelvra
import Kelvra.State
import "../kit"
import "Tabs.js" as Tabs

// The narrow window's bottom bar: tabs 0 to 3. On Home it takes the connection's surface tone.
Rectangle {
    id: bar
    property int visibleIndex: 0
    height: 64
    color: visibleIndex === 0 ? AppTheme.toneBase(Shell.tone) : "#09090b"
    Behavior on color { ColorAnimation { duration: 260 } }
    Accessible.role: Accessible.PageTabList
    Accessible.name: L.t("Навигация", "Navigation")

    Rectangle { width: parent.width; height: 1; color: AppTheme.creamAlpha(0.12) }

    Row {
        anchors.fill: parent
        Repeater {
            model: 4
            T.AbstractButton {
                id: item
                required property int index
                readonly property var tab: Tabs.all[index]
                readonly property bool current: bar.visibleIndex === index
                width: bar.width / 4
                height: bar.height
                focusPolicy: Qt.StrongFocus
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
                background: Item {
                    Rectangle {
                        visible: item.current
                        anchors.top: parent.top
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width * 0.5
                        height: 2
                        color: AppTheme.cream
                    }
                }
                contentItem: Column {
                    spacing: 5
                    topPadding: 12
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: item.current ? item.tab.iconOn : item.tab.icon
                        size: 20
                        color: item.current ? AppTheme.cream : AppTheme.creamAlpha(0.55)
                    }
                    MonoText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.text.toUpperCase()
                        size: 9
                        weight: item.current ? Font.Bold : Font.Medium
                        color: item.current ? AppTheme.cream : AppTheme.creamAlpha(0.55)
                    }
                }
            }
        }
    }
}
