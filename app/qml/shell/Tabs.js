.pragma library
// The tabs of the main shell: index, Russian, English, icon (not selected / selected).
var all = [
    { ru: "Главная", en: "Home", icon: "homeOutline", iconOn: "home" },
    { ru: "Серверы", en: "Servers", icon: "globeOutline", iconOn: "globe" },
    { ru: "Тарифы", en: "Plans", icon: "tagOutline", iconOn: "tag" },
    { ru: "Настройки", en: "Settings", icon: "sliders", iconOn: "sliders" },
    { ru: "Маршрутизация", en: "Routing", icon: "route", iconOn: "route" },
    { ru: "Ключи", en: "Keys", icon: "keyOutline", iconOn: "key" }
]
