/*
 * Builds the hidden name a new file has beside its target until it is renamed.
 */
#include "replace_file.h"

#include <cinttypes>
#include <cstdio>

std::string temporary_file_name(const std::string& base, const std::uint64_t value) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016" PRIx64 ".tmp", value);
  // At most 1 + 200 + 21 = 222 bytes; base "a" with value 255 gives ".a.00000000000000ff.tmp".
  return "." + base.substr(0, 200) + suffix;
}
