import QtQuick
import Kelvra

// The multi-line monospace input for share links: two to five lines high, then it scrolls.
// Return imports (submit); Shift+Return breaks the line.
Rectangle {
    id: box
    property alias text: edit.text
    property string hint: ""
    property var submit: null
    readonly property real lineHeight: Math.ceil(edit.font.pixelSize * 1.4)
    implicitHeight: Math.min(Math.max(edit.contentHeight, 2 * lineHeight), 5 * lineHeight) + 24
    color: AppTheme.surface
    radius: 3
    border.width: 1
    border.color: edit.activeFocus ? AppTheme.cream : AppTheme.line

    function setText(value) {
        edit.text = value
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        contentWidth: width
        contentHeight: edit.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        function ensureVisible(r) {
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }
        TextEdit {
            id: edit
            width: flick.width
            height: Math.max(contentHeight, flick.height)
            wrapMode: TextEdit.WrapAnywhere
            color: AppTheme.cream
            selectionColor: AppTheme.creamAlpha(0.3)
            selectedTextColor: AppTheme.cream
            selectByMouse: true
            font.family: AppTheme.mono
            font.pixelSize: 13
            font.weight: Font.Medium
            font.preferShaping: false
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
            activeFocusOnTab: true
            Accessible.role: Accessible.EditableText
            Accessible.name: box.hint
            Accessible.multiLine: true
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            Keys.onReturnPressed: (event) => {
                if (event.modifiers & Qt.ShiftModifier) {
                    event.accepted = false
                    return
                }
                if (box.submit)
                    box.submit()
            }
            Keys.onEnterPressed: (event) => {
                if (box.submit)
                    box.submit()
            }
            Text {
                visible: edit.text === "" && !edit.preeditText
                text: box.hint
                color: AppTheme.faint
                font: edit.font
            }
        }
    }
}
