#pragma once

#include "core/storage/bounded_log_file.h"

#include <QString>
#include <QStringList>

// The core's log as the user can read it. The helper keeps its own log of the core in a folder
// only root may read; the same lines reach the client as the host's log events (and in proxy
// mode the core is the user's own process), so the client writes them here: a bounded file in
// the user's state folder ($XDG_STATE_HOME/kelvra-vpn/core.log, else
// ~/.local/state/kelvra-vpn/core.log), readable by the user alone. Nothing secret of the
// configuration is ever written: every credential, key and the control API's secret of the
// running configuration, and any bearer token, are replaced by "[hidden]" before a line goes in.
class CoreLogCopy {
 public:
  explicit CoreLogCopy(QString path = defaultPath(), qint64 maxBytes = BoundedLogFile::kDefaultMaxBytes);

  static QString defaultPath();
  const QString& path() const { return _file.path(); }

  // A core is being started with `config`: its secrets are hidden from now on, and a start
  // line with the time and the mode goes in.
  void started(const QString& config, bool tunnel);
  // One line of the core's output.
  void line(const QString& text) { hiddenLine(redact(text)); }
  // One line whose secrets are hidden already (a line as the host reports it).
  void hiddenLine(const QString& text) { _write(text); }
  // The core ended with `code` (-1: contact with the helper was lost).
  void ended(int code);
  // The core died and the kill switch holds the traffic; `reason` is its exit code or a word.
  void blocked(const QString& reason);
  // Makes the file exist, so that it can be opened before the first connection.
  bool touch() { return _file.touch(); }

  // `line` as it is written.
  QString redact(const QString& line) const;
  // The texts of `config` that must never be written, longest first.
  static QStringList secretsOf(const QString& config);

 private:
  void _write(const QString& line);

  BoundedLogFile _file;
  QStringList _secrets;   // hidden in every line, longest first
  QStringList _previous;  // the latest configuration's
  bool _toldFailure = false;
};
