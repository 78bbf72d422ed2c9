.pragma library
// The tabs of the main shell: index, Russian, English, icon (not selected / selected), and the
// screen's file for the tabs loaded by file.
var all = [
    { ru: "Главная", en: "Home", icon: "homeOutline", iconOn: "home" },
    { ru: "Серверы", en: "Servers", icon: "globeOutline", iconOn: "globe" },
    { ru: "Тарифы", en: "Plans", icon: "tagOutline", iconOn: "tag" },
    { ru: "Настройки", en: "Settings", icon: "sliders", iconOn: "sliders", file: "../settings/SettingsScreen.qml" },
    { ru: "Маршрутизация", en: "Routing", icon: "route", iconOn: "route", file: "../routing/AppRoutingScreen.qml" },
    { ru: "Ключи", en: "Keys", icon: "keyOutline", iconOn: "key" }
]
