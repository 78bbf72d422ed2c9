import QtQuick
import Kelvra

// The monospace label style (AppText.mono): small, uppercase by the caller's choice, widely
// letter-spaced. With running set it is the console/running-text style instead (tighter
// spacing; JetBrains Mono's figures are tabular by construction).
Text {
    property real size: 11
    property int weight: Font.Medium
    property bool running: false
    color: AppTheme.cream
    font.family: AppTheme.mono
    font.pixelSize: size
    // Monospaced labels want each character in its cell: the family's programming ligatures
    // (->, !=, www) stay off, and the text is laid out without the shaper.
    font.preferShaping: false
    font.weight: weight
    font.letterSpacing: running ? 0 : size * 0.14
    elide: Text.ElideRight
    maximumLineCount: 1
}
