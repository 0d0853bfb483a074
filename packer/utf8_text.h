// Reading text that may be UTF-8: a text shown to a person keeps such characters as it is told
// (see shown_text.h), the rebuild command keeps them as they are and quotes the rest, and
// messages on Windows carry paths as UTF-8 (WTF-8 where a name holds half a surrogate pair alone,
// which Windows allows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the character that begins at byte at of text, in UTF-8 as WTF-8 extends it (a surrogate
// is read like any other code point; callers that want text refuse it). Sets point and returns
// the character's length in bytes, or 0 when the bytes there are no such character: a
// continuation byte, a sequence cut short, a longer form than needed, or beyond U+10FFFF.
std::size_t utf8_character(const std::string& text, std::size_t at, std::uint32_t* point);

// True when point is a control character: U+0000 to U+001F, or U+007F to U+009F.
bool is_control_character(std::uint32_t point);

// True when point is a half of a surrogate pair, which is no character of text on its own.
bool is_surrogate(std::uint32_t point);

// The length in bytes of the printable character that begins at byte at of text: one that
// utf8_character reads and that is neither a control character nor a surrogate. 0 when there is
// none: what a person sees, and what a shell takes as it is between quotes, ends there.
std::size_t printable_character(const std::string& text, std::size_t at);

// True when text is UTF-8 through and through, without surrogates.
bool is_utf8_text(const std::string& text);
