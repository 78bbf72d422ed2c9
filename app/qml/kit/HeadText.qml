import QtQuick
import Kelvra

// Headings, button labels and big numbers: the condensed family, bold, in capitals. With fit
// set, the size shrinks (down to minimumSize) until the text fits the width on one line.
Text {
    property real size: 28
    property bool fit: false
    property int minimumSize: 12
    // Letter spacing of a fitted heading (the fitting takes it into account).
    property real spacing: 0
    color: AppTheme.cream
    font.family: AppTheme.head
    font.pixelSize: fit && width > 0 ? AppTheme.fitHeadSize(text, width, spacing, size, minimumSize) : size
    font.weight: Font.Bold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: spacing
    elide: Text.ElideRight
    maximumLineCount: 1
}
