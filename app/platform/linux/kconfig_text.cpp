#include "kconfig_text.h"

#include <QList>

namespace {
enum class Kind { blank, comment, group, entry, other };

struct Line {
  Kind kind = Kind::other;
  QByteArray name;  // a group's name (nested parts joined by \x1d), or an entry's key
  bool immutable = false;
  bool localized = false;  // an entry's translation ("key[de]=…")
  QByteArray rawValue;
};

// The "[…]" parts of `text` from `from` on; false when a part is not closed.
bool bracketParts(const QByteArray& text, qsizetype from, QList<QByteArray>& parts) {
  qsizetype pos = from;
  while (pos < text.size()) {
    if (text[pos] != '[') return false;
    const qsizetype end = text.indexOf(']', pos);
    if (end < 0) return false;
    parts << text.mid(pos + 1, end - pos - 1);
    pos = end + 1;
  }
  return true;
}

Line classify(const QByteArray& raw) {
  const QByteArray text = raw.trimmed();
  Line line;
  if (text.isEmpty()) {
    line.kind = Kind::blank;
  } else if (text.startsWith('#')) {
    line.kind = Kind::comment;
  } else if (text.startsWith('[')) {
    QList<QByteArray> parts;
    if (!bracketParts(text, 0, parts)) return line;
    if (!parts.isEmpty() && parts.last() == "$i") {
      line.immutable = true;
      parts.removeLast();
    }
    line.kind = Kind::group;
    line.name = parts.join('\x1d');
  } else if (const qsizetype eq = text.indexOf('='); eq > 0) {
    QByteArray key = text.left(eq).trimmed();
    if (const qsizetype open = key.indexOf('['); open >= 0) {
      QList<QByteArray> options;
      if (!bracketParts(key, open, options)) return line;
      for (const QByteArray& option : options) {
        if (option.startsWith('$'))
          line.immutable = line.immutable || option.contains('i');
        else
          line.localized = true;
      }
      key = key.left(open).trimmed();
    }
    line.kind = Kind::entry;
    line.name = key;
    line.rawValue = text.mid(eq + 1).trimmed();
  }
  return line;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file as lines, without the final line feed.
struct Lines {
  QList<QByteArray> lines;
  bool finalFeed = false;

  explicit Lines(const QByteArray& text) {
    if (text.isEmpty()) return;
    lines = text.split('\n');
    finalFeed = text.endsWith('\n');
    if (finalFeed) lines.removeLast();
  }
  QByteArray text() const {
    QByteArray out = lines.join('\n');
    if (finalFeed && !lines.isEmpty()) out += '\n';
    return out;
  }
};

// Where each line stands: the group it belongs to (empty before the first header).
struct Section {
  qsizetype header;  // index of the group's header line
  qsizetype end;     // one past its last line
};

QList<Section> sectionsOf(const QList<QByteArray>& lines, const QByteArray& group) {
  QList<Section> out;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const Line line = classify(lines[i]);
    if (line.kind != Kind::group) continue;
    if (!out.isEmpty() && out.last().end < 0) out.last().end = i;
    if (line.name == group) out.append({i, -1});
  }
  if (!out.isEmpty() && out.last().end < 0) out.last().end = lines.size();
  return out;
}
}  // namespace

namespace KConfigText {
QString unescaped(const QByteArray& raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char next = raw[i + 1];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        const int high = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
        const int low = i + 3 < raw.size() ? hexDigit(raw[i + 3]) : -1;
        if (high < 0 || low < 0) {
          out += "\\x";
          break;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        // "\;" and "\," separate list items and stay as they are, like anything unknown.
        out += c;
        out += next;
    }
    ++i;
  }
  return QString::fromUtf8(out);
}

QByteArray escaped(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += (i == 0 || i == utf8.size() - 1) ? "\\s" : " ";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += "\\x" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
          out += c;
    }
  }
  return out;
}

std::optional<QString> value(const QByteArray& text, const QString& group, const QString& key) {
  const QByteArray groupName = group.toUtf8();
  const QByteArray keyName = key.toUtf8();
  std::optional<QString> found;
  bool inGroup = false;
  for (const QByteArray& raw : text.split('\n')) {
    const Line line = classify(raw);
    if (line.kind == Kind::group) inGroup = line.name == groupName;
    if (inGroup && line.kind == Kind::entry && !line.localized && line.name == keyName)
      found = unescaped(line.rawValue);
  }
  return found;
}

std::optional<QByteArray> withValue(const QByteArray& text, const QString& group, const QString& key,
                                    const std::optional<QString>& value) {
  const QByteArray groupName = group.toUtf8();
  const QByteArray keyName = key.toUtf8();
  Lines file(text);

  // Immutable anywhere on the way: the whole file ("[$i]" before any group), the group, the entry.
  QList<qsizetype> entries;
  bool beforeFirstGroup = true;
  bool inGroup = false;
  for (qsizetype i = 0; i < file.lines.size(); ++i) {
    const Line line = classify(file.lines[i]);
    if (line.kind == Kind::group) {
      if (beforeFirstGroup && line.immutable && line.name.isEmpty()) return std::nullopt;
      beforeFirstGroup = false;
      inGroup = line.name == groupName;
      if (inGroup && line.immutable) return std::nullopt;
    } else if (inGroup && line.kind == Kind::entry && !line.localized && line.name == keyName) {
      if (line.immutable) return std::nullopt;
      entries << i;
    }
  }

  const QByteArray entry = keyName + '=' + (value ? escaped(*value) : QByteArray());
  if (value && !entries.isEmpty()) {
    // The key keeps its options ("[$e]"); spacing around it goes, as KDE writes it.
    const qsizetype at = entries.takeLast();
    const QByteArray line = file.lines[at].trimmed();
    file.lines[at] = line.left(line.indexOf('=')).trimmed() + '=' + escaped(*value);
  } else if (value) {
    const QList<Section> sections = sectionsOf(file.lines, groupName);
    if (!sections.isEmpty()) {
      // After the group's last line that is not blank.
      qsizetype at = sections.last().end;
      while (at - 1 > sections.last().header && classify(file.lines[at - 1]).kind == Kind::blank) --at;
      file.lines.insert(at, entry);
    } else {
      if (!file.lines.isEmpty() && classify(file.lines.last()).kind != Kind::blank)
        file.lines << QByteArray();
      file.lines << '[' + groupName + ']' << entry;
      file.finalFeed = true;
    }
  }
  // The other copies of the entry go (all of them when it is removed), from the end.
  for (qsizetype n = entries.size() - 1; n >= 0; --n) file.lines.removeAt(entries[n]);

  if (!value) {
    // A group left with nothing in it goes too, with the blank line that set it apart at the end.
    const QList<Section> sections = sectionsOf(file.lines, groupName);
    for (qsizetype n = sections.size() - 1; n >= 0; --n) {
      const Section s = sections[n];
      bool empty = true;
      for (qsizetype i = s.header + 1; i < s.end && empty; ++i)
        empty = classify(file.lines[i]).kind == Kind::blank;
      if (!empty) continue;
      qsizetype from = s.header;
      if (s.end == file.lines.size() && from > 0 && classify(file.lines[from - 1]).kind == Kind::blank)
        --from;
      file.lines.remove(from, s.end - from);
    }
  }
  return file.text();
}
}  // namespace KConfigText
