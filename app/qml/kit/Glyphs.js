.pragma library
// Icons by meaning → [icon-font ligature, plain fallback]. One table shared by every Icon.
var table = {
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
}

// Meanings, and the icon font's own names ("lock_open") for callers that speak them.
var byLigature = {}
for (const k in table)
    byLigature[table[k][0]] = table[k]

function glyph(name, iconFont) {
    const g = table[name] || byLigature[name]
    return g ? g[iconFont ? 0 : 1] : ""
}
