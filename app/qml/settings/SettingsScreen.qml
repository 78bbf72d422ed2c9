import QtQuick
import Kelvra
import Kelvra.State
import "../kit"

// The settings tab: one scrolling list of grouped rows. Every row reads its value from the
// state objects through the screen's model; the sheets and dialogs it opens live beside it.
Rectangle {
    id: screen
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Настройки", "Settings")
    readonly property bool wide: AppTheme.wide(Window.width)

    SettingsModel {
        id: model
        onNotice: (text) => Ui.showSnack(text)
        onModeSheetReady: (status, appliesNextTime) => {
            if (Ui.host)
                Ui.host.showSheet(modeSheet, {"helperStatus": status, "appliesNextTime": appliesNextTime}, null)
        }
    }

    function sheet(component, props, done) {
        if (Ui.host)
            Ui.host.showSheet(component, props || {}, done || null)
    }
    function confirmSignOut() {
        if (!Ui.host)
            return
        Ui.host.confirmAction(L.t("Выйти", "Sign out"),
                              L.t("Подключение к сети Kelvra станет недоступно до следующего входа.",
                                  "The Kelvra network will be unavailable until you sign in again."),
                              L.t("Выйти из аккаунта?", "Sign out?"),
                              ok => { if (ok) model.signOut() })
    }
    function confirmDelete() {
        sheet(deleteDialog, {}, value => {
            if (value === true)
                Ui.showSnack(L.t("Аккаунт удалён", "Account deleted"))
        })
    }
    function openRouting() {
        if (screen.wide)
            NavState.go(4)
        else
            routingPage.active = true
    }

    Component { id: modeSheet; ModeSheet {} }
    Component { id: deleteDialog; DeleteDialog {} }
    Component { id: referralSheet; ReferralSheet {} }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height + 2 * margin
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        visible: !routingPage.active
        readonly property real margin: screen.wide ? 40 : 20

        ContentColumn {
            id: body
            x: flick.margin
            y: flick.margin
            width: wide ? Math.min(flick.width - 2 * flick.margin, maxWidth) : flick.width - 2 * flick.margin
            spacing: 14

            TopBar {
                width: parent.width
                title: L.t("Настройки", "Settings")
                showBrand: true
            }
            Item { width: 1; height: 6 }

            // ---- account ----
            SectionLabel { width: parent.width; text: L.t("Аккаунт", "Account") }
            Group {
                SettingsRow {
                    visible: model.guest
                    width: parent.width
                    iconName: "personAdd"
                    title: L.t("Войти или зарегистрироваться", "Sign in or sign up")
                    subtitle: L.t("нужно для подключения к сети Kelvra", "required to connect to the Kelvra network")
                    monoSubtitle: true
                    divider: false
                    act: () => Ui.pushRoute("/login")
                }
                SettingsRow {
                    visible: !model.guest
                    width: parent.width
                    iconName: "person"
                    title: model.email
                    subtitle: model.planText
                    monoSubtitle: true
                    trailing: Component { Tag { text: model.planTag; tone: model.planTagTone } }
                }
                SettingsRow {
                    visible: !model.guest
                    width: parent.width
                    iconName: "gift"
                    title: L.t("Пригласить друга", "Invite a friend")
                    subtitle: L.t("+14 дней за оплатившего друга", "+14 days for a paying friend")
                    monoSubtitle: true
                    act: () => screen.sheet(referralSheet)
                }
                SettingsRow {
                    id: reminderRow
                    visible: !model.guest
                    width: parent.width
                    iconName: "bell"
                    title: L.t("Напоминать об окончании тарифа", "Remind me before the plan ends")
                    subtitle: L.t("за 3 дня и за день, тихо", "3 days and 1 day before, quietly")
                    monoSubtitle: true
                    trailing: Component {
                        SquareSwitch {
                            name: reminderRow.title
                            value: model.remindersEnabled
                            change: v => model.setReminders(v)
                            enabled: !model.remindersBusy
                        }
                    }
                }
                SettingsRow {
                    visible: !model.guest
                    width: parent.width
                    iconName: "logout"
                    title: L.t("Выйти", "Sign out")
                    act: () => screen.confirmSignOut()
                }
                SettingsRow {
                    visible: !model.guest
                    width: parent.width
                    iconName: "delete"
                    danger: true
                    divider: false
                    title: L.t("Удалить аккаунт", "Delete account")
                    act: () => screen.confirmDelete()
                }
            }

            // ---- effects ----
            SectionLabel { width: parent.width; text: L.t("Эффекты", "Effects") }
            BodyText {
                width: parent.width
                size: 13
                color: AppTheme.muted
                text: L.t("По умолчанию всё выключено. Включайте, что нравится — на компьютере анимации ничего не стоят.",
                          "Everything is off by default. Turn on what you like — on a computer the animations cost nothing.")
            }
            Group {
                SwitchRow {
                    iconName: "sparkle"
                    title: L.t("Анимации", "Animations")
                    subtitle: L.t("заливка, маскот, пульс", "flood, mascot, pulse")
                    value: AppPrefs.animations
                    change: v => AppPrefs.animations = v
                }
                SwitchRow {
                    iconName: "blur"
                    title: L.t("Свечение рамки", "Edge glow")
                    subtitle: L.t("вспышка краёв при подключении", "edge flash on connect")
                    value: AppPrefs.edgeGlow
                    change: v => AppPrefs.edgeGlow = v
                }
                SwitchRow {
                    iconName: "equaliser"
                    title: L.t("Звуки", "Sounds")
                    subtitle: L.t("низкий удар при подключении", "low thump on connect")
                    value: AppPrefs.sounds
                    change: v => { if (typeof AppFx !== "undefined" && AppFx) AppFx.setSounds(v); else AppPrefs.sounds = v }
                }
                SettingsRow {
                    width: parent.width
                    iconName: "bolt"
                    divider: false
                    title: L.t("Проверить эффект подключения", "Test the connect effect")
                    subtitle: L.t("звук сцепки", "latch sound")
                    monoSubtitle: true
                    act: () => model.testConnectEffect()
                }
            }

            // ---- VPN ----
            SectionLabel { width: parent.width; text: "VPN" }
            Group {
                SwitchRow {
                    iconName: "bolt"
                    title: L.t("Подключаться при запуске", "Connect on launch")
                    subtitle: L.t("к выбранному серверу, если вы вошли", "to the selected server, if signed in")
                    value: AppPrefs.autoConnect
                    change: v => AppPrefs.autoConnect = v
                }
                SettingsRow {
                    id: killRow
                    width: parent.width
                    iconName: "block"
                    title: L.t("Блокировка при обрыве", "Kill switch")
                    subtitle: model.killSwitchSubtitle
                    trailing: Component {
                        SquareSwitch {
                            name: killRow.title
                            value: model.killSwitch
                            // Inert until the stored value is known.
                            change: model.killSwitchKnown ? (v => model.setKillSwitch(v)) : null
                        }
                    }
                }
                SettingsRow {
                    width: parent.width
                    iconName: "route"
                    title: L.t("Маршрутизация", "Routing")
                    subtitle: L.t("какие приложения идут через vpn", "which apps go through the vpn")
                    monoSubtitle: true
                    act: () => screen.openRouting()
                }
                SettingsRow {
                    width: parent.width
                    iconName: "key"
                    title: L.t("Протокол", "Protocol")
                    subtitle: L.t("для провайдера — обычный https", "looks like ordinary https to your isp")
                    monoSubtitle: true
                    trailing: Component { Tag { text: "vless · tls"; tone: "outline" } }
                }
                SettingsRow {
                    width: parent.width
                    iconName: "network"
                    divider: false
                    title: L.t("Режим защиты", "Protection mode")
                    subtitle: model.protectionSubtitle
                    monoSubtitle: true
                    act: () => model.openModeSheet()
                    trailing: Component {
                        Row {
                            spacing: 10
                            Loader {
                                active: model.modeSheetPending
                                visible: active
                                anchors.verticalCenter: parent.verticalCenter
                                sourceComponent: ProgressRing { size: 14; color: AppTheme.muted }
                            }
                            Tag {
                                text: model.protectionTag
                                tone: model.protectionTagTone
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }

            // ---- language ----
            SectionLabel { width: parent.width; text: L.t("Язык", "Language") }
            DarkCard {
                width: parent.width
                height: 38 + 2 * padding
                padding: 12
                SegmentToggle {
                    width: parent.width
                    labels: [L.t("Как в системе", "System"), "Русский", "English"]
                    selected: model.languageIndex
                    choose: i => model.chooseLanguage(i)
                }
            }

            // ---- about ----
            SectionLabel { width: parent.width; text: L.t("О приложении", "About") }
            Group {
                SettingsRow {
                    width: parent.width
                    iconName: "help"
                    title: L.t("Вопросы и ответы", "FAQ")
                    act: () => Ui.pushRoute("/faq")
                }
                SettingsRow {
                    width: parent.width
                    iconName: "send"
                    title: L.t("Поддержка", "Support")
                    subtitle: model.supportSubtitle
                    monoSubtitle: true
                    external: true
                    act: () => Qt.openUrlExternally(model.supportUrl)
                }
                SettingsRow {
                    width: parent.width
                    iconName: "shield"
                    title: L.t("Конфиденциальность", "Privacy policy")
                    external: true
                    act: () => Qt.openUrlExternally(model.privacyUrl)
                }
                SettingsRow {
                    width: parent.width
                    iconName: "document"
                    title: L.t("Условия использования", "Terms of use")
                    external: true
                    act: () => Qt.openUrlExternally(model.termsUrl)
                }
                SettingsRow {
                    width: parent.width
                    iconName: "receipt"
                    title: L.t("Журнал ядра", "Core log")
                    subtitle: model.coreLogPath
                    monoSubtitle: true
                    external: true
                    act: () => Qt.openUrlExternally(model.openableCoreLogUrl())
                }
                SettingsRow {
                    width: parent.width
                    iconName: "info"
                    divider: false
                    title: L.t("Версия", "Version")
                    trailing: Component { MonoText { text: model.versionText; color: AppTheme.muted; size: 12 } }
                }
            }

            Item { width: 1; height: 10 }
            MonoLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, implicitWidth)
                text: model.footer
                color: AppTheme.muted
                size: 10
            }
        }
    }

    // The narrow layout has no routing tab: the screen opens as a page over the settings.
    Loader {
        id: routingPage
        anchors.fill: parent
        active: false
        source: "../routing/AppRoutingScreen.qml"
        onLoaded: {
            item.asPage = true
            item.back = () => routingPage.active = false
        }
    }
    // Growing wide closes the page: the routing tab takes over.
    onWideChanged: if (wide) routingPage.active = false
}
