// End-to-end runs of the command corvane-inspect --against prints to make a package again: the
// line is run as it is printed, by the interpreter it is written for (bash and sh on POSIX, Wine's
// cmd.exe on Windows), from a directory whose names a shell or cmd.exe would otherwise take apart,
// and it must make the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "console.h"
#include "corvane_texts.h"
#include "inspect_e2e.h"
#include "rebuild_command.h"
#include "scratch.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string APP = varied_bytes(4096, 41);

// Every argument names a file, or, ending in "/", a directory holding c.txt; each is UTF-8 on
// Windows, bytes on POSIX.
struct Case {
  const char* title;
  std::vector<std::string> arguments;
  std::string command;  // the line printed for them
  const char* shell;    // the interpreter it is written for, as the JSON document names it
};

#ifdef _WIN32
const Case CASES[] = {
    {"cmd.exe's own characters, a variable's name and a name beyond the code page",
     {"app.bin", "my assets/", "a&b.txt", "x^y.txt", "(1).txt", "50%.txt", "%PATH%.txt",
      "a %windir%.txt", "it's.txt",
      "\xc5\x8d"
      "assets/",
      "caf\xc3\xa9.txt"},
     "set SOURCE_DATE_EPOCH=1700000000&& corvane app.bin \"my assets\" a^&b.txt x^^y.txt "
     "^(1^).txt 50%\"\".txt %\"\"PATH%\"\".txt \"a \"%\"windir\"%\".txt\" it's.txt \xc5\x8d"
     "assets caf\xc3\xa9.txt",
     "cmd"},
};
#else
const Case CASES[] = {
    {"UTF-8 and a shell's own characters, for any sh",
     {"app.bin",
      "donn\xc3\xa9"
      "es/",
      "it's.txt", "$HOME.txt", "a b;c.txt", "*.txt", "~x", "`x`"},
     "SOURCE_DATE_EPOCH=1700000000 corvane app.bin 'donn\xc3\xa9"
     "es' 'it'\\''s.txt' '$HOME.txt' 'a b;c.txt' '*.txt' '~x' '`x`'",
     "sh"},
    {"control bytes and bytes that are no UTF-8, for bash",
     {"app.bin", "tab\there.txt", "x\x1b]0;pwned\a/", "latin\xe9.txt", "new\nline", "a\\b'c\x01"},
     "SOURCE_DATE_EPOCH=1700000000 corvane app.bin $'tab\\there.txt' $'x\\x1b]0;pwned\\x07' "
     "$'latin\\xe9.txt' $'new\\nline' $'a\\\\b\\'c\\x01'",
     "bash"},
};
#endif

class Rebuild : public ScratchTest, public ::testing::WithParamInterface<Case> {};

// The directory that holds corvane, for the interpreter to find it by its name alone.
std::string corvane_directory() {
  return fs::path(CORVANE_EXECUTABLE).parent_path().make_preferred().string();
}

ToolOptions finding_corvane() {
  ToolOptions options;
  const char* const path = std::getenv("PATH");
  options.environment = {
      "PATH=" + corvane_directory() + (WINDOWS ? ";" : ":") + (path != nullptr ? path : ""),
      "SOURCE_DATE_EPOCH"};
  options.wide_arguments = true;
  return options;
}

// Runs line as the interpreter named shell runs what is typed at its prompt, in directory.
ToolRun run_line(const fs::path& directory, const std::string& shell, const std::string& line) {
  ToolOptions options = finding_corvane();
  if (shell == "cmd") {
    // /s: the quotes around the line are taken off, and nothing else of it is touched.
    options.raw_arguments = true;
    return run_tool("C:\\windows\\system32\\cmd.exe", directory,
                    {"/d", "/s", "/c", "\"" + line + "\""}, options);
  }
  return run_tool(shell == "bash" ? "/bin/bash" : "/bin/sh", directory, {"-c", line}, options);
}

TEST_P(Rebuild, TheLinePrintedMakesThePackageAgain) {
  const Case& c = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    if (argument.back() == '/') {
      arguments.push_back(argument.substr(0, argument.size() - 1));
      fs::create_directory(scratch / fs::u8path(arguments.back()));
      write_file(scratch / fs::u8path(arguments.back()) / "c.txt", arguments.back());
    } else {
      arguments.push_back(argument);
      write_file(scratch / fs::u8path(argument), argument == "app.bin" ? APP : argument);
    }
  }
  ToolOptions at = finding_corvane();
  at.environment = {"SOURCE_DATE_EPOCH=1700000000"};
  ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, arguments, at).exit_status);
  fs::rename(scratch / "package.img", scratch / "made.img");
  const std::string made = read_file(scratch / "made.img");

  std::vector<std::string> checked = {"--json", "made.img", "--against"};
  checked.insert(checked.end(), arguments.begin(), arguments.end());
  const ToolRun json = run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, checked, at);
  EXPECT_EQ("", json.error_output);
  ASSERT_EQ(VALID, json.exit_status);
  const nlohmann::json against = nlohmann::json::parse(json.output)["against"];
  EXPECT_EQ(c.command, against["rebuild_command"]);
  EXPECT_EQ(c.shell, against["rebuild_shell"]);
  ASSERT_EQ(arguments.size() + 1, against["rebuild_arguments"].size());
  EXPECT_EQ("corvane", against["rebuild_arguments"][0]);

  std::vector<std::string> shells = {c.shell};
  if (shells[0] == "sh") shells.push_back("bash");
  for (const std::string& shell : shells) {
    SCOPED_TRACE(shell);
    const ToolRun rebuilt = run_line(scratch, shell, c.command);
    EXPECT_EQ(0, rebuilt.exit_status) << rebuilt.output << rebuilt.error_output;
    EXPECT_EQ(made, read_file(scratch / "package.img"));
    fs::remove(scratch / "package.img");
  }
}

INSTANTIATE_TEST_SUITE_P(Rebuild, Rebuild, ::testing::ValuesIn(CASES), title_as_test_name<Case>);

class RebuildLine : public ScratchTest {};

// Printed where standard output shows it as it is: on POSIX always, the bytes as they are.
// Windows writes a pipe in the code page (1252 here), which holds "é" but not "ō": the line that
// would need "ō" is not printed, and says why; JSON gives it all the same.
TEST_F(RebuildLine, IsPrintedOnlyWhereItReachesTheReaderAsItIs) {
  write_file(scratch / "app.bin", APP);
  write_file(scratch / fs::u8path("caf\xc3\xa9.txt"), "cafe");
  ToolOptions at = finding_corvane();
  at.environment = {"SOURCE_DATE_EPOCH=1700000000"};
  const auto listed = [&](const std::string& name) {
    EXPECT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", name}, at).exit_status);
    const ToolRun run = run_tool(CORVANE_INSPECT_EXECUTABLE, scratch,
                                 {"package.img", "--against", "app.bin", name}, at);
    EXPECT_EQ("", run.error_output);
    EXPECT_EQ(VALID, run.exit_status);
    const std::string output = run.output;
    const std::size_t from = output.find("rebuilt byte for byte");
    return from == std::string::npos ? output
                                     : output.substr(from, output.find('\n', from) + 1 - from);
  };
#ifdef _WIN32
  EXPECT_EQ(console("rebuilt byte for byte by: set SOURCE_DATE_EPOCH=1700000000&& corvane app.bin "
                    "caf\xe9.txt\n"),
            listed("caf\xc3\xa9.txt"));
  // corvane refuses "ō.txt" as a node name; a directory of that name is packed.
  fs::create_directory(scratch / fs::u8path("\xc5\x8d"));
  write_file(scratch / fs::u8path("\xc5\x8d") / "c.txt", "gamma");
  EXPECT_EQ(console("rebuilt byte for byte by corvane with the arguments given to --against and "
                    "SOURCE_DATE_EPOCH=1700000000; the command is not printed: standard output "
                    "is no console, and its code page cannot hold every character of it (--json "
                    "gives it)\n"),
            listed("\xc5\x8d"));
#else
  write_file(scratch / "\xc5.txt", "no UTF-8");
  EXPECT_EQ(
      "rebuilt byte for byte by: SOURCE_DATE_EPOCH=1700000000 corvane app.bin "
      "'caf\xc3\xa9.txt'\n",
      listed("caf\xc3\xa9.txt"));
  EXPECT_EQ(
      "rebuilt byte for byte by (bash): SOURCE_DATE_EPOCH=1700000000 corvane app.bin "
      "$'\\xc5.txt'\n",
      listed("\xc5.txt"));
#endif
}

// Each word written for the interpreter reaches corvane as the argument it was: corvane, which
// finds none of these names, says so for each of them, in order.
TEST_F(RebuildLine, EveryWordReachesCorvaneAsItWas) {
  const std::vector<std::string> arguments = {
      "a&b",          "^x",   "(y)",    "<z>|w",    "a b&c^",   "50%",        "%PATH%", "%windir%",
      "a b%windir%c", "b\\%", "a b\\%", "x\"&y",    "a&b",      "say \"hi\"", "a\\\"b", "my dir\\",
      "\"",           "\"\"", "\\\"",   "tail\\\\", "!windir!", "a,b;c=d",    "$HOME",  "it's",
      "`x`",          "$(x)", "{a,b}",  "[ab]*",    "#x",       "~",          "x  y",   ""};
  std::string expected = CREATED;
  for (const std::string& argument : arguments) expected += "Can NOT stat " + argument + ".";
  expected += closing(0);
  const RebuildCommand command = rebuild_command(arguments, false, 0, command_interpreter());
  const std::string& line = command.line;
  ASSERT_NE("", line) << command.refusal;
  EXPECT_EQ(WINDOWS ? REBUILD_CMD : REBUILD_SH, command.shell) << "sh takes every one of these";
  const std::vector<std::string> shells =
      WINDOWS ? std::vector<std::string>{"cmd"} : std::vector<std::string>{"sh", "bash"};
  for (const std::string& shell : shells) {
    SCOPED_TRACE(shell);
    const ToolRun run = run_line(scratch, shell, line);
    EXPECT_EQ(console(expected), run.output);
    EXPECT_EQ(0, run.exit_status);
  }
}

}  // namespace
