#include "rebuild_command.h"

#include <gtest/gtest.h>

namespace {

// Each argument reaches corvane as the word it was: a shell splits nothing, expands nothing and
// ends no quote early.
TEST(RebuildCommand, QuotesOnlyWhatAShellWouldTouch) {
  struct Case {
    const char* text;
    const char* word;
  };
  const Case cases[] = {
      {"app.bin", "app.bin"},
      {"assets/logo.raw", "assets/logo.raw"},
      {"-V", "-V"},
      {"with space.txt", "'with space.txt'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"*.bin", "'*.bin'"},
      {"~user", "'~user'"},
      {"a\\b", "'a\\b'"},
      {"a;b", "'a;b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.word, shell_word(c.text)) << c.text;
}

TEST(RebuildCommand, SeedsTheKeysOnlyForFirmware) {
  const std::vector<NativeString> arguments = {native_name("app.bin"), native_name("my assets"),
                                               native_name("\x1b]0;x\a")};
  bool exact = false;
  EXPECT_EQ("SOURCE_DATE_EPOCH=1700000000 corvane app.bin 'my assets' '\\x1b]0;x\\x07'",
            rebuild_command(arguments, true, 1700000000, &exact));
  EXPECT_TRUE(exact);
  EXPECT_EQ("SOURCE_DATE_EPOCH=0 corvane app.bin",
            rebuild_command({native_name("app.bin")}, true, 0, &exact));
  EXPECT_EQ("corvane a.txt", rebuild_command({native_name("a.txt")}, false, 0, &exact));
#ifdef _WIN32
  // The code page (1252) cannot show U+014D: its best fit stands in for it, and that is said.
  EXPECT_EQ("corvane oassets", rebuild_command({L"\u014dassets"}, false, 0, &exact));
  EXPECT_FALSE(exact);
#endif
}

}  // namespace
