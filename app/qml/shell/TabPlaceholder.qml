import QtQuick
import Kelvra
import "../kit"

// A tab whose screen has not arrived yet: its title on the dark surface.
Rectangle {
    property string title: ""
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: title
    TopBar {
        x: 32
        y: 32
        width: parent.width - 64
        title: parent.title
        showBrand: true
    }
}
