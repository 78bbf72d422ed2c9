#pragma once

// The text of a KDE configuration file (KConfig's INI dialect), edited in place: one entry of one
// group is read or changed and every other byte stays as it was, comments, other groups,
// translations and entry options included.

#include <QByteArray>
#include <QString>

#include <optional>

namespace KConfigText {
// The value of `key` in `group`, unescaped; nullopt when the group has no such entry. Of repeated
// entries the last one counts, as for KConfig.
std::optional<QString> value(const QByteArray& text, const QString& group, const QString& key);

// `text` with `key` in `group` set to `value` (escaped) or, for nullopt, removed. A missing group
// is added at the end; a group left without entries by a removal is dropped. nullopt when the file,
// the group or the entry is marked immutable ("[$i]"): KDE would not honour the change.
std::optional<QByteArray> withValue(const QByteArray& text, const QString& group, const QString& key,
                                    const std::optional<QString>& value);

// KConfig's escapes: \s (a space at either end), \t, \n, \r, \\ and \xNN.
QString unescaped(const QByteArray& raw);
QByteArray escaped(const QString& value);
}  // namespace KConfigText
