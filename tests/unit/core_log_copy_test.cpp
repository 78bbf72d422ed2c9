// The user's copy of the core's log: bounded in size, private, shared safely by two writers,
// and never holding a secret of the configuration.
#include "platform/core_log_copy.h"
#include "core/storage/bounded_log_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kWriterLines = 3000;

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

int mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}
}  // namespace

TEST(BoundedLogFile, KeepsTheNewestLinesWithinItsLimit) {
  QTemporaryDir dir;
  const QString path = dir.filePath("state/kelvra-vpn/core.log");
  BoundedLogFile log(path, 400);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(log.append(QStringLiteral("line %1 of the core").arg(i, 3, 10, QLatin1Char('0'))))
        << log.error().toStdString();
    ASSERT_LE(QFileInfo(path).size(), 400) << "after line " << i;
  }
  const QList<QByteArray> lines = read(path).split('\n');
  // Whole lines only, the newest last and in order, and at least the newest half of the limit.
  EXPECT_EQ(lines.last(), "");
  EXPECT_EQ(lines.value(lines.size() - 2), "line 199 of the core");
  EXPECT_GE(read(path).size(), 200);
  for (int i = 0; i + 1 < lines.size() - 1; ++i) {
    ASSERT_TRUE(lines[i].startsWith("line ")) << lines[i].toStdString();
    EXPECT_EQ(lines[i].mid(5, 3).toInt() + 1, lines[i + 1].mid(5, 3).toInt());
  }
  // The user's alone, in folders of the user's alone; no temporary file left.
  EXPECT_EQ(mode(path), 0600);
  EXPECT_EQ(mode(dir.filePath("state/kelvra-vpn")), 0700);
  EXPECT_EQ(mode(dir.filePath("state")), 0700);
  EXPECT_EQ(QDir(dir.filePath("state/kelvra-vpn")).entryList(QDir::Files), QStringList{"core.log"});
}

TEST(BoundedLogFile, LongLinesAreCutAndBreaksFlattened) {
  QTemporaryDir dir;
  BoundedLogFile log(dir.filePath("core.log"), 400);
  ASSERT_TRUE(log.append("two\nlines\rin one"));
  // 200 two-byte characters: cut to at most a quarter of the limit, never inside a character.
  ASSERT_TRUE(log.append(QString(200, QChar(0x0436))));
  const QList<QByteArray> lines = read(log.path()).split('\n');
  EXPECT_EQ(lines.value(0), "two lines in one");
  const QString cut = QString::fromUtf8(lines.value(1));
  EXPECT_LE(lines.value(1).size(), 100);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
  EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter));
}

TEST(BoundedLogFile, RefusesWhatIsNotItsOwnPlainFile) {
  QTemporaryDir dir;
  QFile target(dir.filePath("elsewhere"));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.close();
  const struct {
    const char* name;
    std::function<bool(const QString&)> make;
  } cases[] = {
      {"symbolic link", [&](const QString& p) { return QFile::link(target.fileName(), p); }},
      {"hard link",
       [&](const QString& p) {
         return ::link(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(p).constData()) ==
                0;
       }},
      {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path =
        dir.filePath(QStringLiteral("log-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
    ASSERT_TRUE(c.make(path));
    BoundedLogFile log(path);
    EXPECT_FALSE(log.append("secret-free line"));
    EXPECT_FALSE(log.error().isEmpty());
  }
  EXPECT_EQ(read(target.fileName()), "");
}

// Two processes append at once (the window and kelvractl of one user), with trims on the way:
// every line is whole, and no line of either is lost or out of order (each one's lines that are
// still in the file are consecutive).
TEST(BoundedLogFile, TwoWritersAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("core.log");
  // The second writer is this test program again, running WriterProcess.
  QProcess other;
  other.setProgram(QCoreApplication::applicationFilePath());
  other.setArguments({"--gtest_filter=BoundedLogFile.WriterProcess"});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KELVRA_LOG_WRITER", path);
  other.setProcessEnvironment(env);
  other.start();
  ASSERT_TRUE(other.waitForStarted());
  // Both write at the same time: this one starts once the other has begun.
  ASSERT_TRUE(testsupport::waitUntil([&] { return read(path).startsWith("b "); }, 10000));
  BoundedLogFile log(path, 4000);
  for (int i = 0; i < kWriterLines; ++i)
    ASSERT_TRUE(log.append(QStringLiteral("a %1").arg(i))) << log.error().toStdString();
  ASSERT_TRUE(other.waitForFinished(30000));
  ASSERT_EQ(other.exitCode(), 0) << other.readAll().toStdString();
  const QByteArray text = read(path);
  EXPECT_LE(text.size(), 4000);
  const QList<QByteArray> lines = text.split('\n');
  int last[2] = {-1, -1};
  for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
    const QList<QByteArray> parts = line.split(' ');
    ASSERT_EQ(parts.size(), 2) << line.toStdString();
    ASSERT_TRUE(parts[0] == "a" || parts[0] == "b") << line.toStdString();
    int& before = last[parts[0] == "a" ? 0 : 1];
    if (before >= 0) {
      EXPECT_EQ(parts[1].toInt(), before + 1) << line.toStdString();
    }
    before = parts[1].toInt();
  }
  EXPECT_TRUE(last[0] == kWriterLines - 1 || last[1] == kWriterLines - 1);
}

// The other writer of TwoWritersAtOnce; does nothing when run on its own.
TEST(BoundedLogFile, WriterProcess) {
  const QString path = qEnvironmentVariable("KELVRA_LOG_WRITER");
  if (path.isEmpty()) {
    GTEST_SKIP() << "only as the second writer";
  }
  BoundedLogFile log(path, 4000);
  for (int i = 0; i < kWriterLines; ++i)
    ASSERT_TRUE(log.append(QStringLiteral("b %1").arg(i))) << log.error().toStdString();
}

TEST(CoreLogCopy, NoSecretOfTheConfigurationIsWritten) {
  QTemporaryDir dir;
  const QString uuid = "0f2a5a1e-3c4d-4e5f-8a9b-112233445566";
  const QJsonObject config{
      {"outbounds",
       QJsonArray{QJsonObject{{"type", "vless"},
                              {"uuid", uuid},
                              {"server", "node.example.net"},
                              {"tls", QJsonObject{{"reality", QJsonObject{{"short_id", "a1b2c3d4"},
                                                                          {"public_key", "pUbLiCkEy"}}}}}},
                  QJsonObject{{"type", "trojan"}, {"password", "hunter22"}}}},
      {"experimental", QJsonObject{{"clash_api", QJsonObject{{"external_controller", "127.0.0.1:20806"},
                                                             {"secret", "c0ntr0l-s3cret"}}}}},
  };
  CoreLogCopy copy(dir.filePath("core.log"));
  copy.started(QString::fromUtf8(QJsonDocument(config).toJson()), false);
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"parse uuid: \"" + uuid.toUpper() + "\" is bad", "parse uuid: \"[hidden]\" is bad"},
      {"trojan: wrong password hunter22 for node.example.net",
       "trojan: wrong password [hidden] for node.example.net"},
      {"reality: short id a1b2c3d4", "reality: short id [hidden]"},
      {"GET /connections Authorization: Bearer c0ntr0l-s3cret",
       "GET /connections Authorization: Bearer [hidden]"},
      {"Authorization: Bearer someothertoken, retry", "Authorization: Bearer [hidden], retry"},
      {"inbound/mixed: 127.0.0.1:20808 · public key pUbLiCkEy",
       "inbound/mixed: 127.0.0.1:20808 · public key pUbLiCkEy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy.redact(c.in), c.out);
    copy.line(c.in);
  }
  copy.blocked("137");
  copy.ended(-1);
  const QString written = QString::fromUtf8(read(copy.path()));
  EXPECT_TRUE(written.startsWith("[kelvra-vpn] start ")) << written.toStdString();
  EXPECT_TRUE(written.contains(" · proxy\n"));
  EXPECT_TRUE(
      written.endsWith("[kelvra-vpn] sing-box exited with code 137, kill switch holds the traffic\n"
                       "[kelvra-vpn] lost contact with the system helper\n"))
      << written.toStdString();
  for (const QString& secret : {uuid, QString("hunter22"), QString("a1b2c3d4"), QString("c0ntr0l-s3cret")})
    EXPECT_FALSE(written.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();

  // The next configuration's secrets join; the last one's stay hidden while its core may talk.
  copy.started(
      QString::fromUtf8(
          QJsonDocument(QJsonObject{{"outbounds", QJsonArray{QJsonObject{{"password", "n3w-pass"}}}}})
              .toJson()),
      true);
  EXPECT_EQ(copy.redact("n3w-pass hunter22"), "[hidden] [hidden]");
}
