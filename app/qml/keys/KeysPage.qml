import QtQuick

// The keys screen opened as a page over the shell (narrow windows), with a back button.
KeysScreen {
    asPage: true
}
