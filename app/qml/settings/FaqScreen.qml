import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// Questions and answers as an accordion: one answer open at a time.
Rectangle {
    id: screen
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Вопросы и ответы", "FAQ")
    readonly property bool wide: AppTheme.wide(Window.width)

    FaqModel { id: faq }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height + 2 * margin
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        readonly property real margin: screen.wide ? 40 : 20

        ContentColumn {
            id: body
            x: flick.margin
            y: flick.margin
            width: wide ? Math.min(flick.width - 2 * flick.margin, maxWidth) : flick.width - 2 * flick.margin
            spacing: 20

            TopBar {
                width: parent.width
                title: L.t("Вопросы и ответы", "FAQ")
                backAction: () => Ui.popRoute()
            }
            DarkCard {
                width: parent.width
                background: AppTheme.panel
                padding: 0
                height: list.height
                Column {
                    id: list
                    x: 16
                    width: parent.width - 32
                    Repeater {
                        model: faq.items
                        FaqRow {
                            required property int index
                            required property var modelData
                            width: list.width
                            number: modelData.number
                            question: modelData.question
                            answer: modelData.answer
                            open: faq.openIndex === index
                            divider: index < faq.items.length - 1
                            act: () => faq.press(index)
                        }
                    }
                }
            }
        }
    }
}
