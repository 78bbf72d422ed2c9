// Icons are drawn by code point with shaping off, so every code point in the icon table must be
// one the bundled icon font maps to a glyph: a wrong or missing one would draw nothing at all.
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValueIterator>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {
QJSValue loadGlyphs(QJSEngine& engine) {
  QFile file(testsupport::testsPath(QStringLiteral("../app/qml/kit/Glyphs.js")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The library pragma is for QML's loader; the rest is plain script.
  const QString source =
      QString::fromUtf8(file.readAll()).replace(QStringLiteral(".pragma library"), QString());
  const QJSValue result = engine.evaluate(source, file.fileName());
  return result.isError() ? result : engine.globalObject();
}
}  // namespace

TEST(IconGlyphs, EveryCodePointIsInTheBundledFont) {
  const QString fontPath =
      testsupport::testsPath(QStringLiteral("../.cache/fonts/MaterialIcons-Regular.ttf"));
  if (!QFileInfo::exists(fontPath)) GTEST_SKIP() << "the icon font is not fetched (tools/fetch_fonts.sh)";

  QJSEngine engine;
  const QJSValue glyphs = loadGlyphs(engine);
  ASSERT_FALSE(glyphs.isError()) << glyphs.toString().toStdString();
  const QJSValue table = glyphs.property(QStringLiteral("table"));
  ASSERT_TRUE(table.isObject());

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, QFile::encodeName(fontPath).constData(), 0, &face), 0);
  int entries = 0;
  for (QJSValueIterator it(table); it.hasNext();) {
    it.next();
    const QJSValue entry = it.value();
    const uint codePoint = entry.property(1).toUInt();
    EXPECT_NE(FT_Get_Char_Index(face, codePoint), 0u)
        << it.name().toStdString() << " (" << entry.property(0).toString().toStdString() << ") U+" << std::hex
        << codePoint;
    ++entries;
  }
  EXPECT_GT(entries, 0);
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // By meaning or by the font's own name; the plain symbol without the font; nothing unknown.
  const QJSValue glyph = glyphs.property(QStringLiteral("glyph"));
  EXPECT_EQ(glyph.call({QStringLiteral("home"), true}).toString(), QString(QChar(0xe88a)));
  EXPECT_EQ(glyph.call({QStringLiteral("lock_open"), true}).toString(), QString(QChar(0xe898)));
  EXPECT_EQ(glyph.call({QStringLiteral("power"), false}).toString(), QStringLiteral("⏻"));
  EXPECT_EQ(glyph.call({QStringLiteral("no-such-icon"), true}).toString(), QString());
}
