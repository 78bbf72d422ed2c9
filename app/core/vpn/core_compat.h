#pragma once

#include "core/vpn/parsed_key.h"

// What the pinned sing-box release understands of an outbound, applied to every parsed key.
// Share links come from many client programs, and each knows values that the core does not:
// an outbound the core would refuse at start-up is refused here already, with a clear message,
// and a value that only names the same thing differently (a fingerprint's spelling, a flow's
// variant) is mapped to the core's own name, with a warning when the connection then differs
// from what the link asked for.
namespace CoreCompat {

// Adjusts `key.outbound` (and `key.warnings`) in place; throws KeyFormatError when the core
// could not run the outbound at all.
void fit(ParsedKey& key);

}  // namespace CoreCompat
