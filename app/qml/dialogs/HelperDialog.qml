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
        // Who asks for the password and where the helper lives are the platform's words.
        text: dlg.outdated ? BuildInfo.helperUpdateBody(dlg.version, dlg.bundledVersion) : BuildInfo.helperInstallBody()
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
