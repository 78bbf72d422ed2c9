import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// A choice the connect flow asks for, with the flow's own texts: title, body, one button per
// answer (solid, outline or text style, optional icon) and an optional footnote. Finishes with
// the pressed button's id; a button without an id closes without a choice.
SheetFrame {
    id: dlg
    property string name: ""
    property string title: ""
    property string body: ""
    property string footnote: ""
    property var buttons: []
    signal finished(var value)

    function answer(id) {
        dlg.finished(id === "" ? undefined : id)
    }

    HeadText { text: dlg.title; size: 30; wrapMode: Text.Wrap; maximumLineCount: 2 }
    BodyText { text: dlg.body }
    Repeater {
        model: dlg.buttons
        Loader {
            required property var modelData
            sourceComponent: modelData.style === "outline" ? outline : modelData.style === "text" ? plain : solid
            Component {
                id: solid
                SolidButton {
                    label: modelData.label
                    iconName: modelData.icon || ""
                    act: () => dlg.answer(modelData.id)
                }
            }
            Component {
                id: outline
                OutlineBtn {
                    label: modelData.label
                    iconName: modelData.icon || ""
                    act: () => dlg.answer(modelData.id)
                }
            }
            Component {
                id: plain
                TextBtn {
                    label: modelData.label
                    act: () => dlg.answer(modelData.id)
                }
            }
        }
    }
    MonoText {
        visible: dlg.footnote !== ""
        text: dlg.footnote
        size: 9
        color: AppTheme.muted
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 3
    }
}
