#include "module_sound_backend.h"

#include "sound/sound_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <stdexcept>

ModuleSoundBackend::ModuleSoundBackend() = default;
// The module is never unloaded: the players it made live as long as AppFx.
ModuleSoundBackend::~ModuleSoundBackend() = default;

void ModuleSoundBackend::prepareSession() {
  if (!_real) {
    QLibrary module(
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kKelvraSoundModule)));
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
