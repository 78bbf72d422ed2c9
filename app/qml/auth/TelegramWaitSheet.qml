import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Waits for the sign-in to be confirmed in Telegram; the polling runs in the wait object and
// the sheet closes by itself once it finishes (true: signed in, false: cancelled).
SheetFrame {
    id: sheet
    property TelegramLoginWait wait: null
    signal finished(var value)

    Connections {
        target: sheet.wait
        function onFinished(signedIn) { sheet.finished(signedIn) }
    }

    HeadText {
        text: L.t("ПОДТВЕРДИТЕ ВХОД В TELEGRAM", "CONFIRM SIGN-IN IN TELEGRAM")
        size: 28
        wrapMode: Text.Wrap
        maximumLineCount: 3
    }
    BodyText {
        text: L.t("Мы открыли бота %1. Нажмите в нём «Start» или «Войти» — и это окно закроется само.",
                  "We opened the %1 bot. Tap “Start” or “Sign in” there — this sheet closes by itself.")
              .arg(sheet.wait ? sheet.wait.bot : "Telegram")
    }
    Row {
        visible: !sheet.wait || sheet.wait.message === ""
        spacing: 10
        ProgressRing {
            size: 14
            color: AppTheme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
        MonoText {
            width: sheet.width - 24
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: L.t("ждём подтверждения · код %1", "waiting for confirmation · code %1")
                  .arg(sheet.wait ? sheet.wait.code : "").toUpperCase()
            color: AppTheme.muted
            size: 11
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    ErrorNote {
        visible: sheet.wait !== null && sheet.wait.message !== ""
        text: sheet.wait ? sheet.wait.message : ""
    }
    OutlineBtn {
        label: L.t("Открыть бота ещё раз", "Open the bot again")
        iconName: "send"
        act: () => Qt.openUrlExternally(sheet.wait.url)
    }
    TextBtn {
        label: L.t("Отмена", "Cancel")
        act: () => sheet.wait.cancel()
    }
}
