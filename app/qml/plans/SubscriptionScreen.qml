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

        // Laid out by bindings rather than positioners, so that what moves when the days
        // picker comes and goes is in place at once, not at the next polish.
        Item {
            id: column
            readonly property real margin: screen.wide ? 40 : 20
            x: margin
            y: margin
            width: Math.min(scroller.width - 2 * margin, 980)
            height: refund.y + refund.height

            TopBar {
                id: top
                width: parent.width
                title: L.t("Тарифы", "Plans")
                subtitle: L.t("оплата криптой · trybit · без автосписаний", "crypto payment · trybit · no auto-renewal")
                showBrand: true
            }

            SectionLabel {
                id: periodLabel
                y: top.y + top.height + (screen.wide ? 36 : 28)
                width: parent.width
                text: L.t("Период", "Period")
            }
            Flow {
                id: chips
                y: periodLabel.y + periodLabel.height + 14
                width: parent.width
                spacing: 8
                Repeater {
                    model: plans.chips
                    PeriodChip {
                        required property var modelData
                        item: modelData
                        compact: !screen.wide
                        onChosen: plans.selectPeriod(modelData.period)
                    }
                }
            }

            // Only while paying by the day; the count is kept while it is hidden.
            Loader {
                id: days
                y: chips.y + chips.height + 16
                active: plans.daysPicker
                visible: active
                width: parent.width
                height: active && item ? item.implicitHeight : 0
                sourceComponent: DaysPicker {
                    width: days.width
                    model: plans
                }
            }

            Item {
                id: cards
                y: days.y + days.height + (days.height > 0 ? 24 : (screen.wide ? 12 : 6))
                width: parent.width
                height: sideBySide ? tallest : premium.y + premium.height
                readonly property real gap: 16
                // Side by side in a wide window, unless that leaves a card too narrow for its
                // price and button (a wide window just past the width test): then one under
                // the other, as in a narrow one.
                readonly property bool sideBySide: screen.wide && (width - 2 * gap) / 3 >= 230
                readonly property real cardWidth: sideBySide ? (width - 2 * gap) / 3 : width
                // Side by side the three cards are as tall as the tallest, their buttons too.
                readonly property real tallest: Math.max(free.implicitHeight, plus.implicitHeight, premium.implicitHeight)
                readonly property real buttonHeight: sideBySide ? Math.max(free.naturalButtonHeight, plus.naturalButtonHeight,
                                                                           premium.naturalButtonHeight) : 0
                PlanCard {
                    id: free
                    item: plans.cards[0]
                    wide: cards.sideBySide
                    buttonHeight: cards.buttonHeight
                    width: cards.cardWidth
                    height: cards.sideBySide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
                PlanCard {
                    id: plus
                    item: plans.cards[1]
                    wide: cards.sideBySide
                    buttonHeight: cards.buttonHeight
                    x: cards.sideBySide ? cards.cardWidth + cards.gap : 0
                    y: cards.sideBySide ? 0 : free.y + free.height + cards.gap
                    width: cards.cardWidth
                    height: cards.sideBySide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
                PlanCard {
                    id: premium
                    item: plans.cards[2]
                    wide: cards.sideBySide
                    buttonHeight: cards.buttonHeight
                    x: cards.sideBySide ? 2 * (cards.cardWidth + cards.gap) : 0
                    y: cards.sideBySide ? 0 : plus.y + plus.height + cards.gap
                    width: cards.cardWidth
                    height: cards.sideBySide ? cards.tallest : implicitHeight
                    onPressed: plans.press(item.planId)
                }
            }

            // A text button whose label may wrap on a narrow window.
            Pressable {
                id: refund
                x: -10
                y: cards.y + cards.height + 18
                width: Math.min(refundText.implicitWidth, column.width) + 20
                height: refundText.height + 20
                text: L.t("ВОЗВРАТ В ТЕЧЕНИЕ 30 ДНЕЙ · ПОЛИТИКА ВОЗВРАТА", "30-DAY REFUND · REFUND POLICY")
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    Ui.tap()
                    plans.openRefundPolicy()
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: refund.hovered || refund.visualFocus ? AppTheme.creamAlpha(0.07) : "transparent"
                }
                MonoText {
                    id: refundText
                    x: 10
                    y: 10
                    width: Math.min(implicitWidth, column.width)
                    text: refund.text.toUpperCase()
                    size: 11
                    weight: Font.Bold
                    color: AppTheme.muted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    lineHeight: 1.3
                }
            }
        }
    }
}
