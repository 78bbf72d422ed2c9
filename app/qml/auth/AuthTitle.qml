import QtQuick
import Kelvra
import "../kit"

// A heading with one line of explanation under it.
Column {
    property string heading: ""
    property string line: ""
    width: parent ? parent.width : 400
    spacing: 8
    HeadText {
        width: parent.width
        text: parent.heading
        size: 30
        wrapMode: Text.Wrap
        maximumLineCount: 3
    }
    BodyText {
        width: parent.width
        text: parent.line
        color: AppTheme.muted
    }
}
