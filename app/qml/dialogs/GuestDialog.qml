import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// A guest chose a server of the Kelvra network. Finishes with "login" or "demo".
SheetFrame {
    id: dlg
    property string label: ""
    property string city: ""
    signal finished(var value)

    HeadText { text: L.t("СЕТЬ KELVRA — С АККАУНТОМ", "KELVRA NETWORK — ACCOUNT REQUIRED"); size: 30; wrapMode: Text.Wrap; maximumLineCount: 2 }
    BodyText {
        text: L.t("%1 — сервер сети Kelvra: ключ выдаётся вашему аккаунту. Без входа можно посмотреть демо: та же анимация и эффекты, но трафик устройства не меняется.",
                  "%1 is a Kelvra network server: the key is issued to your account. Without signing in you can try the demo: same animation and effects, but the device traffic is not changed.")
              .arg(dlg.label)
    }
    SolidButton {
        label: L.t("Войти или создать аккаунт", "Sign in or create an account")
        act: () => dlg.finished("login")
    }
    OutlineBtn {
        label: L.t("Попробовать демо · %1", "Try the demo · %1").arg(dlg.city)
        act: () => dlg.finished("demo")
    }
}
