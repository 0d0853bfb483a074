#include "rebuild_command.h"

#include <gtest/gtest.h>

namespace {

// Each argument reaches corvane as the word it was: a shell splits nothing, expands nothing and
// ends no quote early, and what sh cannot write in a line is written for bash.
TEST(RebuildCommand, ShellWordsQuoteOnlyWhatAShellWouldTouch) {
  struct Case {
    std::string text;
    std::string word;
    bool needs_bash;
  };
  const Case cases[] = {
      {"app.bin", "app.bin", false},
      {"assets/logo.raw", "assets/logo.raw", false},
      {"-V", "-V", false},
      {"with space.txt", "'with space.txt'", false},
      {"", "''", false},
      {"it's", "'it'\\''s'", false},
      {"$HOME", "'$HOME'", false},
      {"*.bin", "'*.bin'", false},
      {"~user", "'~user'", false},
      {"a\\b", "'a\\b'", false},
      {"a;b", "'a;b'", false},
      // UTF-8 text stays as it is: the terminal shows it, and the shell passes its bytes on.
      {"donn\xc3\xa9"
       "es",
       "'donn\xc3\xa9"
       "es'",
       false},
      {"\xe2\x82\xac\xf0\x9f\x93\xa6", "'\xe2\x82\xac\xf0\x9f\x93\xa6'", false},
      // Control bytes and bytes that are no UTF-8 text: $'...', where nothing is raw but text.
      {"tab\there", "$'tab\\there'", true},
      {"new\nline\r", "$'new\\nline\\r'", true},
      {"x\x1b]0;pwned\a", "$'x\\x1b]0;pwned\\x07'", true},
      {"\x1b"
       "c",
       "$'\\x1b"
       "c'",
       true},
      {"latin\xe9", "$'latin\\xe9'", true},
      {"it's \\ \x7f", "$'it\\'s \\\\ \\x7f'", true},
      {"caf\xc3\xa9\x01", "$'caf\xc3\xa9\\x01'", true},
      {"\xc2\x9b"
       "2J",
       "$'\\xc2\\x9b2J'", true},                     // U+009B, a terminal's one-byte CSI
      {"\xed\xa0\x80", "$'\\xed\\xa0\\x80'", true},  // a surrogate
      {"\xc0\xaf", "$'\\xc0\\xaf'", true},           // "/" in a longer form than UTF-8 allows
      {"\xe2\x82", "$'\\xe2\\x82'", true},           // cut short
  };
  for (const Case& c : cases) {
    const RebuildCommand command = rebuild_command({c.text}, false, 0, INTERPRETER_POSIX_SHELL);
    EXPECT_EQ("corvane " + c.word, command.line) << c.text;
    EXPECT_EQ(c.needs_bash ? REBUILD_BASH : REBUILD_SH, command.shell) << c.text;
  }
}

// Each argument reaches corvane as CommandLineToArgvW reads it back, and cmd.exe neither acts on
// it nor expands a variable in it.
TEST(RebuildCommand, CmdWordsEscapeWhatCmdAndTheArgumentParserWouldTouch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string words;
  };
  const Case cases[] = {
      {{"app.bin", "assets"}, " app.bin assets"},
      {{"my assets", ""}, " \"my assets\" \"\""},
      {{"a&b", "^x", "(y)", "<z>|w"}, " a^&b ^^x ^(y^) ^<z^>^|w"},
      // Inside quotes cmd.exe takes every character as it is.
      {{"a b&c^"}, " \"a b&c^\""},
      // A % stands before a quote: no variable's name begins with one.
      {{"50%", "%PATH%"}, " 50%\"\" %\"\"PATH%\"\""},
      {{"a b%c"}, " \"a b\"%\"c\""},
      {{"b\\%", "a b\\%"}, " b\\%\"\" \"a b\\\\\"%\"\""},
      // A quote in an argument switches cmd.exe's quoting too, up to the next argument.
      {{"x\"&y", "a&b"}, " \"x\\\"^&y\" a&b"},
      {{"say \"hi\"", "a&b"}, " \"say \\\"hi\\\"\" a^&b"},
      {{"a\\\"b"}, " \"a\\\\\\\"b\""},
      {{"dir\\", "my dir\\"}, " dir\\ \"my dir\\\\\""},
      {{"\xc5\x8d"
        "assets"},
       " \xc5\x8d"
       "assets"},
  };
  for (const Case& c : cases) {
    const RebuildCommand command = rebuild_command(c.arguments, false, 0, INTERPRETER_CMD);
    EXPECT_EQ("corvane" + c.words, command.line);
    EXPECT_EQ("", command.refusal) << c.words;
  }
  // No line of cmd.exe holds a line break, and a surrogate alone is no text to type.
  const std::string refused[] = {"a\nb", "tab\there", "\x7f", "\xc2\x85", "\xed\xa0\x80"};
  for (const std::string& argument : refused) {
    const RebuildCommand command = rebuild_command({"a.txt", argument}, false, 0, INTERPRETER_CMD);
    EXPECT_EQ("", command.line) << argument;
    EXPECT_NE("", command.refusal) << argument;
  }
}

TEST(RebuildCommand, SeedsTheKeysOnlyForFirmwareInTheWayOfEachInterpreter) {
  struct Case {
    std::vector<std::string> arguments;
    bool seeded;
    CommandInterpreter interpreter;
    RebuildShell shell;
    std::string line;
  };
  const Case cases[] = {
      {{"app.bin", "my assets"},
       true,
       INTERPRETER_POSIX_SHELL,
       REBUILD_SH,
       "SOURCE_DATE_EPOCH=1700000000 corvane app.bin 'my assets'"},
      {{"a.txt"}, false, INTERPRETER_POSIX_SHELL, REBUILD_SH, "corvane a.txt"},
      {{"app.bin", "\x1b]0;x\a"},
       true,
       INTERPRETER_POSIX_SHELL,
       REBUILD_BASH,
       "SOURCE_DATE_EPOCH=1700000000 corvane app.bin $'\\x1b]0;x\\x07'"},
      // No space before &&: it would end up in the variable's value.
      {{"app.bin", "my assets"},
       true,
       INTERPRETER_CMD,
       REBUILD_CMD,
       "set SOURCE_DATE_EPOCH=1700000000&& corvane app.bin \"my assets\""},
      {{"a&b.txt"}, false, INTERPRETER_CMD, REBUILD_CMD, "corvane a^&b.txt"},
  };
  for (const Case& c : cases) {
    const RebuildCommand command =
        rebuild_command(c.arguments, c.seeded, 1700000000, c.interpreter);
    EXPECT_EQ(c.line, command.line);
    EXPECT_EQ(c.shell, command.shell) << c.line;
    EXPECT_EQ("", command.refusal) << c.line;
  }
  const RebuildCommand refused = rebuild_command({"app.bin", "a\nb"}, true, 0, INTERPRETER_CMD);
  EXPECT_EQ("", refused.line);
  EXPECT_EQ("an argument holds a control character, which cmd.exe cannot take as typed",
            refused.refusal);
}

}  // namespace
