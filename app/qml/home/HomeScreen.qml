import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The first tab: a poster that says whether the user is protected. Everything shown comes
// from Home (derived from the connection snapshot); the screen only lays it out.
FloodSurface {
    id: screen
    // The shell hands its own test in: the attached Window only knows the window once the
    // screen is in it, which would make the narrow layout first and then the wide one.
    property bool wide: AppTheme.wide(Window.width)
    tone: Home.tone
    animations: AppPrefs.animations
    focusX: wide ? 0.75 : 0
    focusY: 0.85
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Главная", "Home")

    readonly property string guestNoteText: L.t("ДЛЯ СЕТИ KELVRA НУЖЕН АККАУНТ · ДЕМО-СЕРВЕРЫ БЕЗ ВХОДА",
                                                 "KELVRA NETWORK NEEDS AN ACCOUNT · DEMO SERVERS WORK WITHOUT SIGNING IN")

    // Only the layout for the current width exists; the other is made when the width crosses.
    Loader {
        readonly property real margin: screen.wide ? 40 : 20
        x: margin
        y: margin
        width: screen.width - 2 * margin
        height: screen.height - 2 * margin
        sourceComponent: screen.wide ? wideLayout : narrowLayout
    }

    // ---- wide layout -------------------------------------------------------------------
    Component {
    id: wideLayout
    Item {
        id: wideRoot

        Item {
            id: upper
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: bottomRow.top
            anchors.bottomMargin: 24

            Item {
                id: leftCol
                width: parent.width * 5 / 8
                height: parent.height
                Hero {
                    // What is left above the console: label, status line and gaps take ~70; the
                    // clock adds 0.59 of the word's size. Reckoned from the layout's own height
                    // (known from the start) rather than the column's (known once anchored), so
                    // the word is not laid out in passing sizes while the layout settles.
                    readonly property real room: wideRoot.height - bottomRow.height - 24 - wideConsole.height - 24 - 70
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    wide: true
                    wordSize: Math.round(Math.max(48, Math.min(150, Home.mode === "connected" ? room / 1.59 : room)))
                }
                ConsoleBox {
                    id: wideConsole
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.rightMargin: 24
                    anchors.bottom: parent.bottom
                    lines: 10
                    active: Home.mode === "connecting"
                }
            }
            Item {
                anchors.left: leftCol.right
                anchors.right: parent.right
                height: parent.height
                Tag {
                    id: planTagWide
                    anchors.right: parent.right
                    anchors.top: parent.top
                    text: Home.planTag
                    tone: "cream"
                }
                BrandMark {
                    anchors.top: planTagWide.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    wide: true
                }
            }
        }

        Item {
            id: bottomRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 74 + (Home.guestNote ? noteWide.height + 12 : 0)
            Row {
                spacing: 14
                ServerChip { width: Math.min(340, bottomRow.width * 0.34) }
                Metric { width: 190 }
            }
            MainButton {
                anchors.right: parent.right
                width: 280
                height: 74
                wideForm: true
            }
            MonoText {
                id: noteWide
                visible: Home.guestNote
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: screen.guestNoteText
                size: 10
                color: AppTheme.creamAlpha(0.55)
            }
        }
    }

    }

    // ---- narrow layout -----------------------------------------------------------------
    Component {
    id: narrowLayout
    Item {

        Column {
            id: narrowTop
            width: parent.width
            spacing: 16
            Item {
                width: parent.width
                height: 40
                Row {
                    spacing: 10
                    anchors.verticalCenter: parent.verticalCenter
                    PixelLogo { size: 34; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        HeadText { text: "Kelvra VPN"; size: 18 }
                        MonoText { text: BuildInfo.serviceDomain.toUpperCase(); size: 9; color: AppTheme.creamAlpha(0.6) }
                    }
                }
                Tag {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: Home.planTag
                    tone: "cream"
                }
            }
            Hero { width: parent.width; wide: false }
            ConsoleBox {
                width: parent.width
                lines: Home.mode === "connected" ? 4 : 6
                active: Home.mode === "connecting"
            }
        }
        BrandMark {
            anchors.top: narrowTop.bottom
            anchors.bottom: narrowBottom.top
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            width: parent.width
            wide: false
        }
        Column {
            id: narrowBottom
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 12
            Row {
                width: parent.width
                spacing: 10
                ServerChip { width: parent.width - metricNarrow.width - 10 }
                Metric { id: metricNarrow; width: Math.min(150, parent.width * 0.38) }
            }
            MainButton { width: parent.width; height: 58 }
            MonoText {
                visible: Home.guestNote
                width: parent.width
                text: screen.guestNoteText
                size: 9
                color: AppTheme.creamAlpha(0.55)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
    }
}
