#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
