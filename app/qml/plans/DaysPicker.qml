import QtQuick
import QtQuick.Templates as T
import Kelvra
import Kelvra.State
import "../kit"

// How many days to buy when paying by the day: fewer and more by one, or the slider over the
// whole range, and the note on why a month is cheaper.
DarkCard {
    id: picker
    property var model: null
    implicitHeight: column.implicitHeight + 2 * padding

    // Placed by bindings, so that the picker is in place the moment it is made.
    Item {
        id: column
        width: parent.width
        implicitHeight: note.y + note.implicitHeight

        Item {
            id: counter
            width: parent.width
            height: 44
            MonoLabel {
                text: L.t("дней", "days")
                color: AppTheme.muted
                size: 11
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                SquareIconButton {
                    side: 44
                    tooltip: L.t("Меньше дней", "Fewer days")
                    act: picker.model && picker.model.fewerEnabled ? () => picker.model.setDays(picker.model.days - 1) : null
                    opacity: enabled ? 1 : 0.4
                    custom: Component { HeadText { text: "−"; size: 24 } }
                    anchors.verticalCenter: parent.verticalCenter
                }
                HeadText {
                    width: 64
                    horizontalAlignment: Text.AlignHCenter
                    text: picker.model ? picker.model.days : ""
                    size: 40
                    anchors.verticalCenter: parent.verticalCenter
                }
                SquareIconButton {
                    side: 44
                    tooltip: L.t("Больше дней", "More days")
                    act: picker.model && picker.model.moreEnabled ? () => picker.model.setDays(picker.model.days + 1) : null
                    opacity: enabled ? 1 : 0.4
                    custom: Component { HeadText { text: "+"; size: 24 } }
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        T.Slider {
            id: slider
            y: counter.height + 14
            width: parent.width
            height: 28
            from: picker.model ? picker.model.minDays : 7
            to: picker.model ? picker.model.maxDays : 29
            stepSize: 1
            snapMode: T.Slider.SnapAlways
            value: picker.model ? picker.model.days : 7
            Accessible.name: L.t("Количество дней", "Number of days")
            onMoved: if (picker.model) picker.model.setDays(Math.round(value))

            background: Item {
                Rectangle {
                    x: 0
                    y: (slider.height - height) / 2
                    width: slider.width
                    height: 4
                    radius: 2
                    color: AppTheme.line
                    Rectangle {
                        width: slider.handle.x + slider.handle.width / 2
                        height: parent.height
                        radius: 2
                        color: AppTheme.cream
                    }
                }
            }
            handle: Rectangle {
                x: slider.visualPosition * (slider.width - width)
                y: (slider.height - height) / 2
                width: 18
                height: 18
                radius: 2
                color: AppTheme.cream
                border.width: slider.visualFocus ? 2 : 0
                border.color: AppTheme.brandRed
            }
        }

        BodyText {
            id: note
            y: slider.y + slider.height + 14
            width: parent.width
            size: 13
            color: AppTheme.muted
            text: L.t("Дневная ставка выше месячной: за гибкость платят. От 30 дней выгоднее месяц.",
                      "The daily rate is above the monthly one: flexibility costs. From 30 days a month is cheaper.")
        }
    }
}
