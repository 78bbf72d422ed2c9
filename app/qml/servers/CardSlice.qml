import QtQuick
import Kelvra

// One row's share of a card that runs across several list rows: the card's fill and side
// borders, with the rounded top on the first row and the rounded bottom on the last. Rows of a
// long list are made as they scroll into view, so the card cannot be one item around them.
Item {
    id: slice
    property bool first: true
    property bool last: true
    property color background: AppTheme.panel
    property color borderColor: AppTheme.line
    clip: !first || !last

    Rectangle {
        x: 0
        y: slice.first ? 0 : -8
        width: slice.width
        height: slice.height + (slice.first ? 0 : 8) + (slice.last ? 0 : 8)
        radius: 6
        color: slice.background
        border.width: 1
        border.color: slice.borderColor
    }
}
