import QtQuick
import QtQuick.Templates as T
import Kelvra

// The modal panel behind UiHost's sheets and dialogs: a bottom sheet on a narrow window, a
// centred dialog at most 460 wide on a wide one, its content scrollable. UiHost loads it on
// the first sheet, so the control library it needs stays out of start-up.
Item {
    id: root
    anchors.fill: parent
    readonly property bool wide: AppTheme.wide(width)
    readonly property bool open: sheet.visible
    // Sheets opened over another sheet lie above it.
    property int stackLevel: 0

    // Shows the component with the given properties; onDone(value) runs when the panel closes
    // (value undefined when dismissed). A component may declare `signal finished(var value)`.
    function present(component, props, onDone) {
        sheet.result = undefined
        sheet.doneFn = onDone || null
        loader.sourceComponent = null
        sheet.props = props || {}
        loader.sourceComponent = component
        sheet.open()
    }
    function finish(value) {
        sheet.result = value
        sheet.close()
    }

    T.Popup {
        id: sheet
        property var result
        property var doneFn: null
        property var props: ({})
        parent: root
        z: root.stackLevel
        modal: true
        dim: true
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        width: root.wide ? Math.min(460, root.width - 48) : root.width
        height: Math.min(implicitHeight, root.height - (root.wide ? 48 : 24))
        // Whole pixels: a panel on a fractional position clips its content's last pixel row.
        x: Math.round((root.width - width) / 2)
        y: Math.round(root.wide ? (root.height - height) / 2 : root.height - height)
        padding: 22
        implicitHeight: Math.ceil(flick.contentHeight) + topPadding + bottomPadding
        T.Overlay.modal: Rectangle { color: "#a6050506" }
        background: Rectangle {
            color: AppTheme.panel
            radius: root.wide ? 6 : 0
            border.width: 1
            border.color: AppTheme.line
        }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 }
        }
        contentItem: Flickable {
            id: flick
            clip: true
            contentWidth: width
            contentHeight: loader.item ? loader.item.implicitHeight : 0
            boundsBehavior: Flickable.StopAtBounds
            Loader {
                id: loader
                width: flick.width
                onLoaded: {
                    for (const k in sheet.props)
                        if (k in item)
                            item[k] = sheet.props[k]
                    if (item.finished)
                        item.finished.connect(v => root.finish(v))
                }
            }
        }
        onClosed: {
            const done = doneFn
            const value = result
            doneFn = null
            loader.sourceComponent = null
            if (done)
                done(value)
        }
    }
}
