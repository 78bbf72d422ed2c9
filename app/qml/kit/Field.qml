import QtQuick
import QtQuick.Templates as T
import Kelvra

// A label over a text input. Secret input shows "•"; no autocorrection; Return calls submit().
Column {
    id: field
    property string label: ""
    property alias text: input.text
    property bool secret: false
    property string kind: "text"   // "text", "email", "number", "url"
    property string hint: ""
    property var submit: null
    property bool autofocus: false
    property alias input: input
    spacing: 8
    width: parent ? parent.width : 320

    MonoLabel {
        text: field.label
        color: AppTheme.muted
        width: parent.width
        visible: field.label !== ""
    }
    T.TextField {
        id: input
        width: parent.width
        implicitHeight: 46
        leftPadding: 14
        rightPadding: 14
        color: AppTheme.cream
        selectionColor: AppTheme.creamAlpha(0.3)
        selectedTextColor: AppTheme.cream
        placeholderText: field.hint
        placeholderTextColor: AppTheme.faint
        font.family: field.secret || field.kind !== "text" ? AppTheme.mono : AppTheme.sans
        // The monospace family ships in medium and bold only.
        font.weight: field.secret || field.kind !== "text" ? Font.Medium : Font.Normal
        font.pixelSize: 15
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                          | (field.secret ? Qt.ImhSensitiveData | Qt.ImhHiddenText : 0)
                          | (field.kind === "email" ? Qt.ImhEmailCharactersOnly : 0)
                          | (field.kind === "number" ? Qt.ImhDigitsOnly : 0)
                          | (field.kind === "url" ? Qt.ImhUrlCharactersOnly : 0)
        verticalAlignment: TextInput.AlignVCenter
        focus: field.autofocus
        Accessible.role: Accessible.EditableText
        // Named by its label, or by its hint when it has none. Qt withholds the name of a
        // password field from accessibility, so a secret field carries it as its description.
        Accessible.name: field.label !== "" ? field.label : field.hint
        Accessible.description: field.secret ? Accessible.name : ""
        Accessible.passwordEdit: field.secret
        onAccepted: if (field.submit) field.submit()
        background: Rectangle {
            color: AppTheme.panel
            radius: 3
            border.width: 1
            border.color: input.activeFocus ? AppTheme.cream : AppTheme.line
            // The templates draw no placeholder of their own.
            Text {
                visible: input.text === "" && !input.preeditText
                anchors.fill: parent
                anchors.leftMargin: input.leftPadding
                anchors.rightMargin: input.rightPadding
                verticalAlignment: Text.AlignVCenter
                text: input.placeholderText
                color: input.placeholderTextColor
                font: input.font
                elide: Text.ElideRight
            }
        }
        Component.onCompleted: if (field.autofocus) forceActiveFocus()
    }
}
