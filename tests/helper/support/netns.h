// Network namespaces for the kill-switch tests (root only): a namespace of the test's own, named
// after the test process so that tests of other checkouts on the same machine never meet it, and
// a small "world" joined to a client namespace by a veth pair, with packet counters on the world
// side. Everything is removed again when the objects go away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::helper::test {

// A unique short name: prefix, the test process's id and a counter (fits an interface name).
std::string uniqueName(const std::string& prefix);

// Runs a program (no shell) and returns its status and output.
std::pair<int, std::string> runTool(const std::vector<std::string>& argv);

class Netns {
 public:
  explicit Netns(std::string name);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  const std::string& name() const { return _name; }
  bool ready() const { return _ready; }

  // A command inside the namespace (ip netns exec); throws when it fails and `check` is set.
  std::pair<int, std::string> exec(const std::vector<std::string>& argv, bool check = true) const;
  // Loads an nft script inside the namespace; throws on failure.
  void nftScript(const std::string& script) const;
  // The names of the inet tables inside the namespace.
  std::vector<std::string> inetTables() const;
  // A file that "ip netns exec" shows in place of /etc/{name} (hosts, resolv.conf).
  void etcFile(const std::string& name, const std::string& text) const;
  // Runs `action` on a thread that has entered the namespace (sockets it opens live there).
  void within(const std::function<void()>& action) const;

 private:
  std::string _name;
  bool _ready = false;
};

// Best-effort probes from the calling thread's namespace; failures to send are ignored (a packet
// the kill switch drops makes send fail with EPERM).
void sendTcpSyn(const std::string& address, int port);  // a connect attempt, given up after 200 ms
void sendUdp(const std::string& address, int port);
void sendPing(const std::string& address);  // ICMP or ICMPv6 echo request

// A client namespace joined to a world namespace by a veth pair, documentation-range addresses
// only:
//   client 192.0.2.2/24, 2001:db8:1::2/64 (default routes via the world side)
//   world  192.0.2.1/24, 2001:db8:1::1/64, and the hosts below on its loopback.
// The world counts every packet of interest that arrives over the link in named nft counters
// (prerouting, before anything else could drop it).
class LeakWorld {
 public:
  static constexpr const char* kServer4 = "198.51.100.7";
  static constexpr const char* kServer6 = "2001:db8:2::7";
  static constexpr const char* kSecondServer4 = "198.51.100.8";
  static constexpr const char* kOther4 = "198.51.100.9";
  static constexpr const char* kOther6 = "2001:db8:2::9";
  static constexpr const char* kSystemResolver = "198.51.100.53";
  static constexpr const char* kOtherResolver = "203.0.113.53";
  static constexpr int kServerPort = 443;
  static constexpr int kOtherPort = 7001;

  LeakWorld();
  ~LeakWorld();

  bool ready() const { return _ready; }
  const Netns& client() const { return _client; }
  const Netns& world() const { return _world; }

  // The counters, by name: tcp4-other, udp4-other, icmp4-other, tcp6-other, udp6-other,
  // icmp6-other, dns-other, tcp4-server, udp4-server, tcp6-server, udp6-server,
  // tcp4-server-other-port, dns-system, tcp4-second-server.
  std::map<std::string, uint64_t> counters() const;
  void resetCounters() const;

  // Sends one of every probe from the client namespace (TCP, UDP and ping to the other host over
  // both families, DNS to both resolvers, TCP and UDP to the server's port on both families,
  // TCP to another port of the server, TCP to the second server).
  void probeAll() const;

 private:
  Netns _client;
  Netns _world;
  bool _ready = false;
};

}  // namespace kelvra::helper::test
