import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Sign-in: the password form, or the two-factor form while a challenge is held; Telegram
// sign-in from here. Closes itself once signed in.
AuthShell {
    id: screen
    title: L.t("вход", "sign in")

    LoginScreenModel {
        id: vm
        auth: AuthState
        onCloseRequested: Ui.popRoute()
        onCloseAllRequested: Ui.popToRoot()
        onTelegramUnavailable: (text) => Ui.showSnack(text)
        onTelegramStarted: (wait, url) => {
            Qt.openUrlExternally(url)
            Ui.host.showSheet(waitSheet, {"wait": wait}, function (value) {
                // Dismissed without a choice counts as cancelled.
                if (value === undefined)
                    wait.cancel()
                vm.telegramFinished(value === true)
            })
            wait.open()
        }
    }
    Component.onCompleted: Qt.callLater(vm.shown)

    Loader {
        id: form
        sourceComponent: vm.codeForm ? codeForm : passwordForm
    }

    footer: vm.codeForm ? null : links
    Component {
        id: links
        Flow {
            spacing: 8
            AuthLink {
                label: L.t("Забыли пароль?", "Forgot password?")
                act: () => Ui.pushRoute("/forgot-password")
            }
            AuthLink {
                label: L.t("Демо без входа", "Demo without signing in")
                act: () => vm.continueAsGuest()
            }
        }
    }

    Component {
        id: passwordForm
        Column {
            spacing: 14
            function submit() { vm.submit(email.text, password.text) }
            SegmentToggle {
                width: parent.width
                labels: [L.t("Войти", "Sign in"), L.t("Регистрация", "Sign up")]
                selected: 0
                choose: (i) => Ui.replaceRoute("/register")
            }
            AuthTitle {
                heading: L.t("Личный кабинет", "Your account")
                line: L.t("Войдите, чтобы получить ключ подключения.", "Sign in to get your connection key.")
            }
            ErrorNote {
                visible: vm.note !== ""
                text: vm.note
            }
            Field {
                id: email
                label: "email"
                kind: "email"
                hint: "name@example.com"
                text: vm.prefillEmail
                autofocus: vm.prefillEmail === ""
            }
            Field {
                id: password
                label: L.t("пароль", "password")
                secret: true
                hint: "••••••••"
                autofocus: vm.prefillEmail !== ""
                submit: () => parent.submit()
            }
            SolidButton {
                width: parent.width
                label: L.t("Войти", "Sign in")
                busy: vm.loading
                act: () => parent.submit()
            }
            OutlineBtn {
                width: parent.width
                label: L.t("Войти через Telegram", "Sign in with Telegram")
                iconName: "send"
                act: vm.telegramStarting ? null : () => vm.startTelegram()
            }
            AuthLink {
                label: L.t("Нет аккаунта? Зарегистрироваться", "No account? Sign up")
                act: () => Ui.replaceRoute("/register")
            }
        }
    }

    Component {
        id: codeForm
        Column {
            spacing: 14
            function submit() { vm.submitCode(code.text) }
            AuthTitle {
                heading: L.t("Код подтверждения", "Verification code")
                line: L.t("У аккаунта включена двухфакторная защита. Введите код из приложения-аутентификатора или резервный код.",
                          "Two-factor protection is on for this account. Enter the code from your authenticator app or a backup code.")
            }
            ErrorNote {
                visible: AuthState.error !== ""
                text: AuthState.error
            }
            Field {
                id: code
                label: L.t("код", "code")
                kind: "number"
                hint: "123456"
                autofocus: true
                submit: () => parent.submit()
            }
            SolidButton {
                width: parent.width
                label: L.t("Подтвердить", "Confirm")
                busy: vm.loading
                act: () => parent.submit()
            }
            OutlineBtn {
                width: parent.width
                label: L.t("Назад к паролю", "Back to password")
                act: () => vm.backToPassword()
            }
        }
    }

    Component {
        id: waitSheet
        TelegramWaitSheet {}
    }
}
