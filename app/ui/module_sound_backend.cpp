#include "module_sound_backend.h"

#include "sound/sound_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

ModuleSoundBackend::ModuleSoundBackend() = default;
// The module is never unloaded: the players it made live as long as AppFx.
ModuleSoundBackend::~ModuleSoundBackend() = default;

void ModuleSoundBackend::prepareSession() {
  if (!_real) {
    // Next to the executable in the build tree; in the package's private library folder once
    // installed (/usr/bin/kelvra-vpn → /usr/lib/kelvra-vpn).
    const QDir dir(QCoreApplication::applicationDirPath());
    QString path = dir.filePath(QString::fromLatin1(kKelvraSoundModule));
    const QString installed = QDir::cleanPath(
        dir.filePath(QStringLiteral("../lib/kelvra-vpn/") + QLatin1String(kKelvraSoundModule)));
    if (!QFileInfo::exists(path) && QFileInfo::exists(installed)) path = installed;
    QLibrary module(path);
    const auto create = reinterpret_cast<KelvraCreateSoundBackend>(module.resolve(kKelvraCreateSoundBackend));
    if (!create) throw std::runtime_error(("audio module: " + module.errorString()).toStdString());
    _real.reset(create());
    if (!_real) throw std::runtime_error("audio module made no backend");
  }
  _real->prepareSession();
}

std::unique_ptr<SoundPlayer> ModuleSoundBackend::load(const QString& name) {
  if (!_real) throw std::runtime_error("audio not prepared");
  return _real->load(name);
}
