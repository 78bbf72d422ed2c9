import QtQuick
import Kelvra

// A column limited to maxWidth and placed at the top left on wide windows; unchanged on narrow.
Column {
    property real maxWidth: 720
    readonly property bool wide: AppTheme.wide(Window.width)
    width: parent ? (wide ? Math.min(parent.width, maxWidth) : parent.width) : maxWidth
}
