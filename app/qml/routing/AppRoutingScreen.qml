import QtQuick
import Kelvra
import Kelvra.State
import "../kit"
import "../settings"

// Which traffic goes through the VPN: the domain routing mode with its list of domains, and
// application by application, which programs bypass it. A tab on wide windows; a page with a
// back button when the settings open it on narrow ones.
Rectangle {
    id: screen
    property bool asPage: false
    property var back: null
    color: AppTheme.surface
    Accessible.role: Accessible.Pane
    Accessible.name: L.t("Маршрутизация", "Routing")
    readonly property bool wide: AppTheme.wide(Window.width)

    AppRoutingModel { id: routing }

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
            spacing: 14

            TopBar {
                width: parent.width
                title: L.t("Маршрутизация", "Routing")
                subtitle: routing.subtitle
                showBrand: true
                backAction: screen.asPage ? screen.back : null
            }
            BodyText {
                width: parent.width
                size: 13
                color: AppTheme.muted
                text: L.t("Включено — приложение идёт через Kelvra VPN, выключено — напрямую. Изменения применяются при следующем подключении.",
                          "On — the app goes through Kelvra VPN, off — directly. Changes apply on the next connection.")
            }
            DarkCard {
                visible: !routing.tunnel
                width: parent.width
                implicitHeight: proxyNote.implicitHeight + 2 * padding
                Row {
                    width: parent.width
                    spacing: 12
                    Icon { name: "info"; size: 20; color: AppTheme.orange }
                    BodyText {
                        id: proxyNote
                        width: parent.width - 32
                        size: 13
                        color: AppTheme.muted
                        text: L.t("Сейчас режим прокси: правила действуют только для программ, которые уважают системный прокси. Полная точность — в режиме туннеля (Настройки → Режим защиты).",
                                  "Proxy mode is on: rules only apply to apps that honour the system proxy. For full accuracy switch to tunnel mode (Settings → Protection mode).")
                    }
                }
            }

            // ---- domains ----
            SectionLabel { width: parent.width; text: L.t("Домены", "Domains") }
            SegmentToggle {
                width: parent.width
                labels: routing.modeLabels
                selected: routing.modeIndex
                choose: i => routing.setMode(i)
            }
            BodyText {
                width: parent.width
                size: 13
                color: AppTheme.muted
                text: routing.modeNote
            }
            Group {
                visible: routing.modeIndex !== 0
                Repeater {
                    model: routing.domains
                    SettingsRow {
                        required property string modelData
                        width: parent.width
                        iconName: "globeOutline"
                        title: modelData
                        trailing: Component {
                            SquareIconButton {
                                side: 32
                                iconName: "close"
                                color: AppTheme.muted
                                tooltip: L.t("Убрать ", "Remove ") + modelData
                                act: () => routing.removeDomain(modelData)
                            }
                        }
                    }
                }
                Item {
                    width: parent.width
                    height: domainField.height + 24
                    Field {
                        id: domainField
                        y: 12
                        width: parent.width - addButton.width - 10
                        hint: L.t("Добавить домен: example.com", "Add a domain: example.com")
                        kind: "url"
                        submit: () => { if (routing.addDomain(domainField.text)) domainField.text = "" }
                        onTextChanged: routing.clearDomainError()
                    }
                    SquareIconButton {
                        id: addButton
                        anchors.right: parent.right
                        y: domainField.y + domainField.height - height - 3
                        iconName: "add"
                        tooltip: L.t("Добавить домен", "Add domain")
                        act: () => { if (routing.addDomain(domainField.text)) domainField.text = "" }
                    }
                }
            }
            ErrorNote {
                visible: routing.domainError !== "" && routing.modeIndex !== 0
                text: routing.domainError
            }

            // ---- applications ----
            Item {
                width: parent.width
                height: search.height
                Field {
                    id: search
                    width: parent.width
                    hint: L.t("Поиск приложения", "Search apps")
                    onTextChanged: routing.search = text
                }
                Icon {
                    name: "search"
                    size: 20
                    color: AppTheme.muted
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ErrorNote {
                visible: routing.error !== ""
                text: routing.error
            }
            Item {
                visible: routing.loading
                width: parent.width
                height: visible ? 120 : 0
                ProgressRing { anchors.centerIn: parent; size: 26; color: AppTheme.cream }
            }
            Column {
                visible: !routing.loading && routing.error === ""
                width: parent.width
                spacing: 14
                SectionLabel {
                    visible: routing.showBypassGroup
                    width: parent.width
                    text: routing.bypassLabel
                }
                Group {
                    visible: routing.showBypassGroup
                    Repeater {
                        model: routing.showBypassGroup ? routing.bypassRows : []
                        AppRow {
                            required property var modelData
                            title: modelData.name
                            path: modelData.path
                            appId: modelData.id
                            through: modelData.through
                            last: modelData.last
                            toggle: (p, v) => routing.toggle(p, v)
                        }
                    }
                }
                SectionLabel { width: parent.width; text: routing.appsLabel }
                Group {
                    Repeater {
                        model: routing.appRows
                        AppRow {
                            required property var modelData
                            title: modelData.name
                            path: modelData.path
                            appId: modelData.id
                            through: modelData.through
                            last: modelData.last
                            toggle: (p, v) => routing.toggle(p, v)
                        }
                    }
                    BodyText {
                        visible: routing.appRows.length === 0
                        width: parent.width
                        topPadding: 16
                        bottomPadding: 16
                        size: 13
                        color: AppTheme.muted
                        text: L.t("Ничего не найдено", "Nothing found")
                    }
                }
            }
        }
    }
}
