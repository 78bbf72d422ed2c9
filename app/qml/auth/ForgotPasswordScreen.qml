import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Password recovery: one field and a button, then the sent text until the screen is closed.
AuthShell {
    id: screen
    title: L.t("сброс пароля", "password reset")

    ForgotPasswordModel {
        id: vm
        auth: AuthState
    }

    Column {
        id: form
        spacing: 14
        function submit() { vm.submit(email.text) }
        AuthTitle {
            heading: L.t("Восстановление пароля", "Password recovery")
            line: vm.sent ? L.t("Проверьте почту.", "Check your inbox.")
                          : L.t("Пришлём ссылку для сброса пароля на email.", "We will email you a password reset link.")
        }
        ErrorNote {
            visible: vm.error !== ""
            text: vm.error
        }
        Field {
            id: email
            visible: !vm.sent
            label: "email"
            kind: "email"
            hint: "name@example.com"
            autofocus: true
            submit: () => form.submit()
        }
        SolidButton {
            visible: !vm.sent
            width: parent.width
            label: L.t("Отправить ссылку", "Send link")
            busy: vm.busy
            act: () => form.submit()
        }
        BodyText {
            visible: vm.sent
            width: parent.width
            text: vm.sentText
        }
        AuthLink {
            label: L.t("Назад ко входу", "Back to sign in")
            act: () => Ui.popRoute()
        }
    }
}
