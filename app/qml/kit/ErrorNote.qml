import QtQuick
import Kelvra

// Full-width box filled redDeep with the text in errorText.
Rectangle {
    property string text: ""
    width: parent ? parent.width : 300
    implicitHeight: t.implicitHeight + 20
    color: AppTheme.redDeep
    radius: 3
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    MonoText {
        id: t
        anchors.fill: parent
        anchors.margins: 10
        running: true
        text: parent.text
        size: 12
        color: AppTheme.errorText
        wrapMode: Text.Wrap
        maximumLineCount: 6
        verticalAlignment: Text.AlignVCenter
    }
}
