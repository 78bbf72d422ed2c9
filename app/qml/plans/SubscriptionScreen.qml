import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The plans tab: the period (or a number of days), the three plans with their prices for it,
// the purchase, and the refund policy. Everything shown comes from SubscriptionModel.
Rectangle {
    id: screen
    // The shell hands its own width test in (see HomeScreen).
    property bool wide: AppTheme.wide(Window.width)
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Тарифы", "Plans")

    // Days left move on with the clock: counted again whenever the tab comes back.
    onVisibleChanged: if (visible) plans.refresh()

    SubscriptionModel { id: plans }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 2 * column.y
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            readonly property real margin: screen.wide ? 40 : 20
            x: margin
            y: margin
            width: Math.min(scroller.width - 2 * margin, 980)
            spacing: 0

            TopBar {
                width: parent.width
                title: L.t("Тарифы", "Plans")
                subtitle: L.t("оплата криптой · trybit · без автосписаний", "crypto payment · trybit · no auto-renewal")
                showBrand: true
            }
            Item { width: 1; height: screen.wide ? 36 : 28 }

            SectionLabel {
                width: parent.width
                text: L.t("Период", "Period")
            }
            Item { width: 1; height: 14 }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: plans.chips
                    PeriodChip {
                        required property var modelData
                        item: modelData
                        onChosen: plans.selectPeriod(modelData.period)
                    }
                }
            }

            // Only while paying by the day; the count is kept while it is hidden.
            Loader {
                active: plans.daysPicker
                visible: active
                width: parent.width
                height: active && item ? item.implicitHeight + 16 : 0
                sourceComponent: Item {
                    implicitHeight: picker.implicitHeight
                    DaysPicker {
                        id: picker
                        y: 16
                        width: parent.width
                        model: plans
                    }
                }
            }
            Item { width: 1; height: screen.wide ? 28 : 22 }

            Grid {
                id: cards
                width: parent.width
                columns: screen.wide ? 3 : 1
                columnSpacing: 16
                rowSpacing: 16
                readonly property real cardWidth: screen.wide ? (width - 2 * columnSpacing) / 3 : width
                // Side by side the three cards are as tall as the tallest.
                readonly property real tallest: Math.max(free.implicitHeight, plus.implicitHeight, premium.implicitHeight)
                PlanCard {
                    id: free
                    item: plans.cards[0]
                    wide: screen.wide
                    width: cards.cardWidth
                    height: screen.wide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
                PlanCard {
                    id: plus
                    item: plans.cards[1]
                    wide: screen.wide
                    width: cards.cardWidth
                    height: screen.wide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
                PlanCard {
                    id: premium
                    item: plans.cards[2]
                    wide: screen.wide
                    width: cards.cardWidth
                    height: screen.wide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
            }
            Item { width: 1; height: 18 }

            TextBtn {
                label: L.t("ВОЗВРАТ В ТЕЧЕНИЕ 30 ДНЕЙ · ПОЛИТИКА ВОЗВРАТА", "30-DAY REFUND · REFUND POLICY")
                foreground: AppTheme.muted
                act: () => plans.openRefundPolicy()
                x: -14
            }
        }
    }
}
