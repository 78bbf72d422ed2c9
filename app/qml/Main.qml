import QtQuick
import QtQuick.Window
import Kelvra.State
import Kelvra

// The application window. Its frame is keyed by the language preference: when the language
// changes, everything under the frame is discarded and built again so every text is chosen
// anew, while the state objects behind the singletons stay as they are.
Window {
    id: window
    title: "Kelvra VPN"
    width: 1100
    height: 720
    minimumWidth: 380
    minimumHeight: 560
    visible: true
    color: AppTheme.surface

    Item {
        id: boundary
        anchors.fill: parent
        Component.onCompleted: DevHooks.setRootKey(boundary)

        Loader {
            id: frame
            anchors.fill: parent
            property string languageKey: AppPrefs.language
            onLanguageKeyChanged: {
                active = false
                active = true
            }
            source: "Frame.qml"
        }
    }
}
