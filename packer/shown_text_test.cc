#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

TEST(ShownText, ReadBackLeavesOnlyPrintableAsciiAndCanBeReadBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"with space", "with space"},
      {"quote\"s", "quote\"s"},
      {"back\\slash", "back\\\\slash"},
      {std::string("\x1b[31m\n\t\x7f", 8), "\\x1b[31m\\x0a\\x09\\x7f"},
      {"caf\xc3\xa9\xff", "caf\\xc3\\xa9\\xff"},
      {std::string("\0", 1), "\\x00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, shown_text(c.bytes, Shown::READ_BACK));
}

// A path keeps its separators on every platform; only what could disturb a terminal is escaped.
TEST(ShownText, EscapesWhatCouldDisturbATerminalButNotTheSeparators) {
  EXPECT_EQ("assets\\logo.raw", shown_text("assets\\logo.raw"));
  EXPECT_EQ("d/a.txt", shown_text("d/a.txt"));
  EXPECT_EQ("\\x1b]0;x\\x07\\x0a\\xe9\\x7f", shown_text("\x1b]0;x\a\n\xe9\x7f"));
}

// corvane's texts: control bytes are escaped, and nothing else, so that every ordinary name, in
// any script, shows exactly as it is.
TEST(ShownName, EscapesControlBytesOnly) {
  // U+009B, which a terminal reading UTF-8 takes for CSI, where names are UTF-8; in a code page
  // such as 1252 its bytes are two letters.
  const std::string c1 = narrow_names_are_utf8() ? "x\\xc2\\x9b2J"
                                                 : "x\xc2\x9b"
                                                   "2J";
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"assets\\logo.raw", "assets\\logo.raw"},
      {"d/a b.txt", "d/a b.txt"},
      {"x\x1b]0;pwned\a", "x\\x1b]0;pwned\\x07"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("n\0\t\r\n\x7f", 6), "n\\x00\\x09\\x0d\\x0a\\x7f"},
      {"donn\xc3\xa9"
       "es",
       "donn\xc3\xa9"
       "es"},
      {"\xe5\x9b\xbe.raw", "\xe5\x9b\xbe.raw"},
      {"x\xc2\x9b"
       "2J",
       c1},
      // Bytes 0x80 to 0x9F alone: 1252's euro sign and dagger, part of a character in 932.
      {"\x80\x86\x88\x9f", "\x80\x86\x88\x9f"},
      {"\xc2", "\xc2"},
      {"\xc2\xa0\xff", "\xc2\xa0\xff"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, shown_name(c.name)) << c.shown;
}

// On Windows a path is shown as the characters typed: only what could disturb a terminal, or is
// no character at all, is escaped.
TEST(ShownText, CharactersKeepsEveryPrintableCharacterAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"assets\\logo.raw", "assets\\logo.raw"},
      {"\xc5\x8dut.img", "\xc5\x8dut.img"},
      {"donn\xc3\xa9"
       "es \xf0\x9f\x93\xa6",
       "donn\xc3\xa9"
       "es \xf0\x9f\x93\xa6"},
      {"x\x1b]0;pwned\a\x7f", "x\\x1b]0;pwned\\x07\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},                  // U+009B, a terminal's one-byte CSI
      {"a\xed\xa0\x80", "a\\ud800"},  // half a surrogate pair, as WTF-8 carries it
      {"\xff\xc3", "\\xff\\xc3"},     // bytes that begin no character
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, shown_text(c.text, Shown::CHARACTERS)) << c.text;
}

// One text that holds a little of everything, as each kind of text shows it: what differs
// between them is only what each keeps.
TEST(ShownText, EachKindKeepsOnlyWhatItSays) {
  const std::string text =
      "a\\b \x1b\xc3\xa9\xc2\x9b\xff";  // a\b, ESC, U+00E9, U+009B, a byte of no character
  const std::string c1 = narrow_names_are_utf8() ? "\\xc2\\x9b" : "\xc2\x9b";
  struct Case {
    Shown shown;
    std::string text;
  };
  const Case cases[] = {
      {Shown::ASCII, "a\\b \\x1b\\xc3\\xa9\\xc2\\x9b\\xff"},
      {Shown::READ_BACK, "a\\\\b \\x1b\\xc3\\xa9\\xc2\\x9b\\xff"},
      {Shown::CONSOLE_BYTES, "a\\b \\x1b\xc3\xa9" + c1 + "\xff"},
      {Shown::CHARACTERS, "a\\b \\x1b\xc3\xa9\\u009b\\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, shown_text(text, c.shown)) << static_cast<int>(c.shown);
  }
  EXPECT_EQ(shown_text(text, Shown::ASCII), shown_text(text)) << "ASCII unless told otherwise";
}

}  // namespace
