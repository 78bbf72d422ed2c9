#pragma once

#include <QByteArray>
#include <QString>

// A log file of the user's own that never grows past a fixed size: lines are appended, and a
// line that would take the file past `maxBytes` first drops the oldest lines, keeping the
// newest half. The file is the user's alone (0600, in a folder made 0700), is never written
// through a symbolic link or a second hard link, and may be shared by several processes of the
// same user (the window and kelvractl): every append holds an exclusive lock on the file and
// starts over when another process replaced it meanwhile.
class BoundedLogFile {
 public:
  static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;

  explicit BoundedLogFile(QString path, qint64 maxBytes = kDefaultMaxBytes);

  const QString& path() const { return _path; }
  qint64 maxBytes() const { return _maxBytes; }
  // The longest line kept whole; a longer one is cut at a character boundary.
  qint64 maxLineBytes() const { return _maxBytes / 4; }

  // Appends one line (a line feed is added; line breaks inside become spaces). False when the
  // file could not be written; the reason is in error().
  bool append(const QString& line);
  // Makes the file exist (empty when new), so that it can be opened before the first line.
  bool touch();
  const QString& error() const { return _error; }

 private:
  int _open();
  bool _write(const QByteArray& bytes);
  bool _fail(const QString& what);

  QString _path;
  qint64 _maxBytes;
  QString _error;
};
