import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Account deletion, confirmed with the password. The password lives in this dialog's field
// only and goes away with it.
SheetFrame {
    id: dialog
    signal finished(var value)

    DeleteAccountModel {
        id: deletion
        onDeleted: dialog.finished(true)
    }
    function submit() {
        if (!deletion.busy)
            deletion.submit(password.text)
    }

    HeadText {
        text: L.t("Удалить аккаунт?", "Delete account?")
        size: 26
        wrapMode: Text.Wrap
    }
    BodyText {
        color: AppTheme.cream
        text: L.t("Это необратимо: аккаунт, VPN-ключи и подписка будут удалены. Подтвердите паролем.",
                  "This cannot be undone: the account, VPN keys and subscription will be deleted. Confirm with your password.")
    }
    ErrorNote {
        visible: deletion.error !== ""
        text: deletion.error
    }
    Field {
        id: password
        label: L.t("пароль", "password")
        secret: true
        hint: "••••••••"
        autofocus: true
        submit: () => dialog.submit()
    }
    Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        Item {
            width: deleteButton.implicitWidth
            height: 40
            TextBtn {
                id: deleteButton
                visible: !deletion.busy
                label: L.t("Удалить", "Delete")
                foreground: AppTheme.red
                act: () => dialog.submit()
            }
            ProgressRing {
                visible: deletion.busy
                anchors.centerIn: parent
                size: 18
                color: AppTheme.red
            }
        }
        TextBtn {
            label: L.t("Отмена", "Cancel")
            foreground: AppTheme.cream
            act: deletion.busy ? null : () => dialog.finished(false)
        }
    }
}
