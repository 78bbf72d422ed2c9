import QtQuick
import Kelvra
import Kelvra.State
import "../kit"
import "../home"
import "Tabs.js" as Tabs

// The home of the navigation stack: the tab screens with the side navigation (wide) or the
// bottom bar (narrow), the keyboard shortcuts and the edge glow. Tab screens are made on
// their first visit and then kept alive; only the selected one is visible.
Rectangle {
    id: shell
    color: AppTheme.surface
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Kelvra VPN"

    readonly property bool wide: AppTheme.wide(width)
    // Narrow windows show only the first four tabs.
    readonly property int shown: wide ? NavState.index : Math.min(NavState.index, 3)
    readonly property bool connected: Shell.effectiveState === "connected"

    Component.onCompleted: forceActiveFocus()

    // Command+1…6 and Control+1…6; only 1…4 on a narrow window.
    Repeater {
        model: 6
        Item {
            required property int index
            Shortcut {
                sequences: ["Ctrl+" + (index + 1), "Meta+" + (index + 1)]
                enabled: shell.wide || index < 4
                context: Qt.WindowShortcut
                onActivated: NavState.go(index)
            }
        }
    }

    Loader {
        id: side
        active: shell.wide
        width: active ? 224 : 0
        height: parent.height
        sourceComponent: SideNav {}
    }

    Item {
        id: content
        anchors.left: shell.wide ? side.right : parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: shell.wide ? parent.bottom : bottomBar.top

        Repeater {
            model: Tabs.all.length
            Loader {
                id: tabLoader
                required property int index
                readonly property bool current: index === shell.shown
                // Made on the first visit, then kept alive.
                active: false
                onCurrentChanged: if (current) active = true
                Component.onCompleted: if (current) active = true
                visible: current
                anchors.fill: parent
                sourceComponent: index === 0 ? homeTab : placeholderTab
                Component {
                    id: placeholderTab
                    TabPlaceholder { title: L.t(Tabs.all[tabLoader.index].ru, Tabs.all[tabLoader.index].en) }
                }
            }
        }
        Component {
            id: homeTab
            HomeScreen {}
        }

        EdgeGlowLayer {
            anchors.fill: parent
            visible: shell.shown === 0 && AppPrefs.edgeGlow
            burst: shell.burst
            steady: shell.connected && visible ? 0.35 + 0.65 * shell.breath : 0
        }
    }

    Loader {
        id: bottomBar
        active: !shell.wide
        height: active ? 64 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: PosterNavBar { visibleIndex: shell.shown }
    }

    // The edge glow's clocks: the burst on every connect, the breathing while protected.
    property real burst: 0
    property real breath: 0
    NumberAnimation {
        id: burstAnimation
        target: shell
        property: "burst"
        from: 0
        to: 1
        duration: 1200
    }
    SequentialAnimation {
        running: shell.connected && AppPrefs.edgeGlow && shell.shown === 0
        loops: Animation.Infinite
        NumberAnimation { target: shell; property: "breath"; from: 0; to: 1; duration: 3200; easing.type: Easing.InOutCubic }
        NumberAnimation { target: shell; property: "breath"; from: 1; to: 0; duration: 3200; easing.type: Easing.InOutCubic }
    }
    Connections {
        target: Shell
        function onProtectionOn() { burstAnimation.restart() }
    }
}
