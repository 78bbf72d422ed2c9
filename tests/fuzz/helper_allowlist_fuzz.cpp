// The check that stands between a client's configuration and the root core: the strict reader,
// the allowlist and the canonical text. Whatever the bytes, the check never throws; a refusal
// names something; an accepted text's canonical form is accepted again and is its own canonical
// form (so the core reads exactly the tree that was checked), and the kill switch's reader copes
// with it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config_check.h"
#include "core/vpn/core_config_allowlist.h"
#include "guard_spec.h"

using namespace kelvra;
using namespace kelvra::helper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto verdict = CoreConfigAllowlist::check(text);
  if (verdict.refused) {
    if (verdict.refused->empty() || !verdict.tree.is_null()) abort();
    return 0;
  }
  if (CoreConfigAllowlist::refusedMember(verdict.tree)) abort();
  const std::string canonical = CoreConfigAllowlist::canonicalText(verdict.tree);
  const auto again = CoreConfigAllowlist::check(canonical);
  if (again.refused || again.tree != verdict.tree) abort();
  if (CoreConfigAllowlist::canonicalText(again.tree) != canonical) abort();
  if (ConfigCheck::canonicalText(text) != canonical) abort();
  try {
    (void)GuardSpec::parse(canonical);
  } catch (const GuardError& e) {
    if (std::string(e.what()).rfind("kill switch: ", 0) != 0) abort();
  }
  return 0;
}
