// The kill switch's configuration reader, GuardSpec.parse: whatever the text, it either returns a
// GuardSpec that satisfies its own rules or throws a GuardError beginning "kill switch: ".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "guard_spec.h"

using namespace kelvra::helper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view config(reinterpret_cast<const char*>(data), size);
  try {
    const GuardSpec spec = GuardSpec::parse(config);
    if (spec.host.empty() || spec.port <= 0 || spec.tunAddresses.empty()) abort();
    for (const auto& a : spec.tunAddresses) {
      if (!isAddressWithPrefix(a, true)) abort();
    }
    for (const auto& e : spec.excludes) {
      if (!isAddressWithPrefix(e, false)) abort();
    }
    if (!(spec == GuardSpec(spec))) abort();
  } catch (const GuardError& e) {
    if (std::string(e.what()).rfind("kill switch: ", 0) != 0) abort();
  }
  return 0;
}
