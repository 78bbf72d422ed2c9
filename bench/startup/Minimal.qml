import QtQuick
import QtQuick.Window

Window {
    width: 1100
    height: 720
    visible: true
    color: "#0d0d0f"
    Text {
        anchors.centerIn: parent
        text: "minimal"
        color: "white"
    }
}
