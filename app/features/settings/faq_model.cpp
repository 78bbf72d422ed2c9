/*
 * Supplies the FAQ screen. A fixed list of question and answer pairs, built fresh in the current
 * language on each call, is turned into numbered maps for QML. A single open index records which
 * answer is expanded.
 */
#include "faq_model.h"

#include "core/l10n/l.h"
#include "features/settings/platform_words.h"

#include <QVariantMap>

// Each pair goes through L::t, so the text follows the language at call time. The routing answer
// comes from PlatformWords instead, because its wording differs per platform.
QList<FaqModel::FaqItem> FaqModel::faqItems() {
  return {
      {L::t("Как выбрать сервер?", "How do I pick a server?"),
       L::t("На экране «Серверы» — «Сеть Kelvra» это настоящие ноды, к ним идёт настоящее VPN-подключение. "
            "Серверы "
            "в разделе «Скоро» пока демо: они показывают, куда растёт сеть, подключение к ним имитируется.",
            "On the Servers screen, “Kelvra network” lists real nodes with a real VPN connection. Servers "
            "under "
            "“Coming soon” are a demo for now: they show where the network is growing, and the connection is "
            "simulated.")},
      {L::t("Почему нужно войти в аккаунт?", "Why do I need to sign in?"),
       L::t("Ключ подключения персональный — он выдаётся вашему аккаунту. Без входа приложение работает в "
            "демо-режиме: интерфейс тот же, реальной защиты нет.",
            "The connection key is personal — it is issued to your account. Without signing in the app runs "
            "in "
            "demo mode: same interface, no real protection.")},
      {L::t("Замедлит ли VPN интернет?", "Will the VPN slow down my internet?"),
       L::t(
           "Небольшое снижение скорости возможно из-за шифрования и расстояния до сервера — ближайший сервер "
           "сводит разницу к минимуму. Для провайдера соединение выглядит как обычный HTTPS.",
           "A small slowdown is possible because of encryption and the distance to the server — the nearest "
           "server keeps it minimal. To your ISP the connection looks like ordinary HTTPS.")},
      {L::t("Что такое маршрутизация?", "What is routing?"), PlatformWords::routingAnswer()},
      {L::t("Ведёте ли вы журналы?", "Do you keep logs?"),
       L::t(
           "Нет. Мы не храним историю посещённых сайтов, DNS-запросы и содержимое трафика. Собираются только "
           "минимально необходимые технические данные для работы сервиса.",
           "No. We do not store browsing history, DNS queries or traffic contents. Only the minimum "
           "technical "
           "data needed to run the service is collected.")},
      {L::t("Как оплатить и отменить?", "How do I pay and cancel?"),
       L::t("Оплата криптовалютой через Trybit по счёту из раздела «Тарифы». Автосписаний нет: тариф "
            "действует "
            "оплаченный срок и просто заканчивается, если не продлить.",
            "Pay with crypto via Trybit using an invoice from the Plans screen. There are no auto-renewals: "
            "the "
            "plan lasts for the paid period and simply ends unless you extend it.")},
      {L::t("Сколько устройств?", "How many devices?"),
       L::t("Войдите в один аккаунт на всех устройствах — число одновременных подключений зависит от тарифа: "
            "Free — 1, Plus и Premium — 10.",
            "Sign in with one account on all your devices — the number of simultaneous connections depends "
            "on the "
            "plan: Free — 1, Plus and Premium — 10.")},
  };
}

// Rebuilds the list on every call, so a language change shows up the next time QML reads it.
QVariantList FaqModel::items() const {
  QVariantList out;
  const auto list = faqItems();
  for (int i = 0; i < list.size(); ++i) {
    // The number is the one-based position padded to two digits: index 0 gives "01" and index 6
    // gives "07". The map keys must match the names the QML delegate reads.
    out.append(
        QVariantMap{{QStringLiteral("number"), QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                    {QStringLiteral("question"), list[i].question},
                    {QStringLiteral("answer"), list[i].answer}});
  }
  return out;
}

// Toggles which item is open. With _open at 2, press(2) closes it to -1, while press(4) opens item
// 4 and implicitly closes item 2. changed is emitted even when nothing differs.
void FaqModel::press(int index) {
  _open = index == _open ? -1 : index;
  emit changed();
}
