import QtQuick
import Kelvra

// Running body text in the theme's default family.
Text {
    property real size: 14
    color: AppTheme.cream
    font.family: AppTheme.sans
    font.pixelSize: size
    wrapMode: Text.Wrap
    lineHeight: 1.25
}
