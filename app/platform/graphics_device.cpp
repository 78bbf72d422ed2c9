#include "graphics_device.h"

#include <QDir>

namespace {
bool isTrue(const QByteArray& value) {
  const QByteArray v = value.trimmed().toLower();
  return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

bool hasGraphicsDevice(const QString& root) {
  // DRM card and render nodes (every kernel graphics driver, NVIDIA's with modesetting too)...
  const QStringList drm =
      QDir(root + QStringLiteral("/dri"))
          .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System | QDir::Files);
  if (!drm.isEmpty()) return true;
  // ...and NVIDIA's own device nodes, which its driver may offer without DRM ones.
  return !QDir(root).entryList({QStringLiteral("nvidia[0-9]*")}, QDir::System | QDir::Files).isEmpty();
}
}  // namespace

GraphicsEnvironment GraphicsEnvironment::system() {
  return {[](const char* name) { return qgetenv(name); }, QStringLiteral("/dev")};
}

bool preferSoftwareRendering(const GraphicsEnvironment& environment) {
#if defined(Q_OS_LINUX)
  if (!environment.variable("QT_QUICK_BACKEND").isEmpty() ||
      !environment.variable("QSG_RHI_BACKEND").isEmpty())
    return false;
  if (isTrue(environment.variable("LIBGL_ALWAYS_SOFTWARE"))) return true;
  const QByteArray gallium = environment.variable("GALLIUM_DRIVER").trimmed().toLower();
  if (gallium == "llvmpipe" || gallium == "softpipe") return true;
  return !hasGraphicsDevice(environment.deviceRoot);
#else
  Q_UNUSED(environment);
  return false;
#endif
}
