import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Registration: the four local checks in their order, then the service. Closes itself once
// signed in.
AuthShell {
    id: screen
    title: L.t("регистрация", "sign up")

    RegisterScreenModel {
        id: vm
        auth: AuthState
        onCloseRequested: Ui.popRoute()
    }
    Component.onCompleted: Qt.callLater(vm.shown)

    Column {
        id: form
        spacing: 14
        function submit() { vm.submit(email.text, password.text, repeat.text) }
        SegmentToggle {
            width: parent.width
            labels: [L.t("Войти", "Sign in"), L.t("Регистрация", "Sign up")]
            selected: 1
            choose: (i) => Ui.replaceRoute("/login")
        }
        AuthTitle {
            heading: L.t("Регистрация", "Sign up")
            line: L.t("Аккаунт нужен, чтобы подключиться к сети Kelvra.", "You need an account to connect to the Kelvra network.")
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
            autofocus: true
        }
        Field {
            id: password
            label: L.t("пароль", "password")
            secret: true
            hint: L.t("Не короче 8 символов", "At least 8 characters")
        }
        Field {
            id: repeat
            label: L.t("повторите пароль", "repeat password")
            secret: true
            hint: "••••••••"
            submit: () => form.submit()
        }
        SolidButton {
            width: parent.width
            label: L.t("Зарегистрироваться", "Create account")
            busy: vm.loading
            act: () => form.submit()
        }
        AuthLink {
            label: L.t("Уже есть аккаунт? Войти", "Already have an account? Sign in")
            act: () => Ui.replaceRoute("/login")
        }
        ConsentNote { width: parent.width }
    }
}
