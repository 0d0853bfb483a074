/*
 * Decodes one UTF-8 sequence, checking its lead byte, its continuation bytes, the room left, the
 * shortest form and the U+10FFFF ceiling. printable_character and is_utf8_text build on it: the
 * first also turns away controls and surrogates, and the second walks a whole text.
 */
#include "utf8_text.h"

std::size_t utf8_character(const std::string& text, const std::size_t at,
                           std::uint32_t* const point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t smallest = 0;  // below this, a shorter form would have said it
  if (lead < 0x80) {
    *point = lead;
    return 1;
  } else if (lead >= 0xC0 && lead < 0xE0) {
    length = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a cut sequence returns 0 within the text.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Six bits per continuation byte: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    value = value << 6 | (next & 0x3Fu);
  }
  // C0 AF decodes to 0x2F, below 0x80, so the overlong form is refused; F4 90 80 80 gives
  // 0x110000, over the ceiling.
  if (value < smallest || value > 0x10FFFF) return 0;
  *point = value;
  return length;
}

bool is_control_character(const std::uint32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

bool is_surrogate(const std::uint32_t point) {
  return point >= 0xD800 && point <= 0xDFFF;
}

std::size_t printable_character(const std::string& text, const std::size_t at) {
  std::uint32_t point = 0;
  const std::size_t length = utf8_character(text, at, &point);
  return length > 0 && !is_control_character(point) && !is_surrogate(point) ? length : 0;
}

bool is_utf8_text(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t point = 0;
    const std::size_t length = utf8_character(text, at, &point);
    if (length == 0 || is_surrogate(point)) return false;
    at += length;
  }
  return true;
}
