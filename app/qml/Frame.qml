import QtQuick
import Kelvra.State
import Kelvra
import "shell"
import "kit"

// The navigation stack: the main shell at its home, named routes pushed over it.
Item {
    id: frame
    // The debugging driver reads the route stack by this name.
    objectName: "routeStack"

    // Route name → screen file. A route whose screen is missing renders as an empty box.
    readonly property var routes: ({
        "/login": "",
        "/register": "",
        "/forgot-password": "",
        "/faq": "settings/FaqScreen.qml"
    })

    // The screens pushed over the shell, bottom first ({page, name}); only the top one is
    // visible. Ui hears of every screen that goes away (routeClosed), so that a flow waiting
    // for a route can go on.
    property var pages: []

    function pushRoute(name) {
        if (!(name in routes)) {
            Ui.notifyRouteClosed(name)
            return false
        }
        const file = routes[name]
        const component = file === "" ? emptyScreen : Qt.createComponent(Qt.resolvedUrl(file))
        const page = component.createObject(stack)
        if (!page) {
            console.warn("route " + name + ": " + component.errorString())
            Ui.notifyRouteClosed(name)
            return false
        }
        page.anchors.fill = stack
        const below = pages.length > 0 ? pages[pages.length - 1].page : shell
        below.visible = false
        pages = pages.concat([{"page": page, "name": name}])
        page.forceActiveFocus()
        return true
    }

    function pop() {
        if (pages.length === 0)
            return
        const top = pages[pages.length - 1]
        pages = pages.slice(0, -1)
        const below = pages.length > 0 ? pages[pages.length - 1].page : shell
        below.visible = true
        below.forceActiveFocus()
        top.page.destroy()
        Ui.notifyRouteClosed(top.name)
    }

    Component.onDestruction: {
        for (let i = pages.length - 1; i >= 0; --i)
            Ui.notifyRouteClosed(pages[i].name)
    }

    Component {
        id: emptyScreen
        Item {}
    }

    // Sized by bindings rather than anchors: anchors only apply when an item is complete, and
    // the shell decides between its wide and narrow forms while it is being made.
    Item {
        id: stack
        width: frame.width
        height: frame.height
        MainShell {
            id: shell
            width: stack.width
            height: stack.height
        }
    }

    Connections {
        target: Ui
        function onRouteRequested(name) { frame.pushRoute(name) }
        function onPopRequested() { frame.pop() }
    }

    // Sheets, confirmations and notices over everything. The first frame shows none, so the
    // host is made just after it (or at once when something asks for it before).
    Loader {
        id: uiHost
        anchors.fill: parent
        z: 1
        active: Ui.firstFrameShown
        source: "kit/UiHost.qml"
    }
    Connections {
        target: Ui
        function onHostNeeded() { uiHost.active = true }
    }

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
    // With a tray to come back from, closing the window only hides it. Without one, closing
    // the window quits, and like the tray's Quit it ends the connection first.
    Connections {
        target: frame.Window.window
        function onClosing(close) {
            close.accepted = false
            if (tray.item && tray.item.available)
                frame.Window.window.hide()
            else
                Shell.quit()
        }
    }
}
