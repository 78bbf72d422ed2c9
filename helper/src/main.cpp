// vpnkelvra-helper: the root daemon that runs sing-box and the pf kill switch for the desktop
// application. Usage: vpnkelvra-helper [SOCKET [SING_BOX_DIR [WORK_DIR]]] | --version
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server.h"
#include "settings.h"

int main(int argc, char** argv) {
  using namespace kelvra::helper;
  std::vector<std::string> args(argv, argv + argc);
  Settings settings = Settings::fromCommandLine(std::move(args), captureEnvironment());
  if (settings.versionRequested) {
    std::printf("%s\n", settings.helperVersion.c_str());
    return 0;
  }
  // A client that hangs up mid-reply must cost an error code, not the daemon.
  ::signal(SIGPIPE, SIG_IGN);
  static Server server(std::move(settings));
  server.serve();
}
