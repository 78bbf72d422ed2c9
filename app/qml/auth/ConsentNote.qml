import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// "By signing up you accept the terms and privacy policy", centred, in small capitals; the two
// links open the service's pages in the browser.
Column {
    id: note
    width: parent ? parent.width : 400
    spacing: 2

    component Part: MonoText {
        size: 10
        color: AppTheme.muted
        maximumLineCount: 4
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    component PageLink: Pressable {
        id: link
        property string label: ""
        property string path: ""
        text: label
        implicitWidth: linkText.implicitWidth
        implicitHeight: linkText.implicitHeight + 8
        Accessible.role: Accessible.Link
        onClicked: {
            Ui.tap()
            Qt.openUrlExternally(BuildInfo.webOrigin + path)
        }
        MonoText {
            id: linkText
            anchors.centerIn: parent
            text: link.label.toUpperCase()
            size: 10
            color: link.hovered || link.visualFocus ? AppTheme.cream : AppTheme.muted
            font.underline: true
        }
    }

    Part {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: L.t("Регистрируясь, вы принимаете ", "By signing up you accept the ").trim().toUpperCase()
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        PageLink { label: L.t("условия", "terms"); path: "/terms.html" }
        Part {
            text: L.t(" и ", " and ").toUpperCase()
            anchors.verticalCenter: parent.verticalCenter
        }
        PageLink { label: L.t("политику конфиденциальности", "privacy policy"); path: "/privacy.html" }
    }
}
