#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Whether the window should be drawn by Qt Quick's own raster renderer rather than through
// OpenGL. Where the system has no graphics device (a virtual machine, a remote or headless X
// server), OpenGL is itself a software rasteriser (Mesa's llvmpipe): it compiles shaders, loads
// tens of MiB of driver and fills pixels on a thread per core, which makes the first frame
// slower and a running window costlier than the raster renderer drawing the same scene.
struct GraphicsEnvironment {
  // An environment variable's value (empty when unset).
  std::function<QByteArray(const char*)> variable;
  // The device folder to look in ("/dev" outside tests).
  QString deviceRoot;

  static GraphicsEnvironment system();
};

// True when nothing asks for a renderer explicitly (QT_QUICK_BACKEND, QSG_RHI_BACKEND) and either
// OpenGL is told to rasterise in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER=llvmpipe or
// softpipe) or no graphics device exists (no DRM node under dri/, no NVIDIA device).
bool preferSoftwareRendering(const GraphicsEnvironment& environment);
