/*
 * Chooses the interface language and translates catalogue place names. init() sets the
 * process-wide L::lang from an explicit "ru" or "en" code. Failing that, it derives the language
 * from the platform locale through languageForLocale. The t() helpers in the header and place()
 * here read L::lang on every call. In English, place() looks names up in a fixed
 * Russian-to-English table, including names with a trailing number.
 */
#include "l.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

AppLang L::lang = AppLang::en;

QString appLangName(AppLang lang) {
  return lang == AppLang::ru ? QStringLiteral("ru") : QStringLiteral("en");
}

void L::init(const std::optional<QString>& code) {
  init(code, QLocale::system().name());
}

void L::init(const std::optional<QString>& code, const QString& platformLocale) {
  // The codes are compared exactly, so "RU" or "ru_RU" fall through to the locale rule.
  if (code && *code == QLatin1String("ru")) {
    lang = AppLang::ru;
  } else if (code && *code == QLatin1String("en")) {
    lang = AppLang::en;
  } else {
    lang = languageForLocale(platformLocale);
  }
}

AppLang L::languageForLocale(const QString& platformLocale) {
  // QLocale canonicalises the language (the obsolete "iw" reads as Hebrew, and so on).
  const QLocale locale(platformLocale);
  // The ISO language code is lowercased so it compares against the list below.
  QString code = QLocale::languageToCode(locale.language()).toLower();
  // When QLocale cannot identify a language, the text before the first "-", "_", "." or "@" is
  // used instead; for "C.UTF-8" that is "c", which gives English.
  if (locale.language() == QLocale::C || code.isEmpty()) {
    code = platformLocale.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
  }
  static const QStringList russianSpeaking = {QStringLiteral("ru"), QStringLiteral("be"),
                                              QStringLiteral("uk"), QStringLiteral("kk")};
  // For example, "uk_UA" yields "uk" and so Russian, while "de_DE" yields "de" and so English.
  return russianSpeaking.contains(code) ? AppLang::ru : AppLang::en;
}

namespace {
const QHash<QString, QString>& placeTable() {
  // Keys must match the catalogue's spelling exactly: the lookup is case- and
  // whitespace-sensitive.
  static const QHash<QString, QString> table = {
      {QStringLiteral("Нидерланды"), QStringLiteral("Netherlands")},
      {QStringLiteral("Амстердам"), QStringLiteral("Amsterdam")},
      {QStringLiteral("Германия"), QStringLiteral("Germany")},
      {QStringLiteral("Франкфурт"), QStringLiteral("Frankfurt")},
      {QStringLiteral("Берлин"), QStringLiteral("Berlin")},
      {QStringLiteral("Великобритания"), QStringLiteral("United Kingdom")},
      {QStringLiteral("Лондон"), QStringLiteral("London")},
      {QStringLiteral("Турция"), QStringLiteral("Turkey")},
      {QStringLiteral("Стамбул"), QStringLiteral("Istanbul")},
      {QStringLiteral("США"), QStringLiteral("United States")},
      {QStringLiteral("Нью-Йорк"), QStringLiteral("New York")},
      {QStringLiteral("Лос-Анджелес"), QStringLiteral("Los Angeles")},
      {QStringLiteral("Япония"), QStringLiteral("Japan")},
      {QStringLiteral("Токио"), QStringLiteral("Tokyo")},
      {QStringLiteral("Сингапур"), QStringLiteral("Singapore")},
      {QStringLiteral("Финляндия"), QStringLiteral("Finland")},
      {QStringLiteral("Хельсинки"), QStringLiteral("Helsinki")},
      {QStringLiteral("Франция"), QStringLiteral("France")},
      {QStringLiteral("Париж"), QStringLiteral("Paris")},
      {QStringLiteral("Марсель"), QStringLiteral("Marseille")},
      {QStringLiteral("Египет"), QStringLiteral("Egypt")},
      {QStringLiteral("Каир"), QStringLiteral("Cairo")},
      {QStringLiteral("Швеция"), QStringLiteral("Sweden")},
      {QStringLiteral("Стокгольм"), QStringLiteral("Stockholm")},
      {QStringLiteral("Польша"), QStringLiteral("Poland")},
      {QStringLiteral("Варшава"), QStringLiteral("Warsaw")},
      {QStringLiteral("Чехия"), QStringLiteral("Czechia")},
      {QStringLiteral("Прага"), QStringLiteral("Prague")},
      {QStringLiteral("Австрия"), QStringLiteral("Austria")},
      {QStringLiteral("Вена"), QStringLiteral("Vienna")},
      {QStringLiteral("Швейцария"), QStringLiteral("Switzerland")},
      {QStringLiteral("Цюрих"), QStringLiteral("Zurich")},
      {QStringLiteral("Испания"), QStringLiteral("Spain")},
      {QStringLiteral("Мадрид"), QStringLiteral("Madrid")},
      {QStringLiteral("Италия"), QStringLiteral("Italy")},
      {QStringLiteral("Милан"), QStringLiteral("Milan")},
      {QStringLiteral("ОАЭ"), QStringLiteral("UAE")},
      {QStringLiteral("Дубай"), QStringLiteral("Dubai")},
      {QStringLiteral("Гонконг"), QStringLiteral("Hong Kong")},
      {QStringLiteral("Казахстан"), QStringLiteral("Kazakhstan")},
      {QStringLiteral("Алматы"), QStringLiteral("Almaty")},
      {QStringLiteral("Армения"), QStringLiteral("Armenia")},
      {QStringLiteral("Ереван"), QStringLiteral("Yerevan")},
      {QStringLiteral("Грузия"), QStringLiteral("Georgia")},
      {QStringLiteral("Тбилиси"), QStringLiteral("Tbilisi")},
      {QStringLiteral("Россия"), QStringLiteral("Russia")},
      {QStringLiteral("Москва"), QStringLiteral("Moscow")},
  };
  return table;
}
}  // namespace

QString L::place(const QString& name) {
  // In Russian every name is returned as given, known or not.
  if (lang == AppLang::ru) return name;
  const auto& table = placeTable();
  if (auto it = table.constFind(name); it != table.constEnd()) return *it;
  // Group 1 is the name up to its last non-space character and group 2 the whitespace plus digits;
  // "Франкфурт 2" becomes "Frankfurt" + " 2", keeping the original spacing.
  static const QRegularExpression numbered(QStringLiteral("^(.*\\S)(\\s+\\d+)$"));
  const auto m = numbered.match(name);
  if (m.hasMatch()) {
    if (auto it = table.constFind(m.captured(1)); it != table.constEnd()) return *it + m.captured(2);
  }
  // Names found in neither form are shown untranslated.
  return name;
}
