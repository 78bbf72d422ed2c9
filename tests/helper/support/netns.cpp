/*
 * Builds Linux network namespaces for leak tests. Netns wraps the "ip netns" lifecycle: running
 * tools inside, loading nft scripts, writing per-namespace /etc files and running a function
 * inside the namespace on a separate thread. The probe functions each send one TCP SYN, UDP
 * datagram or ICMP echo to a numeric address and ignore every failure. LeakWorld joins a client
 * namespace and a world namespace with a veth pair, gives the world the target hosts on its
 * loopback and counts, per probe kind, packets that arrive over the link. The expected order is to
 * check readiness, reset the counters, call probeAll from the client, then read counters().
 */
#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace kelvra::helper::test {

namespace {

const char* kIp = "/usr/sbin/ip";
const char* kNft = "/usr/sbin/nft";

// "ip netns exec" shows the files in this folder as /etc inside the namespace.
std::string etcDir(const std::string& ns) {
  return "/etc/netns/" + ns;
}

// A socket address for a numeric IPv4 or IPv6 address.
bool makeAddress(const std::string& address, int port, sockaddr_storage& out, socklen_t& length) {
  // Zeroing first leaves the unused fields, such as the IPv6 flow info and scope id, at zero. Only
  // numeric addresses are accepted, and no name lookup is done.
  std::memset(&out, 0, sizeof out);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Adds the data as big-endian 16-bit words, pads an odd last byte with a zero low byte, folds the
// carries back in and complements the result.
uint16_t checksum(const unsigned char* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

// The pid plus a per-process counter keeps names distinct both between concurrent test processes
// and within one; prefix "kc" in process 4242 first gives "kc4242-0".
std::string uniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Splits argv into the program and its arguments for run(); an empty argv returns -1 without
// running anything.
std::pair<int, std::string> runTool(const std::vector<std::string>& argv) {
  if (argv.empty()) return {-1, ""};
  return run(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
}

Netns::Netns(std::string name) : _name(std::move(name)) {
  // Only a namespace this object added is deleted later, so one that already existed, making the
  // add fail, is left alone.
  _ready = runTool({kIp, "netns", "add", _name}).first == 0;
}

Netns::~Netns() {
  if (_ready) runTool({kIp, "netns", "del", _name});
  std::error_code ec;
  // The /etc folder is removed even when the namespace was never added.
  std::filesystem::remove_all(etcDir(_name), ec);
}

// With check set, a non-zero status throws with the command and its output; callers that inspect
// the status themselves pass false.
std::pair<int, std::string> Netns::exec(const std::vector<std::string>& argv, bool check) const {
  std::vector<std::string> full = {kIp, "netns", "exec", _name};
  full.insert(full.end(), argv.begin(), argv.end());
  auto result = runTool(full);
  if (check && result.first != 0) {
    std::string command;
    for (const auto& a : argv) command += a + " ";
    throw std::runtime_error("in " + _name + ": " + command + "failed: " + result.second);
  }
  return result;
}

// nft reads the script from a file with a unique name and mode 0600. The file is unlinked before
// any error is thrown.
void Netns::nftScript(const std::string& script) const {
  const std::string path = "/tmp/" + uniqueName("kelvra-nft-") + ".nft";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    const ssize_t put = ::write(fd, script.data(), script.size());
    ::close(fd);
    if (put != static_cast<ssize_t>(script.size())) throw std::runtime_error("cannot write " + path);
  }
  const auto result = exec({kNft, "-f", path}, false);
  ::unlink(path.c_str());
  if (result.first != 0) throw std::runtime_error("nft -f in " + _name + " failed: " + result.second);
}

std::vector<std::string> Netns::inetTables() const {
  std::vector<std::string> names;
  const auto [code, output] = exec({kNft, "-j", "list", "tables", "inet"}, false);
  if (code != 0) return names;
  // Parsing with exceptions disabled turns bad output into a discarded value, which fails
  // is_object and yields an empty list. Items without a "table" member are skipped.
  const auto doc = nlohmann::json::parse(output, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables")) return names;
  for (const auto& item : doc["nftables"]) {
    if (item.contains("table")) names.push_back(item["table"].value("name", ""));
  }
  return names;
}

void Netns::etcFile(const std::string& name, const std::string& text) const {
  std::filesystem::create_directories(etcDir(_name));
  const std::string path = etcDir(_name) + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const ssize_t put = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (put != static_cast<ssize_t>(text.size())) throw std::runtime_error("cannot write " + path);
}

void Netns::within(const std::function<void()>& action) const {
  // The namespace is opened through its handle under /run/netns, which "ip netns add" creates.
  const int fd = ::open(("/run/netns/" + _name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no namespace " + _name);
  bool entered = false;
  // setns changes only the calling thread's namespace, so the action runs on a throwaway thread
  // and the test thread stays where it was. entered is read only after join, so there is no race.
  std::thread thread([&] {
    entered = ::setns(fd, CLONE_NEWNET) == 0;
    if (entered) action();
  });
  thread.join();
  ::close(fd);
  if (!entered) throw std::runtime_error("cannot enter " + _name);
}

// A non-blocking connect puts a single SYN on the wire. It waits at most 200 ms for completion,
// then closes; the outcome is ignored because only the world's counters matter.
void sendTcpSyn(const std::string& address, int port) {
  sockaddr_storage target;
  socklen_t length;
  if (!makeAddress(address, port, target, length)) return;
  const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    ::poll(&wait, 1, 200);
  }
  ::close(fd);
}

// A single datagram, sent without waiting for any answer.
void sendUdp(const std::string& address, int port) {
  sockaddr_storage target;
  socklen_t length;
  if (!makeAddress(address, port, target, length)) return;
  const int fd = ::socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // For port 53 this is shaped like a query for example.com, so that it is DNS to any observer.
  static const unsigned char query[] = {0x12, 0x34, 1,   0,   0,   1, 0,   0,   0,   0, 0, 0, 7, 'e', 'x',
                                        'a',  'm',  'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 1, 0, 1};
  ::sendto(fd, query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&target), length);
  ::close(fd);
}

// A raw socket needs privilege; without it the socket call fails and nothing is sent.
void sendPing(const std::string& address) {
  sockaddr_storage target;
  socklen_t length;
  if (!makeAddress(address, 0, target, length)) return;
  const bool v6 = target.ss_family == AF_INET6;
  const int fd =
      ::socket(target.ss_family, SOCK_RAW | SOCK_CLOEXEC, v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  if (fd < 0) return;
  unsigned char packet[16] = {};
  packet[0] = static_cast<unsigned char>(v6 ? int{ICMP6_ECHO_REQUEST} : int{ICMP_ECHO});
  packet[4] = 0x4b;  // identifier
  packet[7] = 1;     // sequence
  if (!v6) {
    // The kernel fills in the ICMPv6 checksum itself, not the ICMP one.
    const uint16_t sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum & 0xff);
  }
  ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&target), length);
  ::close(fd);
}

// --- LeakWorld --------------------------------------------------------------------------------

namespace {

// An nft counter name and the match expression whose packets it counts.
struct CounterRule {
  const char* name;
  std::string match;
};

// The same list declares the counters and builds the rules, so their names always match. There is
// one entry per kind of probe that probeAll sends.
std::vector<CounterRule> counterRules() {
  using W = LeakWorld;
  const std::string other = std::to_string(W::kOtherPort);
  const std::string server = std::to_string(W::kServerPort);
  return {
      {"tcp4_other", std::string("ip daddr ") + W::kOther4 + " tcp dport " + other},
      {"udp4_other", std::string("ip daddr ") + W::kOther4 + " udp dport " + other},
      {"icmp4_other", std::string("ip daddr ") + W::kOther4 + " icmp type echo-request"},
      {"tcp6_other", std::string("ip6 daddr ") + W::kOther6 + " tcp dport " + other},
      {"udp6_other", std::string("ip6 daddr ") + W::kOther6 + " udp dport " + other},
      {"icmp6_other", std::string("ip6 daddr ") + W::kOther6 + " icmpv6 type echo-request"},
      {"dns_other", std::string("ip daddr ") + W::kOtherResolver + " udp dport 53"},
      {"dns_system", std::string("ip daddr ") + W::kSystemResolver + " udp dport 53"},
      {"tcp4_server", std::string("ip daddr ") + W::kServer4 + " tcp dport " + server},
      {"udp4_server", std::string("ip daddr ") + W::kServer4 + " udp dport " + server},
      {"tcp6_server", std::string("ip6 daddr ") + W::kServer6 + " tcp dport " + server},
      {"udp6_server", std::string("ip6 daddr ") + W::kServer6 + " udp dport " + server},
      {"tcp4_server_other_port", std::string("ip daddr ") + W::kServer4 + " tcp dport " + other},
      {"tcp4_second_server", std::string("ip daddr ") + W::kSecondServer4 + " tcp dport " + server},
  };
}

}  // namespace

// Any failed step leaves _ready false instead of throwing, and callers check readiness before
// using the world.
LeakWorld::LeakWorld() : _client(uniqueName("kc")), _world(uniqueName("kw")) {
  if (!_client.ready() || !_world.ready()) return;
  // One base name serves both ends, with the suffixes "a" and "b". Each end is renamed to eth0
  // inside its namespace.
  const std::string veth = uniqueName("kv");  // both ends are renamed inside their namespaces
  if (runTool({kIp, "link", "add", veth + "a", "netns", _client.name(), "type", "veth", "peer", "name",
               veth + "b", "netns", _world.name()})
          .first != 0)
    return;
  try {
    _client.exec({kIp, "link", "set", veth + "a", "name", "eth0"});
    _world.exec({kIp, "link", "set", veth + "b", "name", "eth0"});
    for (const Netns* ns : {&_client, &_world}) {
      ns->exec({kIp, "link", "set", "lo", "up"});
      ns->exec({kIp, "link", "set", "eth0", "up"});
    }
    _client.exec({kIp, "addr", "add", "192.0.2.2/24", "dev", "eth0"});
    // nodad makes the IPv6 address usable at once, without waiting for duplicate address
    // detection.
    _client.exec({kIp, "-6", "addr", "add", "2001:db8:1::2/64", "dev", "eth0", "nodad"});
    _client.exec({kIp, "route", "add", "default", "via", "192.0.2.1"});
    _client.exec({kIp, "-6", "route", "add", "default", "via", "2001:db8:1::1"});
    _world.exec({kIp, "addr", "add", "192.0.2.1/24", "dev", "eth0"});
    _world.exec({kIp, "-6", "addr", "add", "2001:db8:1::1/64", "dev", "eth0", "nodad"});
    // Each target host sits on the world's loopback as a /32 or /128. The client reaches them
    // through its default route via the world's link address.
    for (const char* host : {kServer4, kSecondServer4, kOther4, kSystemResolver, kOtherResolver})
      _world.exec({kIp, "addr", "add", std::string(host) + "/32", "dev", "lo"});
    for (const char* host : {kServer6, kOther6})
      _world.exec({kIp, "-6", "addr", "add", std::string(host) + "/128", "dev", "lo", "nodad"});

    // The script declares one named counter per rule, then a prerouting chain at raw priority. The
    // chain's policy accepts everything, so the rules only count and never drop.
    std::string script = "table inet count {\n";
    for (const auto& rule : counterRules()) script += std::string("\tcounter ") + rule.name + " { }\n";
    script += "\tchain pre {\n\t\ttype filter hook prerouting priority raw; policy accept;\n";
    for (const auto& rule : counterRules())
      // Only what crossed the link from the client: the world's own traffic (a proxy server
      // reaching a host on its loopback, say) is not the client's.
      script += "\t\tiifname \"eth0\" " + rule.match + " counter name " + rule.name + "\n";
    script += "\t}\n}\n";
    _world.nftScript(script);
    _ready = true;
  } catch (const std::exception&) {
    _ready = false;
  }
}

LeakWorld::~LeakWorld() = default;

// Maps each counter's name to its packet count. A missing table or unparsable output gives an
// empty map.
std::map<std::string, uint64_t> LeakWorld::counters() const {
  std::map<std::string, uint64_t> values;
  const auto [code, output] = _world.exec({kNft, "-j", "list", "counters", "table", "inet", "count"}, false);
  if (code != 0) return values;
  const auto doc = nlohmann::json::parse(output, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables")) return values;
  for (const auto& item : doc["nftables"]) {
    if (!item.contains("counter")) continue;
    values[item["counter"].value("name", "")] = item["counter"].value("packets", uint64_t{0});
  }
  return values;
}

void LeakWorld::resetCounters() const {
  // Called with check on, so a failed reset throws instead of leaving stale counts.
  _world.exec({kNft, "reset", "counters", "table", "inet", "count"});
}

void LeakWorld::probeAll() const {
  // Every probe is sent from inside the client namespace. A probe that cannot be sent adds nothing
  // to any counter.
  _client.within([] {
    for (const char* host : {kOther4, kOther6}) {
      sendTcpSyn(host, kOtherPort);
      sendUdp(host, kOtherPort);
      sendPing(host);
    }
    sendUdp(kOtherResolver, 53);
    sendUdp(kSystemResolver, 53);
    for (const char* host : {kServer4, kServer6}) {
      sendTcpSyn(host, kServerPort);
      sendUdp(host, kServerPort);
    }
    sendTcpSyn(kServer4, kOtherPort);
    sendTcpSyn(kSecondServer4, kServerPort);
  });
}

}  // namespace kelvra::helper::test
