import QtQuick
import Kelvra
import Kelvra.State
import "../kit"
import "../home"
import "Tabs.js" as Tabs

// The home of the navigation stack: the tab screens with the side navigation (wide) or the
// bottom bar (narrow), the keyboard shortcuts and the edge glow. Tab screens are made on
// their first visit and then kept alive; only the selected one is visible. The shell itself
// draws nothing: the window is cleared in the screen colour, and a full-window fill of the same
// colour would only cost the renderer a pass over every pixel.
Item {
    id: shell
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Kelvra VPN"

    readonly property bool wide: AppTheme.wide(width)
    // Narrow windows show only the first four tabs.
    readonly property int shown: wide ? NavState.index : Math.min(NavState.index, 3)
    readonly property bool connected: Shell.effectiveState === "connected"

    Component.onCompleted: forceActiveFocus()

    // Command+1…6 and Control+1…6; only 1…4 on a narrow window. Made after the first frame.
    Loader {
        active: Ui.firstFrameShown
        sourceComponent: Repeater {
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
    }

    Loader {
        id: side
        active: shell.wide
        width: active ? 224 : 0
        height: parent.height
        sourceComponent: SideNav {}
    }

    // Placed by bindings rather than anchors, like everything down to the tab screens, so that a
    // screen is made at its final size instead of being laid out again when anchors settle.
    Item {
        id: content
        x: shell.wide ? 224 : 0
        width: shell.width - x
        height: shell.height - (shell.wide ? 0 : 64)

        Repeater {
            model: Tabs.all.length
            Loader {
                id: tabLoader
                required property int index
                readonly property bool current: index === shell.shown
                // Made on the first visit, then kept alive.
                active: false
                onCurrentChanged: if (current) active = true
                visible: current
                width: content.width
                height: content.height
                // By file for the other tabs, so that their screens (and what those use) are
                // only read on the first visit.
                Component.onCompleted: {
                    if (index === 0)
                        sourceComponent = homeTab
                    else if (index === 1)
                        setSource("../servers/ServersScreen.qml", {"wide": Qt.binding(() => shell.wide)})
                    else if (index === 2)
                        setSource("../plans/SubscriptionScreen.qml", {"wide": Qt.binding(() => shell.wide)})
                    else if (index === 5)
                        setSource("../keys/KeysScreen.qml", {"wide": Qt.binding(() => shell.wide)})
                    else if (Tabs.all[index].file)
                        setSource(Tabs.all[index].file)
                    else
                        setSource("TabPlaceholder.qml", {"title": L.t(Tabs.all[index].ru, Tabs.all[index].en)})
                    if (current)
                        active = true
                }
            }
        }
        Component {
            id: homeTab
            HomeScreen { wide: shell.wide }
        }

        // Made only while the glow may show: on Home with the preference on.
        Loader {
            anchors.fill: parent
            active: shell.shown === 0 && AppPrefs.edgeGlow
            sourceComponent: EdgeGlowLayer {
                burst: shell.burst
                steady: shell.connected ? 0.35 + 0.65 * shell.breath : 0
            }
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
    // The breathing is a slow 3.2 s swell and fade over the whole window: ten steps a second
    // look the same as the display's full rate, and every step repaints the window, so a clock
    // of our own drives it instead of an animation that would run at the display's rate.
    Timer {
        id: breathClock
        interval: 100
        repeat: true
        running: shell.connected && AppPrefs.edgeGlow && shell.shown === 0
        property double started: 0
        onRunningChanged: if (running) started = Date.now()
        onTriggered: {
            const t = ((Date.now() - started) % 6400) / 3200
            const x = t <= 1 ? t : 2 - t
            shell.breath = x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2
        }
    }
    Connections {
        target: Shell
        function onProtectionOn() { burstAnimation.restart() }
    }
}
