import QtQuick
import QtQuick.Templates as T
import Kelvra.State
import Kelvra
import "shell"
import "kit"

// The navigation stack: the main shell at its home, named routes pushed over it.
Item {
    id: frame

    // Route name → screen file. A route whose screen is missing renders as an empty box.
    readonly property var routes: ({
        "/login": "",
        "/register": "",
        "/forgot-password": "",
        "/faq": ""
    })

    function pushRoute(name) {
        if (!(name in routes))
            return false
        const file = routes[name]
        stack.push(file === "" ? emptyScreen : Qt.resolvedUrl(file))
        return true
    }

    function pop() {
        if (stack.depth > 1)
            stack.pop()
    }

    Component {
        id: emptyScreen
        Item {}
    }

    T.StackView {
        id: stack
        anchors.fill: parent
        initialItem: MainShell {}
    }

    Connections {
        target: Ui
        function onRouteRequested(name) { frame.pushRoute(name) }
        function onPopRequested() { frame.pop() }
    }

    // Sheets, confirmations and notices over everything.
    UiHost {}

    // The tray comes a moment after the first frame: asking the desktop for one is not worth
    // delaying the window for.
    Loader {
        id: tray
        active: false
        // By file rather than inline, so that Qt.labs.platform (and the widgets library it
        // pulls in) is only loaded when the tray is actually made.
        source: "shell/Tray.qml"
        onLoaded: item.window = frame.Window.window
        Timer {
            interval: 400
            running: true
            onTriggered: tray.active = Ui.trayAvailable
        }
    }
    // With a tray to come back from, closing the window only hides it.
    Connections {
        target: frame.Window.window
        function onClosing(close) {
            if (tray.item && tray.item.available) {
                close.accepted = false
                frame.Window.window.hide()
            }
        }
    }
}
