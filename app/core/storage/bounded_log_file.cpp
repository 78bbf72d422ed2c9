#include "core/storage/bounded_log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kSmallestFile = 64;

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Creates every missing folder of `dir` for the user alone, as the base folders of the
// freedesktop layout want it; folders that exist are left as they are.
bool makePrivatePath(const QString& dir) {
  const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
  QString built;
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    built += QLatin1Char('/') + part;
    const QByteArray native = QFile::encodeName(built);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};
}  // namespace

BoundedLogFile::BoundedLogFile(QString path, qint64 maxBytes)
    : _path(std::move(path)), _maxBytes(std::max(maxBytes, kSmallestFile)) {}

bool BoundedLogFile::_fail(const QString& what) {
  _error = QStringLiteral("%1: %2").arg(what, errnoText());
  return false;
}

int BoundedLogFile::_open() {
  const QString dir = QFileInfo(_path).absolutePath();
  if (!makePrivatePath(dir)) {
    _fail(QStringLiteral("cannot create %1").arg(dir));
    return -1;
  }
  // The folder holds nothing but our logs: nobody else needs to look into it.
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  const QByteArray native = QFile::encodeName(_path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // No link is followed and a waiting reader (a FIFO in the file's place) cannot hold us.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
      _fail(QStringLiteral("cannot open %1").arg(_path));
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
      // Another writer put a trimmed file in its place just now: open that one.
      ::close(fd);
      continue;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
      ::close(fd);
      errno = EPERM;
      _fail(QStringLiteral("%1 is not a plain file of this user").arg(_path));
      return -1;
    }
    if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    return fd;
  }
  errno = EBUSY;
  _fail(QStringLiteral("%1 keeps being replaced").arg(_path));
  return -1;
}

bool BoundedLogFile::touch() {
  const int fd = _open();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool BoundedLogFile::append(const QString& line) {
  QString text = line;
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  QByteArray bytes = text.toUtf8();
  if (bytes.size() > maxLineBytes()) {
    const QByteArray ellipsis = QStringLiteral("…").toUtf8();
    qsizetype cut = maxLineBytes() - ellipsis.size();
    // Never in the middle of a character: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80) --cut;
    bytes.truncate(cut);
    bytes += ellipsis;
  }
  bytes += '\n';
  return _write(bytes);
}

bool BoundedLogFile::_write(const QByteArray& bytes) {
  const QByteArray native = QFile::encodeName(_path);
  // Another process may put a trimmed file in place between our open and our lock; then the
  // open file is no longer the log and we start over on the new one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Fd fd(_open());
    if (fd.get() < 0) return false;
    if (::flock(fd.get(), LOCK_EX) != 0) return _fail(QStringLiteral("cannot lock %1").arg(_path));
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0) return _fail(QStringLiteral("cannot read %1").arg(_path));
    if (::lstat(native.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
      continue;

    if (opened.st_size + bytes.size() <= _maxBytes) {
      if (!writeAll(fd.get(), bytes.constData(), bytes.size()))
        return _fail(QStringLiteral("cannot write %1").arg(_path));
      return true;
    }

    // Too long: the newest whole lines that fill half the limit stay, the new line follows,
    // and the result replaces the file in one rename.
    const qint64 budget = _maxBytes / 2 - bytes.size();
    const qint64 from = std::max<qint64>(0, opened.st_size - budget);
    QByteArray kept(static_cast<qsizetype>(opened.st_size - from), Qt::Uninitialized);
    qint64 got = 0;
    while (got < kept.size()) {
      const ssize_t n =
          ::pread(fd.get(), kept.data() + got, static_cast<size_t>(kept.size() - got), from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    kept.truncate(got);
    if (from > 0) {
      const qsizetype newline = kept.indexOf('\n');
      kept = newline < 0 ? QByteArray() : kept.mid(newline + 1);
    }
    const QByteArray tmp = native + ".tmp-" + QByteArray::number(static_cast<qint64>(::getpid()));
    ::unlink(tmp.constData());
    Fd out(::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) return _fail(QStringLiteral("cannot write %1").arg(QFile::decodeName(tmp)));
    if (!writeAll(out.get(), kept.constData(), kept.size()) ||
        !writeAll(out.get(), bytes.constData(), bytes.size()) ||
        ::rename(tmp.constData(), native.constData()) != 0) {
      const bool failed = _fail(QStringLiteral("cannot replace %1").arg(_path));
      ::unlink(tmp.constData());
      return failed;
    }
    return true;
  }
  errno = EBUSY;
  return _fail(QStringLiteral("%1 keeps being replaced").arg(_path));
}
