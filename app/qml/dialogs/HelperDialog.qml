import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The system helper is missing or outdated: install it (administrator password) or go on in
// proxy mode. Finishes with "install" or "proxy".
SheetFrame {
    id: dlg
    property bool outdated: false
    property string version: ""
    property string bundledVersion: ""
    signal finished(var value)

    HeadText {
        text: dlg.outdated ? L.t("ОБНОВИТЬ ПОМОЩНИК", "UPDATE THE HELPER") : L.t("СИСТЕМНЫЙ ПОМОЩНИК", "SYSTEM HELPER")
        size: 30
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }
    BodyText {
        text: dlg.outdated
              ? L.t("В этой версии приложения помощник новее установленного (v%1 → v%2). macOS попросит пароль администратора один раз.",
                    "This app version ships a newer helper than the installed one (v%1 → v%2). macOS will ask for the administrator password once.")
                .arg(dlg.version).arg(dlg.bundledVersion)
              : L.t("Чтобы вести через VPN весь трафик Mac и выбирать, какие приложения идут мимо, нужен маленький системный помощник. macOS один раз попросит пароль администратора; помощник живёт в /Library/PrivilegedHelperTools и запускает только ядро Kelvra VPN.",
                    "To route all Mac traffic through the VPN and choose which apps bypass it, a small system helper is needed. macOS will ask for the administrator password once; the helper lives in /Library/PrivilegedHelperTools and only runs the Kelvra VPN core.")
    }
    SolidButton {
        label: dlg.outdated ? L.t("Обновить помощник", "Update the helper") : L.t("Установить помощник", "Install the helper")
        iconName: "lockOpen"
        act: () => dlg.finished("install")
    }
    OutlineBtn {
        label: L.t("Без пароля — режим прокси", "No password — proxy mode")
        act: () => dlg.finished("proxy")
    }
    MonoText {
        text: L.t("РЕЖИМ ПРОКСИ: БЕЗ ПАРОЛЯ, НО ПРОГРАММЫ, ИГНОРИРУЮЩИЕ СИСТЕМНЫЙ ПРОКСИ, ИДУТ НАПРЯМУЮ",
                  "PROXY MODE: NO PASSWORD, BUT APPS THAT IGNORE THE SYSTEM PROXY GO DIRECT")
        size: 9
        color: AppTheme.muted
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
    }
}
