import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The poster's headline: the connection label, the state word shrunk to fit, the session
// clock while protected and the status line.
Column {
    id: hero
    property bool wide: false
    // Sizes of the state word and the clock; the layout shrinks them to leave room below.
    property real wordSize: wide ? 150 : 78
    property real timerSize: wordSize * 0.64
    spacing: wide ? 10 : 6

    MonoLabel {
        width: parent.width
        text: L.t("соединение", "connection")
        withSlash: true
        size: hero.wide ? 12 : 11
        slashColor: Home.slashRole === "errorText" ? AppTheme.errorText
                  : Home.slashRole === "cream" ? AppTheme.cream : AppTheme.creamAlpha(0.45)
    }
    HeadText {
        id: word
        width: parent.width
        // A box a little taller than the capitals: the family's line box is far taller than
        // its caps, and a poster word should sit tight under its label.
        height: hero.wordSize * 1.02
        text: Home.heroWord
        size: hero.wordSize
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 24
        verticalAlignment: Text.AlignVCenter
        font.letterSpacing: -1
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        visible: Home.mode === "connected"
        height: hero.timerSize * 0.92
        verticalAlignment: Text.AlignVCenter
        text: Home.timer
        color: AppTheme.cream
        font.family: AppTheme.head
        font.weight: Font.Bold
        font.pixelSize: hero.timerSize
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    MonoText {
        width: parent.width
        text: Home.statusLine.toUpperCase()
        running: Home.statusIsError
        size: hero.wide ? 12 : 11
        color: Home.statusIsError ? AppTheme.errorText : AppTheme.creamAlpha(0.78)
        wrapMode: Home.statusMaxLines === 1 ? Text.NoWrap : Text.Wrap
        maximumLineCount: Home.statusMaxLines === 0 ? 100 : Home.statusMaxLines
        lineHeight: 1.3
    }
}
