/*
 * Escapes listing text for the two marked-up reports. markdown_text backslash-escapes each
 * character Markdown would read as markup and keeps spaces at either end as &#32;. html_text turns
 * the five HTML-special characters into references. Both show control bytes as \xHH.
 */
#include "markup_text.h"

#include <cctype>
#include <cstring>

#include "console_texts.h"

namespace {

// Bytes below 0x20 and DEL. Bytes from 0x80 up pass through, so UTF-8 such as "café" is kept
// whole.
bool is_control(const unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// A letter or digit: an underscore between two of them never emphasises.
bool is_word(const char c) {
  // Cast to unsigned char: std::isalnum is undefined for the negative values a signed char takes
  // for bytes from 0x80 up.
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// What may follow the colon that opens an emoji code: ":rocket:", ":+1:". A time's "12:31" is
// left alone: no code is two digits.
bool opens_code(const char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '_';
}

}  // namespace

std::string markdown_text(const std::string& text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (is_control(byte)) {
      escaped += formatted("\\\\x%02x", byte);
    } else if (c == ' ' && (i == 0 || i + 1 == text.size())) {
      // Only the first and last character: a table cell drops spaces at its ends, while inner
      // spaces stay as they are.
      escaped += "&#32;";
    } else if (std::strchr("\\`*[]<&|~!#@$", c) != nullptr ||
               (c == '_' &&
                !(i > 0 && is_word(text[i - 1]) && i + 1 < text.size() && is_word(text[i + 1]))) ||
               (c == ':' && i + 1 < text.size() && opens_code(text[i + 1]))) {
      // An underscore is escaped unless both neighbours are letters or digits ("a_b" stays, "_u_"
      // becomes \_u\_). A colon is escaped only when a code could start after it, so "x:rocket:"
      // escapes its first colon and "12:31:16" none.
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string html_text(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        if (is_control(byte)) {
          // One backslash here, since HTML gives a backslash no meaning.
          escaped += formatted("\\x%02x", byte);
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}
