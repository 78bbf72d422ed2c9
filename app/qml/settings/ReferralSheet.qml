import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The invitation: the account's referral link, what it brought so far, copy and share.
SheetFrame {
    id: sheet
    signal finished(var value)

    ReferralModel { id: referral }

    MonoLabel {
        text: L.t("Пригласить друга", "Invite a friend")
        color: AppTheme.cream
        size: 13
        weight: Font.Bold
    }
    BodyText {
        size: 13
        color: AppTheme.muted
        text: L.t("Друг регистрируется по вашей ссылке и оплачивает тариф — вам +14 дней к подписке. Без ограничений по числу друзей.",
                  "A friend signs up with your link and pays for a plan — you get +14 days. No limit on friends.")
    }
    ErrorNote {
        visible: referral.error !== ""
        text: referral.error
    }
    Item {
        visible: referral.loading
        height: visible ? 48 : 0
        ProgressRing { anchors.centerIn: parent; size: 22; color: AppTheme.cream }
    }
    Column {
        visible: !referral.loading && referral.error === ""
        spacing: 14
        DarkCard {
            width: parent.width
            background: AppTheme.surface
            implicitHeight: linkText.implicitHeight + 2 * padding
            TextEdit {
                id: linkText
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: referral.link
                color: AppTheme.cream
                selectionColor: AppTheme.creamAlpha(0.3)
                font.family: AppTheme.mono
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Row {
            width: parent.width
            spacing: 8
            Repeater {
                model: [
                    {"label": L.t("приглашено", "invited"), "value": referral.invited},
                    {"label": L.t("оплатили", "paid"), "value": referral.paid},
                    {"label": L.t("дней получено", "days earned"), "value": referral.daysEarned}
                ]
                DarkCard {
                    required property var modelData
                    width: (parent.width - 16) / 3
                    background: AppTheme.surface
                    padding: 12
                    implicitHeight: stat.implicitHeight + 2 * padding
                    Column {
                        id: stat
                        width: parent.width
                        spacing: 6
                        MonoText {
                            width: parent.width
                            text: String(modelData.label).toUpperCase()
                            color: AppTheme.muted
                            size: 9
                        }
                        HeadText {
                            text: String(modelData.value)
                            size: 24
                        }
                    }
                }
            }
        }
        SolidButton {
            width: parent.width
            label: referral.copied ? L.t("Скопировано", "Copied") : L.t("Скопировать ссылку", "Copy link")
            iconName: referral.copied ? "check" : "copy"
            fill: AppTheme.cream
            foreground: AppTheme.surface
            labelSize: 15
            act: referral.hasLink ? function () {
                Clipboard.setText(referral.link)
                referral.markCopied()
            } : null
        }
        OutlineBtn {
            width: parent.width
            label: L.t("Отправить в Telegram", "Share via Telegram")
            iconName: "send"
            labelSize: 15
            act: referral.hasLink ? () => Qt.openUrlExternally(referral.shareUrl) : null
        }
    }
}
