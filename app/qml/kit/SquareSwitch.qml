import QtQuick
import QtQuick.Templates as T
import Kelvra

// Square-cornered switch showing exactly the value it is given. With a handler a press on the
// track gives select feedback and calls change(!value); without one it is inert.
T.AbstractButton {
    id: sw
    property bool value: false
    property var change: null
    property string name: ""

    readonly property bool live: change !== null && change !== undefined
    checkable: false
    checked: value
    enabled: true
    focusPolicy: live ? Qt.StrongFocus : Qt.NoFocus
    implicitWidth: 46
    implicitHeight: 26
    hoverEnabled: live
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.name: name

    onClicked: {
        if (!live)
            return
        Ui.select()
        change(!value)
    }

    HoverHandler {
        cursorShape: sw.live ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    background: Rectangle {
        color: sw.value ? AppTheme.green : AppTheme.line
        border.width: sw.visualFocus ? 2 : 0
        border.color: AppTheme.cream
        Behavior on color { ColorAnimation { duration: 160 } }
        Rectangle {
            width: parent.height - 6
            height: width
            y: 3
            x: sw.value ? parent.width - width - 3 : 3
            color: sw.value ? AppTheme.surface : AppTheme.muted
            Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        }
    }
}
