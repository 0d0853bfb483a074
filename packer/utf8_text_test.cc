/*
 * Checks utf8_character on single sequences read from offset 0: the surrogates it accepts, and the
 * overlong, cut, stray and out-of-range bytes it refuses. Then it checks is_utf8_text on whole
 * texts and the boundaries of is_control_character.
 */
#include "utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, ReadsEachCharacterInItsShortestFormOnly) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: no character begins there
    std::uint32_t point;
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {"\x7f", 1, 0x7F},
      {"\xc3\xa9", 2, 0xE9},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xf0\x9f\x93\xa6", 4, 0x1F4E6},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"\xed\xa0\x80", 3, 0xD800},  // a surrogate, as WTF-8 writes it
      {"\xc3", 0, 0},               // cut short
      {"\xe2\x82", 0, 0},
      {"\xa9", 0, 0},              // a continuation byte
      {"\xc3\x41", 0, 0},          // the next byte continues nothing
      {"\xc0\xaf", 0, 0},          // "/" in two bytes
      {"\xe0\x80\xaf", 0, 0},      // and in three
      {"\xf0\x82\x82\xac", 0, 0},  // U+20AC in four
      {"\xf4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t point = 0;
    EXPECT_EQ(c.length, utf8_character(c.bytes, 0, &point)) << c.bytes;
    // A point is compared only when a character was read; otherwise it is not set.
    if (c.length > 0) {
      EXPECT_EQ(c.point, point) << c.bytes;
    }
  }
}

TEST(Utf8Text, TextHasNoSurrogateAndNoStrayByte) {
  EXPECT_TRUE(is_utf8_text(""));
  // ESC is accepted: is_utf8_text asks only for well-formed text without surrogates, not for
  // printable text.
  EXPECT_TRUE(
      is_utf8_text("donn\xc3\xa9"
                   "es \x1b"));
  // E9 opens a three-byte sequence that the text ends before completing.
  EXPECT_FALSE(is_utf8_text("latin\xe9"));
  EXPECT_FALSE(is_utf8_text("\xed\xa0\x80"));
  EXPECT_FALSE(is_utf8_text("ok\xc3"));
}

TEST(Utf8Text, ControlCharactersAreC0DeleteAndC1) {
  for (const std::uint32_t point : {0x00u, 0x1Bu, 0x1Fu, 0x7Fu, 0x80u, 0x9Bu, 0x9Fu}) {
    EXPECT_TRUE(is_control_character(point)) << point;
  }
  // Each value sits just outside a range: 0x20 above C0, 0x7E below DELETE, 0xA0 above C1.
  for (const std::uint32_t point : {0x20u, 0x7Eu, 0xA0u, 0xE9u, 0x2028u}) {
    EXPECT_FALSE(is_control_character(point)) << point;
  }
}

}  // namespace
