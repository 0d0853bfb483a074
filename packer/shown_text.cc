#include "shown_text.h"

#include <cstdio>

namespace {

// Shows the printable ASCII bytes as they are, the others as \xHH, and a backslash doubled
// when doubled_backslash.
std::string escaped(const char* const bytes, const std::size_t length,
                    const bool doubled_backslash) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\' && doubled_backslash) {
      text += "\\\\";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text += static_cast<char>(byte);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text;
}

}  // namespace

std::string escape_bytes(const char* const bytes, const std::size_t length) {
  return escaped(bytes, length, true);
}

std::string shown_text(const std::string& text) {
  return escaped(text.data(), text.size(), false);
}
