#include "shown_text.h"

#include <cstdint>
#include <cstdio>

#include "text_output.h"
#include "utf8_text.h"

namespace {

void append_byte(std::string* const text, const unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  *text += escape;
}

// What stands for the bytes over 0x7F of text from at on, the character that begins there for
// what shown keeps as characters; returns how many bytes it stands for.
std::size_t append_beyond_ascii(const std::string& text, const std::size_t at, const Shown shown,
                                std::string* const out) {
  std::uint32_t point = 0;
  const std::size_t length = utf8_character(text, at, &point);
  switch (shown) {
    case Shown::ASCII:
    case Shown::READ_BACK:
      break;
    case Shown::CONSOLE_BYTES:
      // Terminals that read UTF-8 act on U+0080 to U+009F as on ESC sequences (xterm takes
      // U+009B for CSI). A lone byte 0x80 to 0x9F is none: a UTF-8 terminal shows it as a wrong
      // byte, and in the Windows code pages it is a letter or a sign (1252's euro sign) or part
      // of a character (932), which every ordinary name of that script must keep.
      if (length == 2 && is_control_character(point) && narrow_names_are_utf8()) {
        append_byte(out, static_cast<unsigned char>(text[at]));
        append_byte(out, static_cast<unsigned char>(text[at + 1]));
        return 2;
      }
      *out += text[at];
      return 1;
    case Shown::CHARACTERS: {
      const std::size_t printable = printable_character(text, at);
      if (printable > 0) {
        out->append(text, at, printable);
        return printable;
      }
      if (length == 0) break;
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
      *out += escape;
      return length;
    }
  }
  append_byte(out, static_cast<unsigned char>(text[at]));
  return 1;
}

}  // namespace

std::string shown_text(const std::string& text, const Shown shown) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte > 0x7F) {
      at += append_beyond_ascii(text, at, shown, &out);
      continue;
    }
    if (byte == '\\' && shown == Shown::READ_BACK) {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      append_byte(&out, byte);
    }
    ++at;
  }
  return out;
}

std::string shown_name(const std::string& name) {
  return shown_text(name, Shown::CONSOLE_BYTES);
}

std::string shown_path(const NativeString& path) {
  const std::string text = lossless_bytes(path);
  switch (message_text()) {
    case MESSAGE_BYTES:
      return shown_text(text, Shown::ASCII);
    case MESSAGE_UTF8:
      return shown_text(text, Shown::CHARACTERS);
  }
  return shown_text(text, Shown::ASCII);
}
