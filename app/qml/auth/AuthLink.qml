import QtQuick
import Kelvra
import "../kit"

// A small text button: the text in capitals, the action on a press.
TextBtn {
    foreground: AppTheme.muted
    Accessible.role: Accessible.Link
    width: implicitWidth
}
