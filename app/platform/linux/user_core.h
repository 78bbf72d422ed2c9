#pragma once

// sing-box run as the user for proxy mode: the configuration in a private file under the
// user's runtime directory, the output line by line, the exit as a signal.

#include <QObject>
#include <QProcess>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

class UserCore : public QObject {
  Q_OBJECT
 public:
  explicit UserCore(QObject* parent = nullptr);
  ~UserCore() override;

  // The sing-box executable: KELVRA_SINGBOX, else next to the application, else on PATH;
  // empty when there is none.
  static QString findExecutable();

  // Writes `config` (owner-only) and starts `executable` with it. Fails with a HostError:
  // core_missing when it cannot be run, helper_failed when the file cannot be written.
  QCoro::Task<> start(QString executable, QString config);
  // Ends the core (TERM, then KILL after a grace period). No exited() for it.
  QCoro::Task<> stop();
  bool running() const;
  QString configPath() const;

 Q_SIGNALS:
  void line(const QString& text);
  // The core ended on its own.
  void exited(int code);

 private:
  void _readLines(QProcess::ProcessChannel channel);

  std::unique_ptr<QProcess> _process;
  QByteArray _pending[2];
};
