import QtQuick
import Kelvra

// Headings, button labels and big numbers: the condensed family, bold, in capitals.
Text {
    property real size: 28
    color: AppTheme.cream
    font.family: AppTheme.head
    font.pixelSize: size
    font.weight: Font.Bold
    font.capitalization: Font.AllUppercase
    elide: Text.ElideRight
    maximumLineCount: 1
}
