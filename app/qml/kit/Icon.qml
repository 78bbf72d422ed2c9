import QtQuick
import Kelvra

// An icon by meaning. The glyphs come from the icon font; without it a plain symbol stands in,
// so a missing font never shows a ligature's name.
Text {
    id: icon
    property string name: ""
    property real size: 18
    color: AppTheme.cream

    // meaning → [icon-font ligature, plain fallback]
    readonly property var glyphs: ({
        "power": ["power_settings_new", "⏻"],
        "refresh": ["refresh", "↻"],
        "chevronLeft": ["chevron_left", "‹"],
        "chevronRight": ["chevron_right", "›"],
        "northEast": ["north_east", "↗"],
        "search": ["search", "⌕"],
        "key": ["vpn_key", "⚿"],
        "keyOutline": ["key", "⚿"],
        "lock": ["lock", "▣"],
        "lockOpen": ["lock_open", "▢"],
        "home": ["home", "⌂"],
        "homeOutline": ["home", "⌂"],
        "globe": ["public", "◍"],
        "globeOutline": ["language", "◌"],
        "tag": ["sell", "◆"],
        "tagOutline": ["sell", "◇"],
        "sliders": ["tune", "≡"],
        "route": ["alt_route", "⑂"],
        "person": ["person", "●"],
        "personAdd": ["person_add", "+"],
        "unfold": ["unfold_more", "⇕"],
        "settings": ["settings", "⚙"],
        "close": ["close", "×"],
        "copy": ["content_copy", "⧉"],
        "check": ["check", "✓"],
        "info": ["info", "i"],
        "warning": ["warning", "!"]
    })

    readonly property var _glyph: glyphs[name] || ["", ""]
    text: AppTheme.iconFont ? _glyph[0] : _glyph[1]
    font.family: AppTheme.icons
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    renderType: Text.QtRendering
    Accessible.ignored: true
}
