#include "shown_text.h"

#include <cstdio>

#include "platform.h"

namespace {

// Which bytes a destination shows as they are, besides printable ASCII.
struct Escaping {
  bool doubled_backslash;  // a backslash is written \\, so the text can be read back
  bool ascii_only;         // every byte over 0x7E is escaped
  bool utf8_controls;      // over 0x7E, only the two bytes of U+0080 to U+009F are escaped
};

constexpr Escaping READ_BACK = {true, true, false};
constexpr Escaping PLAIN_ASCII = {false, true, false};

// True when bytes[i] begins the UTF-8 form of U+0080 to U+009F (C2 80 to C2 9F).
bool is_utf8_control(const char* const bytes, const std::size_t length, const std::size_t i) {
  return static_cast<unsigned char>(bytes[i]) == 0xC2 && i + 1 < length &&
         static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
}

void append_escaped(std::string* const text, const unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  *text += escape;
}

std::string escaped(const char* const bytes, const std::size_t length, const Escaping& escaping) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\' && escaping.doubled_backslash) {
      text += "\\\\";
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text += static_cast<char>(byte);
    } else if (byte > 0x7F && !escaping.ascii_only) {
      if (escaping.utf8_controls && is_utf8_control(bytes, length, i)) {
        append_escaped(&text, byte);
        append_escaped(&text, static_cast<unsigned char>(bytes[++i]));
      } else {
        text += static_cast<char>(byte);
      }
    } else {
      append_escaped(&text, byte);
    }
  }
  return text;
}

}  // namespace

std::string escape_bytes(const char* const bytes, const std::size_t length) {
  return escaped(bytes, length, READ_BACK);
}

std::string shown_text(const std::string& text) {
  return escaped(text.data(), text.size(), PLAIN_ASCII);
}

std::string shown_name(const std::string& name) {
  // Terminals that read UTF-8 act on U+0080 to U+009F as on ESC sequences (xterm takes U+009B
  // for CSI). A lone byte 0x80 to 0x9F is none: a UTF-8 terminal shows it as a wrong byte, and
  // in the Windows code pages it is a letter or a sign (1252's euro sign) or part of a character
  // (932), which every ordinary name of that script must keep.
  return escaped(name.data(), name.size(), {false, false, narrow_names_are_utf8()});
}
