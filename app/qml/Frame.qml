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
        "/login": "auth/LoginScreen.qml",
        "/register": "auth/RegisterScreen.qml",
        "/forgot-password": "auth/ForgotPasswordScreen.qml",
        "/faq": "settings/FaqScreen.qml",
        "/keys": "keys/KeysPage.qml"
    })

    // The screens pushed over the shell, bottom first ({page, name}); only the top one is
    // visible. Ui hears of every screen that goes away (routeClosed), so that a flow waiting
    // for a route can go on.
    property var pages: []

    // Screens are read from their files when first opened, so none of them weighs on start-up.
    function _make(name) {
        const file = routes[name]
        const component = file === "" ? emptyScreen : Qt.createComponent(Qt.resolvedUrl(file))
        const page = component.createObject(stack)
        if (!page)
            console.warn("route " + name + ": " + component.errorString())
        else
            page.anchors.fill = stack
        return page
    }

    function pushRoute(name) {
        if (!(name in routes)) {
            Ui.notifyRouteClosed(name)
            return false
        }
        const page = _make(name)
        if (!page) {
            Ui.notifyRouteClosed(name)
            return false
        }
        const below = pages.length > 0 ? pages[pages.length - 1].page : shell
        below.visible = false
        pages = pages.concat([{"page": page, "name": name, "opener": name}])
        page.forceActiveFocus()
        return true
    }

    // The new screen takes the top one's place and keeps the name the place was opened with
    // (opener), so that whoever waits for that route hears of it when the replacement closes.
    function replaceRoute(name) {
        if (pages.length === 0)
            return pushRoute(name)
        if (!(name in routes))
            return false
        const page = _make(name)
        if (!page)
            return false
        const top = pages[pages.length - 1]
        pages = pages.slice(0, -1).concat([{"page": page, "name": name, "opener": top.opener}])
        top.page.visible = false
        top.page.destroy()
        page.forceActiveFocus()
        return true
    }

    function popToRoot() {
        while (pages.length > 0)
            pop()
    }

    function pop() {
        if (pages.length === 0)
            return
        const top = pages[pages.length - 1]
        pages = pages.slice(0, -1)
        const below = pages.length > 0 ? pages[pages.length - 1].page : shell
        below.visible = true
        below.forceActiveFocus()
        // destroy() only takes effect on a later turn of the event loop; until then the screen
        // must neither show nor take presses.
        top.page.visible = false
        top.page.destroy()
        Ui.notifyRouteClosed(top.opener)
    }

    Component.onDestruction: {
        for (let i = pages.length - 1; i >= 0; --i)
            Ui.notifyRouteClosed(pages[i].opener)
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
        function onReplaceRequested(name) { frame.replaceRoute(name) }
        function onPopToRootRequested() { frame.popToRoot() }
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
