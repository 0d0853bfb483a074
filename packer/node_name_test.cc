#include "node_name.h"

#include <gtest/gtest.h>

#include "scratch.h"

namespace {

// Every name the rule refuses, beside names that only look like them: what becomes of each on
// Windows and elsewhere. --extract writes exactly the names with STATUS_OK here; corvane packs
// and --against accepts those of them that a base name can be, on POSIX none with "/".
TEST(CheckNodeName, AcceptsExactlyTheNamesOfNodesOnThisPlatform) {
  constexpr int OK = STATUS_OK;
  constexpr int NOT_WINDOWS = STATUS_NAME_NOT_A_WINDOWS_FILE;
  struct Case {
    const char* name;
    int on_windows;
    int elsewhere;
  };
  const Case cases[] = {
      {"a", OK, OK},
      {"a.txt", OK, OK},
      {"upgrade", OK, OK},
      {".hidden", OK, OK},
      {"a.b.c", OK, OK},
      {"with space", OK, OK},
      {" leading", OK, OK},
      {"caf\xe9", OK, OK},
      {"\x80uro", OK, OK},
      {"fifteen-chars.x", OK, OK},
      {"sixteen-chars.xy", STATUS_NAME_TOO_LONG, STATUS_NAME_TOO_LONG},
      {"", STATUS_NAME_NOT_A_FILE, STATUS_NAME_NOT_A_FILE},
      {".", STATUS_NAME_NOT_A_FILE, STATUS_NAME_NOT_A_FILE},
      {"..", STATUS_NAME_NOT_A_FILE, STATUS_NAME_NOT_A_FILE},
      // Parts joined by "/", as a path typed with forward slashes on Windows is named: each part
      // is held to the rule of a name, and none may lead above, to or around the root.
      {"a/b", OK, OK},
      {"data/logo.raw", OK, OK},
      {"a/b/c.txt", OK, OK},
      {"a/.hidden", OK, OK},
      {"a/...", NOT_WINDOWS, OK},
      {"../x", NOT_WINDOWS, NOT_WINDOWS},
      {"./x", NOT_WINDOWS, NOT_WINDOWS},
      {"a/../../x", NOT_WINDOWS, NOT_WINDOWS},
      {"a/./x", NOT_WINDOWS, NOT_WINDOWS},
      {"a/..", NOT_WINDOWS, NOT_WINDOWS},
      {"/x", NOT_WINDOWS, NOT_WINDOWS},
      {"/tmp/x", NOT_WINDOWS, NOT_WINDOWS},
      {"/", NOT_WINDOWS, NOT_WINDOWS},
      {"x/", NOT_WINDOWS, NOT_WINDOWS},
      {"a//b", NOT_WINDOWS, NOT_WINDOWS},
      {"C:/x.txt", NOT_WINDOWS, OK},
      {"con/x", NOT_WINDOWS, OK},
      {"x/nul", NOT_WINDOWS, OK},
      {"a./b", NOT_WINDOWS, OK},
      {"a/b ", NOT_WINDOWS, OK},
      {"a?/b", NOT_WINDOWS, OK},
      {"a/b\x01", NOT_WINDOWS, OK},
      {"sixteen/chars.xy", STATUS_NAME_TOO_LONG, STATUS_NAME_TOO_LONG},
      // The other separator is never a part's: a walk or a base name cuts at it before.
      {"a\\b", NOT_WINDOWS, NOT_WINDOWS},
      {"..\\x", NOT_WINDOWS, NOT_WINDOWS},
      {"a/b\\c", NOT_WINDOWS, NOT_WINDOWS},
      // Drives and streams.
      {"a:b", NOT_WINDOWS, OK},
      {"C:", NOT_WINDOWS, OK},
      {"Z:x.txt", NOT_WINDOWS, OK},
      // What Windows drops from the end of a name: "app.bin." opens app.bin there.
      {"a.", NOT_WINDOWS, OK},
      {"a ", NOT_WINDOWS, OK},
      {"a. .", NOT_WINDOWS, OK},
      {"a..", NOT_WINDOWS, OK},
      {"...", NOT_WINDOWS, OK},
      {"app.bin.", NOT_WINDOWS, OK},
      {"app.bin ", NOT_WINDOWS, OK},
      // Devices, alone or before a dot, in any letter case.
      {"nul", NOT_WINDOWS, OK},
      {"NUL", NOT_WINDOWS, OK},
      {"nUl.txt", NOT_WINDOWS, OK},
      {"nul.tar.gz", NOT_WINDOWS, OK},
      {"nul .txt", NOT_WINDOWS, OK},
      {"con", NOT_WINDOWS, OK},
      {"con.txt", NOT_WINDOWS, OK},
      {"CON.txt", NOT_WINDOWS, OK},
      {"prn", NOT_WINDOWS, OK},
      {"aux", NOT_WINDOWS, OK},
      {"com0", NOT_WINDOWS, OK},
      {"com1", NOT_WINDOWS, OK},
      {"COM9.log", NOT_WINDOWS, OK},
      {"com\xb9", NOT_WINDOWS, OK},  // COM with a superscript 1, 2 or 3 (code page 1252)
      {"lpt\xb2", NOT_WINDOWS, OK},
      {"com\xb3.x", NOT_WINDOWS, OK},
      {"lpt0", NOT_WINDOWS, OK},
      {"lpt1", NOT_WINDOWS, OK},
      {"LPT9", NOT_WINDOWS, OK},
      {"conin$", NOT_WINDOWS, OK},
      {"CONOUT$.x", NOT_WINDOWS, OK},
      {"nul1", OK, OK},
      {"null", OK, OK},
      {"xnul", OK, OK},
      {"com10", OK, OK},
      {"com", OK, OK},
      {"lpt", OK, OK},
      {"conin", OK, OK},
      {"con$", OK, OK},
      {"com\xb4", OK, OK},  // an acute accent: not a port number
      {"a.nul", OK, OK},
      // Characters Windows keeps out of names.
      {"a?b", NOT_WINDOWS, OK},
      {"x?y", NOT_WINDOWS, OK},
      {"x<y", NOT_WINDOWS, OK},
      {"x>y", NOT_WINDOWS, OK},
      {"a\"b", NOT_WINDOWS, OK},
      {"say\"hi\"", NOT_WINDOWS, OK},
      {"a|b", NOT_WINDOWS, OK},
      {"a*", NOT_WINDOWS, OK},
      {"tab\tname", NOT_WINDOWS, OK},
      {"\x01", NOT_WINDOWS, OK},
      {"line\x1f", NOT_WINDOWS, OK},
      {"esc\x1b]0;x\a", NOT_WINDOWS, OK},
      {"del\x7f", OK, OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WINDOWS ? c.on_windows : c.elsewhere, check_node_name(c.name)) << c.name;
  }
}

TEST(NodeNameParts, SplitsAtEverySlash) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(Parts{"a.txt"}, node_name_parts("a.txt"));
  EXPECT_EQ((Parts{"a", "b", "c.txt"}), node_name_parts("a/b/c.txt"));
  EXPECT_EQ((Parts{"", "x", ""}), node_name_parts("/x/"));
  EXPECT_EQ((Parts{"a", "", "b"}), node_name_parts("a//b"));
  EXPECT_EQ(Parts{""}, node_name_parts(""));
}

}  // namespace
