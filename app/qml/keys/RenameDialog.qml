import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Asks for a key's new name: closes with the field's text (Save, or Return in the field), or
// with nothing (Cancel).
SheetFrame {
    id: dlg
    property string name: ""
    signal finished(var value)

    onNameChanged: field.text = name

    HeadText {
        text: L.t("Название ключа", "Key name")
        size: 26
    }
    Field {
        id: field
        label: L.t("название", "name")
        autofocus: true
        submit: () => dlg.finished(field.text)
    }
    Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        TextBtn { label: L.t("Сохранить", "Save"); foreground: AppTheme.cream; act: () => dlg.finished(field.text) }
        TextBtn { label: L.t("Отмена", "Cancel"); foreground: AppTheme.muted; act: () => dlg.finished(undefined) }
    }
}
