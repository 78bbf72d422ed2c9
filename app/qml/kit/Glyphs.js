.pragma library
// Icons by meaning → [icon-font name, its code point, plain fallback]. One table shared by
// every Icon. The glyph is drawn by code point, so the text needs no shaping (the font's
// ligatures spell the same icons by name, at the cost of a very large ligature table).
var table = {
    "power": ["power_settings_new", 0xe8ac, "⏻"],
    "refresh": ["refresh", 0xe5d5, "↻"],
    "chevronLeft": ["chevron_left", 0xe5cb, "‹"],
    "chevronRight": ["chevron_right", 0xe5cc, "›"],
    "northEast": ["north_east", 0xf1e1, "↗"],
    "search": ["search", 0xe8b6, "⌕"],
    "send": ["send", 0xe163, "➤"],
    "key": ["vpn_key", 0xe0da, "⚿"],
    "keyOutline": ["key", 0xe73c, "⚿"],
    "lock": ["lock", 0xe897, "▣"],
    "lockOpen": ["lock_open", 0xe898, "▢"],
    "home": ["home", 0xe88a, "⌂"],
    "homeOutline": ["home", 0xe88a, "⌂"],
    "globe": ["public", 0xe80b, "◍"],
    "globeOutline": ["language", 0xe894, "◌"],
    "tag": ["sell", 0xf05b, "◆"],
    "tagOutline": ["sell", 0xf05b, "◇"],
    "sliders": ["tune", 0xe429, "≡"],
    "route": ["alt_route", 0xf184, "⑂"],
    "person": ["person", 0xe7fd, "●"],
    "personAdd": ["person_add", 0xe7fe, "+"],
    "unfold": ["unfold_more", 0xe5d7, "⇕"],
    "settings": ["settings", 0xe8b8, "⚙"],
    "close": ["close", 0xe5cd, "×"],
    "copy": ["content_copy", 0xe14d, "⧉"],
    "check": ["check", 0xe5ca, "✓"],
    "info": ["info", 0xe88e, "i"],
    "warning": ["warning", 0xe002, "!"],
    "checkCircle": ["check_circle", 0xe86c, "✔"],
    "edit": ["edit", 0xe3c9, "✎"],
    "delete": ["delete", 0xe872, "🗑"],
    "add": ["add", 0xe145, "+"],
    "paste": ["content_paste", 0xe14f, "⎘"],
    "wifiTethering": ["wifi_tethering", 0xe1e2, "((•))"],
    "wifiOff": ["wifi_off", 0xe648, "⌀"],
    "qr": ["qr_code", 0xef6b, "▦"],
    "gift": ["card_giftcard", 0xe8f6, "⌑"],
    "bell": ["notifications", 0xe7f4, "♪"],
    "logout": ["logout", 0xe9ba, "⇥"],
    "sparkle": ["auto_awesome", 0xe65f, "✦"],
    "blur": ["blur_on", 0xe3a5, "◎"],
    "equaliser": ["equalizer", 0xe01d, "▥"],
    "bolt": ["bolt", 0xea0b, "ϟ"],
    "block": ["block", 0xe14b, "⊘"],
    "network": ["lan", 0xeb2f, "⧉"],
    "help": ["help_outline", 0xe8fd, "?"],
    "shield": ["shield", 0xe9e0, "⛉"],
    "document": ["description", 0xe873, "▤"],
    "receipt": ["receipt_long", 0xef6e, "▦"],
    "apps": ["apps", 0xe5c3, "▦"],
    "expandMore": ["expand_more", 0xe5cf, "⌄"],
    "expandLess": ["expand_less", 0xe5ce, "⌃"]
}

// Meanings, and the icon font's own names ("lock_open") for callers that speak them.
var byLigature = {}
for (const k in table)
    byLigature[table[k][0]] = table[k]

function glyph(name, iconFont) {
    const g = table[name] || byLigature[name]
    if (!g)
        return ""
    return iconFont ? String.fromCodePoint(g[1]) : g[2]
}
