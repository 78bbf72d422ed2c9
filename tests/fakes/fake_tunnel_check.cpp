// Stand-in for the two public tunnel-check endpoints, for tests and demos. Never installed.
//
//   fake-tunnel-check [--listen ADDRESS] [--port N] [--ip ADDRESS] [--loc CODE]
//
// Listens on 127.0.0.1 or the given address (port 0: any free one), prints "listening on PORT" once ready,
// and answers
//   GET /cdn-cgi/trace  200, text lines name=value among them "ip=ADDRESS" and "loc=CODE"
//                       (without --ip the caller's own address, as the real endpoint does)
//   GET /generate_204   204, empty body
// and 404 to everything else. Runs until killed.
#include "mini_http.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  int port = 0;
  std::string ip, loc = "NL", listen = "127.0.0.1";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--port")
      port = std::atoi(argv[i + 1]);
    else if (name == "--ip")
      ip = argv[i + 1];
    else if (name == "--loc")
      loc = argv[i + 1];
    else if (name == "--listen")
      listen = argv[i + 1];
    else {
      std::fprintf(stderr,
                   "usage: fake-tunnel-check [--listen ADDRESS] [--port N] [--ip ADDRESS] [--loc CODE]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  int bound = 0;
  const int listener = minihttp::listenTcp(listen, port, &bound);
  if (listener < 0) {
    std::perror("fake-tunnel-check: listen");
    return 1;
  }
  std::printf("listening on %d\n", bound);
  std::fflush(stdout);
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char peerText[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    std::thread([fd, ip, loc, peerIp = std::string(peerText)] {
      const auto request = minihttp::readRequest(fd);
      if (request && request->method == "GET" && request->target == "/cdn-cgi/trace") {
        const std::string body = "fl=0f0\nh=check.invalid\nip=" + (ip.empty() ? peerIp : ip) +
                                 "\nts=" + std::to_string(std::time(nullptr)) +
                                 "\nvisit_scheme=http\nloc=" + loc + "\ntls=off\n";
        minihttp::respond(fd, 200, "OK", body, "text/plain");
      } else if (request && request->method == "GET" && request->target == "/generate_204") {
        minihttp::respond(fd, 204, "No Content", "");
      } else if (request) {
        minihttp::respond(fd, 404, "Not Found", "not found\n", "text/plain");
      }
      ::close(fd);
    }).detach();
  }
}
