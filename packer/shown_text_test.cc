#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

TEST(EscapeBytes, LeavesOnlyPrintableAsciiAndCanBeReadBack) {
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
  for (const Case& c : cases) EXPECT_EQ(c.text, escape_bytes(c.bytes.data(), c.bytes.size()));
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

}  // namespace
