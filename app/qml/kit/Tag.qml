import QtQuick
import Kelvra

// Small chip with the text in spaced monospace capitals, coloured by tone:
// "outline", "solid", "red", "green", "cream"; with a dot, a small square leads the text.
Rectangle {
    id: tag
    property string text: ""
    property string tone: "outline"
    property bool withDot: false

    readonly property color fg: tone === "solid" ? AppTheme.surface
                              : tone === "red" ? AppTheme.red
                              : tone === "green" ? AppTheme.green
                              : tone === "cream" ? AppTheme.cream : AppTheme.muted
    color: tone === "solid" ? AppTheme.cream
         : tone === "red" ? AppTheme.redDeep
         : tone === "green" ? AppTheme.greenDeep
         : tone === "cream" ? AppTheme.creamAlpha(0.1) : "transparent"
    border.width: tone === "outline" || tone === "cream" ? 1 : 0
    border.color: tone === "cream" ? AppTheme.creamAlpha(0.22) : AppTheme.line
    radius: 2
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 22
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            visible: tag.withDot
            width: 6
            height: 6
            color: tag.fg
            anchors.verticalCenter: parent.verticalCenter
        }
        MonoText {
            text: tag.text.toUpperCase()
            size: 10
            weight: Font.DemiBold
            color: tag.fg
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
