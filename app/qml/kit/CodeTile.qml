import QtQuick
import Kelvra

// Square tile with a short code (a two-letter country code) uppercased and centred.
Rectangle {
    property string code: ""
    property real side: 36
    property color background: AppTheme.cream
    property color textColor: AppTheme.surface
    width: side
    height: side
    radius: 3
    color: background
    Accessible.role: Accessible.StaticText
    Accessible.name: code

    MonoText {
        anchors.centerIn: parent
        text: parent.code.toUpperCase()
        size: parent.side * 0.36
        weight: Font.Bold
        color: parent.textColor
        font.letterSpacing: 0.5
    }
}
