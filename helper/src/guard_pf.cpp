/*
 * Puts the kill switch into its own pf anchor with pfctl and holds a pf enable reference while the
 * rules stand. `load` takes the reference, loads the anchor file, then checks that the main
 * ruleset still reaches the anchor. `unload` flushes the anchor and gives the reference back.
 * `clearLeftover` flushes only when the anchor still lists rules. `takeReference` and
 * `releaseReference` share `_token` and `_enabledWithoutReference`, which decide whether a later
 * `-X` runs at all.
 */
#include "guard_pf.h"

#include "guard.h"
#include "util.h"

namespace kelvra::helper {

std::pair<int, std::string> PfGuard::pfctl(const std::vector<std::string>& arguments) {
  return run(_settings.pfctlPath, arguments);
}

void PfGuard::load(const std::string& path, bool wasUp) {
  // Taken before loading so pf is on when the rules land; a second load while up takes no new
  // reference, because `takeReference` returns at once when a token is held.
  takeReference();

  const auto [loadCode, loadOutput] = pfctl({"-a", _settings.anchorName, "-f", path});
  if (loadCode != 0) {
    // When the guard was up, the reference still belongs to the rules in force, so only a fresh
    // raise gives it back.
    if (!wasUp) releaseReference();
    throw GuardError("pfctl -f " + path + " failed (code " + std::to_string(loadCode) +
                     "): " + Guard::oneLine(loadOutput));
  }

  // Rules in a sub-anchor are only evaluated when the main ruleset still holds the anchor point;
  // a hand-edited pf.conf can lose it, and then the guard would silently guard nothing.
  const auto [mainCode, mainOutput] = pfctl({"-s", "rules"});
  // If `pfctl -s rules` itself fails, the check is skipped and the load counts as done.
  if (mainCode == 0 && mainOutput.find("anchor \"com.apple/*\"") == std::string::npos) {
    // The new rules have already replaced any old ones in the anchor, so flushing leaves none,
    // hence GuardDroppedError even when `wasUp`.
    pfctl(_settings.anchorFlush);
    if (!wasUp) releaseReference();
    throw GuardDroppedError(
        "the main pf ruleset has no \"com.apple/*\" anchor point, the guard would not be evaluated "
        "(restore it: sudo pfctl -f /etc/pf.conf)");
  }
}

void PfGuard::unload() {
  const auto [code, output] = pfctl(_settings.anchorFlush);
  if (code != 0) {
    log("kill switch: pfctl -F failed (code " + std::to_string(code) + "), run by hand: sudo pfctl -a " +
        _settings.anchorName + " -F rules");
  } else {
    log("kill switch removed");
  }
  // Released after the flush, so pf stays enabled until our rules are gone.
  releaseReference();
  // Cleared so the next raise asks pf's status afresh.
  _enabledWithoutReference = false;
}

void PfGuard::clearLeftover() {
  const auto [code, output] = pfctl({"-a", _settings.anchorName, "-s", "rules"});
  if (code != 0) return;
  // A failed listing or an empty anchor both mean nothing to clear; no reference is touched here.
  if (trim(output).empty()) return;
  const auto [flushCode, flushOutput] = pfctl(_settings.anchorFlush);
  if (flushCode != 0) {
    log("kill switch rules left over from a previous run and could not be removed: sudo pfctl -a " +
        _settings.anchorName + " -F rules");
  } else {
    log("kill switch rules left over from a previous run, removed");
  }
}

void PfGuard::takeReference() {
  if (_token || _enabledWithoutReference) return;
  const auto [infoCode, info] = pfctl({"-s", "info"});
  if (infoCode == 0 && info.find("Status: Enabled") != std::string::npos) {
    const auto [refCode, references] = pfctl({"-s", "References"});
    // Enabled with no references at all means someone ran plain `pfctl -e`.
    if (refCode == 0 && trim(references).empty()) {
      // Someone enabled pf with "pfctl -e"; taking a reference now would let our "-X" switch it
      // off underneath them later, so we leave pf as it is.
      _enabledWithoutReference = true;
      log("pf is enabled without references (pfctl -e), leaving it as is");
      return;
    }
  }
  const auto [code, output] = pfctl({"-E"});
  if (code != 0)
    throw GuardError("pfctl -E failed (code " + std::to_string(code) + "): " + Guard::oneLine(output));
  _token = Guard::token(output);
  // Without a token, `releaseReference` later does nothing.
  if (!_token) log("pfctl -E gave no token, pf will stay enabled after the guard is removed");
}

void PfGuard::releaseReference() {
  if (!_token) return;
  const std::string held = *_token;
  // Reset before `-X`, so a failing `-X` is only logged and never retried with the same token.
  _token.reset();
  const auto [code, output] = pfctl({"-X", held});
  if (code != 0) {
    log("pfctl -X " + held + " failed (code " + std::to_string(code) + "): " + Guard::oneLine(output));
  }
}

std::string PfGuard::rules(const GuardSpec& spec, const std::vector<std::string>& server,
                           const std::vector<std::string>& dns, const std::string& anchorName) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  auto listLine = [&](const std::vector<std::string>& entries, bool v6, const std::string& before,
                      const std::string& after) {
    const std::string joined = joinFamily(entries, v6);
    if (!joined.empty()) line(before + joined + after);
  };
  const std::string port = std::to_string(spec.port);

  line("# Kelvra VPN kill switch, written by vpnkelvra-helper into pf anchor " + anchorName + ".");
  line("# Stands while the tunnel is up and after the core dies; removed on disconnect.");
  line("# Remove by hand:  sudo pfctl -a " + anchorName + " -F rules");
  // Every rule is `quick`, so the first match decides; the passes must come before the final
  // block. Example: UDP to a name server on port 53 passes on the DNS line, while port 443 to that
  // address falls through to the block.
  line("pass out quick on lo0 all");
  listLine(spec.tunAddresses, false, "pass out quick inet from { ", " } to any keep state");
  listLine(spec.tunAddresses, true, "pass out quick inet6 from { ", " } to any keep state");
  listLine(spec.excludes, false, "pass out quick inet to { ", " } keep state");
  listLine(spec.excludes, true, "pass out quick inet6 to { ", " } keep state");
  line("pass out quick inet to { 224.0.0.0/24, 255.255.255.255 }");
  line("pass out quick inet6 to ff02::/16");
  listLine(server, false, "pass out quick inet proto { tcp, udp } to { ", " } port " + port + " keep state");
  listLine(server, true, "pass out quick inet6 proto { tcp, udp } to { ", " } port " + port + " keep state");
  listLine(dns, false, "pass out quick inet proto { tcp, udp } to { ", " } port 53 keep state");
  listLine(dns, true, "pass out quick inet6 proto { tcp, udp } to { ", " } port 53 keep state");
  line("block drop out quick all");
  return out;
}

}  // namespace kelvra::helper
