import QtQuick
import Kelvra
import "Glyphs.js" as Glyphs

// An icon by meaning. The glyphs come from the icon font; without it a plain symbol stands in,
// so a missing font never shows a ligature's name.
Text {
    id: icon
    property string name: ""
    property real size: 18
    color: AppTheme.cream

    text: Glyphs.glyph(name, AppTheme.iconFont)
    font.family: AppTheme.icons
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    renderType: Text.QtRendering
    Accessible.ignored: true
}
