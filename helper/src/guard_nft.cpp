#include "guard_nft.h"

#include <sstream>

#include "guard.h"
#include "util.h"

namespace kelvra::helper {

std::pair<int, std::string> NftGuard::nft(const std::vector<std::string>& arguments) {
  return run(_settings.nftPath, arguments);
}

std::string NftGuard::byHand() const {
  return "sudo nft delete table inet " + _settings.nftTable;
}

std::string NftGuard::raiseScript(const std::string& script, const std::string& table) {
  // Whole lines only: the comment at the top names the delete command too.
  const std::string replace = "\ntable inet " + table + "\ndelete table inet " + table + "\n";
  const auto at = script.find(replace);
  if (at == std::string::npos) return script;
  return script.substr(0, at) + "\ncreate table inet " + table + "\n" + script.substr(at + replace.size());
}

void NftGuard::load(const std::string& path, bool wasUp) {
  // One file, one transaction: either the whole new table is in force or the old one still is.
  auto loadFile = [&] {
    const auto [code, output] = nft({"-f", path});
    if (code == 0) return std::optional<std::string>();
    return std::optional<std::string>("nft -f " + path + " failed (code " + std::to_string(code) +
                                      "): " + Guard::oneLine(output));
  };
  if (!wasUp) {
    // A raise normally finds no table, and a script that deletes nothing commits without waiting
    // for the kernel to retire old rules (an RCU grace period, the bulk of a replace). "create"
    // refuses an existing table rather than merging into it; only then is it replaced.
    if (const auto script = readFile(path)) {
      auto write = [&](const std::string& text) {
        try {
          writeFileAtomically(path, text, 0600);
        } catch (const std::exception& e) {
          throw GuardError("cannot write " + path + ": " + e.what());
        }
      };
      write(raiseScript(*script, _settings.nftTable));
      const auto failed = loadFile();
      // The file keeps the replacing script, which is what reloading it by hand needs.
      write(*script);
      if (!failed) return;
      if (loaded() != true) throw GuardError(*failed);
    }
  }
  if (const auto failed = loadFile()) throw GuardError(*failed);
}

void NftGuard::unload() {
  const auto [code, output] = nft({"delete", "table", "inet", _settings.nftTable});
  if (code != 0) {
    log("kill switch: nft delete table failed (code " + std::to_string(code) + "), run by hand: " + byHand());
  } else {
    log("kill switch removed");
  }
}

std::optional<bool> NftGuard::loaded() {
  // "list tables" succeeds whether or not our table exists, so a failure here means nft could not
  // ask the kernel at all, which is not the same as "not loaded".
  const auto [code, output] = nft({"list", "tables", "inet"});
  if (code != 0) return std::nullopt;
  std::istringstream lines(output);
  const std::string wanted = "table inet " + _settings.nftTable;
  for (std::string line; std::getline(lines, line);) {
    if (trim(line) == wanted) return true;
  }
  return false;
}

void NftGuard::clearLeftover() {
  if (loaded() != true) return;
  const auto [code, output] = nft({"delete", "table", "inet", _settings.nftTable});
  if (code != 0) {
    log("kill switch rules left over from a previous run and could not be removed: " + byHand());
  } else {
    log("kill switch rules left over from a previous run, removed");
  }
}

std::string NftGuard::rules(const GuardSpec& spec, const std::vector<std::string>& server,
                            const std::vector<std::string>& dns, const std::string& table) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  auto rule = [&](const std::string& text) { line("\t\t" + text); };
  auto listRule = [&](const std::vector<std::string>& entries, bool v6, const std::string& before,
                      const std::string& after) {
    const std::string joined = joinFamily(entries, v6);
    if (!joined.empty()) rule(before + joined + after);
  };
  const std::string port = std::to_string(spec.port);
  const std::string name = "inet " + table;

  line("# Kelvra VPN kill switch, written by vpnkelvra-helper into nftables table " + name + ".");
  line("# Stands while the tunnel is up and after the core dies; removed on disconnect.");
  line("# Remove by hand:  sudo nft delete table " + name);
  // Declaring the table first makes the delete valid when it does not exist yet; the three
  // statements are one transaction, so a table in force is replaced without a gap.
  line("table " + name);
  line("delete table " + name);
  line("table " + name + " {");
  line("\tchain output {");
  rule("type filter hook output priority filter; policy drop;");
  rule("oifname \"lo\" accept");
  listRule(spec.tunAddresses, false, "ip saddr { ", " } accept");
  listRule(spec.tunAddresses, true, "ip6 saddr { ", " } accept");
  listRule(spec.excludes, false, "ip daddr { ", " } accept");
  listRule(spec.excludes, true, "ip6 daddr { ", " } accept");
  rule("ip daddr { 224.0.0.0/24, 255.255.255.255 } accept");
  rule("ip6 daddr ff02::/16 accept");
  // Neighbour discovery is IPv6's ARP (which this table does not see): without it the link to the
  // gateway, and so to the server, fails once the neighbour cache expires. Hop limit 255 keeps it
  // on the link.
  rule("icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } ip6 hoplimit 255 accept");
  listRule(server, false, "ip daddr { ", " } meta l4proto { tcp, udp } th dport " + port + " accept");
  listRule(server, true, "ip6 daddr { ", " } meta l4proto { tcp, udp } th dport " + port + " accept");
  listRule(dns, false, "ip daddr { ", " } meta l4proto { tcp, udp } th dport 53 accept");
  listRule(dns, true, "ip6 daddr { ", " } meta l4proto { tcp, udp } th dport 53 accept");
  line("\t}");
  line("}");
  return out;
}

}  // namespace kelvra::helper
