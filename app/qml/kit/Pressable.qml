import QtQuick

// The base of every pressable control (buttons, pressable panels, rows, tabs): presses by
// pointer and by keyboard (Tab reaches it; Space, Return or Enter presses it), hover, and
// whether focus came from the keyboard (the focus ring shows only then). Built from Qt Quick's
// own items, so the window's first frame needs no control library.
Item {
    id: control
    property string text: ""
    // Reached by Tab and focused by a press; off for inert controls.
    property bool focusable: true
    property bool hoverEnabled: true
    property alias cursorShape: mouse.cursorShape
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed || _keyDown
    readonly property bool visualFocus: activeFocus && !_pointerFocus
    property bool _keyDown: false
    property bool _pointerFocus: false
    signal clicked()

    activeFocusOnTab: focusable && enabled
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: focusable
    Accessible.onPressAction: if (control.enabled) control.clicked()

    onActiveFocusChanged: {
        if (!activeFocus) {
            _keyDown = false
            // A button that is busy for a moment (a purchase) loses focus and gets it back when it
            // is enabled again; focus that came from a press stays that kind, with no ring.
            if (enabled)
                _pointerFocus = false
        }
    }
    onEnabledChanged: if (!enabled) _keyDown = false

    function _isPressKey(key) {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter
    }
    Keys.onPressed: (event) => {
        if (!control._isPressKey(event.key))
            return
        event.accepted = true
        if (!event.isAutoRepeat) {
            control._pointerFocus = false
            control._keyDown = true
        }
    }
    Keys.onReleased: (event) => {
        if (!control._isPressKey(event.key) || event.isAutoRepeat)
            return
        event.accepted = true
        if (control._keyDown) {
            control._keyDown = false
            control.clicked()
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        // An inert control (a row or panel without an action) takes no presses at all.
        enabled: control.enabled && control.focusable
        hoverEnabled: control.hoverEnabled
        onPressed: {
            if (control.focusable) {
                control._pointerFocus = true
                control.forceActiveFocus(Qt.MouseFocusReason)
            }
        }
        onClicked: control.clicked()
    }
}
