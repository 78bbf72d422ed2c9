/*
 * Checks, row by row, whether preferSoftwareRendering chooses software rendering from two stubbed
 * inputs: a variable lookup and a device folder. Each row's device paths become empty files under
 * a fresh temporary directory. The lookup lambda and that directory's path then go into
 * GraphicsEnvironment, so the function sees nothing of the real machine. Row labels double as the
 * test names.
 */
#include "platform/graphics_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {
// One row: a label, the variables the lookup reports, device paths relative to the temporary root,
// and the expected choice.
struct Case {
  const char* name;
  std::map<std::string, QByteArray> variables;
  std::vector<QString> devices;  // files made under the device folder
  bool software;
};

class GraphicsDeviceTest : public ::testing::TestWithParam<Case> {};

TEST_P(GraphicsDeviceTest, ChoosesTheRenderer) {
  const Case& c = GetParam();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  for (const QString& device : c.devices) {
    const QString path = root.filePath(device);
    // QFile does not create parent folders, so folders such as dri are made first; an empty file
    // is all a row needs for a device to exist.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  GraphicsEnvironment environment{[&c](const char* name) {
                                    // A name missing from the row yields a null QByteArray, the
                                    // same answer as an unset variable.
                                    const auto it = c.variables.find(name);
                                    return it == c.variables.end() ? QByteArray() : it->second;
                                  },
                                  root.path()};
  EXPECT_EQ(preferSoftwareRendering(environment), c.software) << c.name;
}

// The last two rows expect hardware even with no device and even with software GL requested, so an
// explicit renderer or graphics API choice must outrank every other signal.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphicsDeviceTest,
    ::testing::Values(
        Case{"no device at all", {}, {}, true}, Case{"a render node", {}, {"dri/renderD128"}, false},
        Case{"only a card node", {}, {"dri/card0"}, false},
        Case{"an NVIDIA device without DRM nodes", {}, {"nvidia0"}, false},
        Case{"an empty dri folder and other devices", {}, {"dri/by-path/x", "null", "nvidiactl"}, true},
        Case{"software GL asked for despite a device",
             {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
             {"dri/renderD128"},
             true},
        Case{"software GL switched off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"dri/renderD128"}, false},
        Case{"llvmpipe named", {{"GALLIUM_DRIVER", "llvmpipe"}}, {"dri/renderD128"}, true},
        Case{"a hardware gallium driver", {{"GALLIUM_DRIVER", "radeonsi"}}, {"dri/renderD128"}, false},
        Case{"the user's renderer choice wins", {{"QT_QUICK_BACKEND", "rhi"}}, {}, false},
        Case{"the user's graphics API wins",
             {{"QSG_RHI_BACKEND", "opengl"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
             {},
             false}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so "no device at
      // all" becomes no_device_at_all.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });
}  // namespace
