/*
 * Checks a client's configuration against the allowlist, then either throws errorText for the
 * refused member or returns text rebuilt from the checked tree.
 */
#include "config_check.h"

#include <stdexcept>

#include "core/vpn/core_config_allowlist.h"

namespace kelvra::helper {

std::string ConfigCheck::canonicalText(std::string_view config) {
  auto verdict = CoreConfigAllowlist::check(config);
  if (verdict.refused) throw std::runtime_error(errorText(*verdict.refused));
  return CoreConfigAllowlist::canonicalText(verdict.tree);
}

}  // namespace kelvra::helper
