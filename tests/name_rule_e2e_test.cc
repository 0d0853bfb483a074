// One rule for the names of nodes, seen from all three sides: what corvane packs under a name,
// corvane-inspect --against accepts and --extract writes back under that name; what corvane
// refuses, --against reports as refused and --extract will not write from any image.
#include <gtest/gtest.h>

#include <map>

#include "console.h"
#include "corvane_texts.h"
#include "file_tree.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "scratch.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// What becomes of one typed name on one platform: packed as a node of that name, or refused by
// corvane for that reason, printed after its processing line.
struct Outcome {
  std::string node;
  std::string why;
};

Outcome packed_as(const std::string& node) {
  return {node, ""};
}

Outcome refused(const std::string& why) {
  return {"", why};
}

const Outcome NOT_ON_WINDOWS = refused("its name is not a file name on Windows");
const Outcome NOT_A_FILE = refused("its name is empty, \".\" or \"..\"");
const Outcome TOO_LONG = refused("name longer than 15 characters");

struct NameCase {
  const char* title;
  std::string typed;        // the path corvane and --against are given; a leading "Z:" is the
                            // drive of the test's directory on Windows
  std::string made;         // the file made for it (Windows drops a trailing dot or space)
  Outcome posix;            // on Linux and other POSIX systems
  Outcome windows;          // on Windows; no node and no reason: no such file can be made there
  std::string node_beside;  // a refused name's node, crafted into an image for --extract
  std::string shown = "";   // typed and the node's name as corvane's texts show them, when
                            // escaped
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.title;
}

const Outcome NO_SUCH_FILE = {};

const NameCase CASES[] = {
    {"a colon", "a:b", "a:b", packed_as("a:b"), NO_SUCH_FILE, ""},
    {"a device name", "con.txt", "con.txt", packed_as("con.txt"), NO_SUCH_FILE, ""},
    {"a question mark", "x?y", "x?y", packed_as("x?y"), NO_SUCH_FILE, ""},
    {"a quote", "a\"b", "a\"b", packed_as("a\"b"), NO_SUCH_FILE, ""},
    {"a control byte", "esc\x1b", "esc\x1b", packed_as("esc\x1b"), NO_SUCH_FILE, "", "esc\\x1b"},
    {"a trailing dot", "trail.", WINDOWS ? "trail" : "trail.", packed_as("trail."), NOT_ON_WINDOWS,
     "trail."},
    {"firmware with a trailing dot", "app.bin.", WINDOWS ? "app.bin" : "app.bin.",
     packed_as("app.bin."), NOT_ON_WINDOWS, "app.bin."},
    {"firmware with a trailing space", "app.bin ", WINDOWS ? "app.bin" : "app.bin ",
     packed_as("app.bin "), NOT_ON_WINDOWS, "app.bin "},
    {"a drive", "Z:x.txt", WINDOWS ? "x.txt" : "Z:x.txt", packed_as("Z:x.txt"), NOT_ON_WINDOWS,
     "Z:x.txt"},
    // Windows cuts a base name at "\\" alone: a path with forward slashes is the node's name,
    // part by part under the rule, and is extracted as that path.
    {"a forward slash", "data/logo.raw", "data/logo.raw", packed_as("logo.raw"),
     packed_as("data/logo.raw"), ""},
    {"two folders", "a/b/c.txt", "a/b/c.txt", packed_as("c.txt"), packed_as("a/b/c.txt"), ""},
    {"a backslash after a slash", "e/f\\g.txt", "e/f\\g.txt", packed_as("g.txt"),
     packed_as("g.txt"), ""},
    {"a dot part", "./x.txt", "x.txt", packed_as("x.txt"), NOT_ON_WINDOWS, "./x.txt"},
    {"a dot dot part", "d/../x.txt", "d/../x.txt", packed_as("x.txt"), NOT_ON_WINDOWS, "d/../x.txt"},
    {"an empty part", "d//x.txt", "d/x.txt", packed_as("x.txt"), NOT_ON_WINDOWS, "d//x.txt"},
    {"a name of 16 characters", "sixteen-chars.xy", "sixteen-chars.xy", TOO_LONG, TOO_LONG, ""},
    {"an empty name", "end\\", "end\\", NOT_A_FILE, NO_SUCH_FILE, ""},
    {"a dot dot name", "d\\..", "d\\..", NOT_A_FILE, NO_SUCH_FILE, ".."},
    {"an ordinary name", "ordinary.txt", "ordinary.txt", packed_as("ordinary.txt"),
     packed_as("ordinary.txt"), ""},
};

// The cases whose file this platform can make.
std::vector<NameCase> cases_here() {
  std::vector<NameCase> cases;
  for (const NameCase& c : CASES) {
    const Outcome& outcome = WINDOWS ? c.windows : c.posix;
    if (!outcome.node.empty() || !outcome.why.empty()) cases.push_back(c);
  }
  return cases;
}

class NameRule : public ScratchTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameRule, CorvaneAgainstAndExtractAgree) {
  const NameCase& c = GetParam();
  const Outcome& outcome = WINDOWS ? c.windows : c.posix;
  std::string typed = c.typed;
  // Relative to the current directory of the drive it names, which is the test's own only on
  // the drive the test's directory is on.
  if (WINDOWS && typed.rfind("Z:", 0) == 0) typed.replace(0, 2, scratch.root_name().string());
  const std::string refusal = "Can NOT pack " + typed + ": " + outcome.why + " !\r\n";
  put_file(scratch, c.made, "x");
  const std::map<std::string, std::string> inputs = file_tree(scratch);

  const ToolRun packed = run_tool(CORVANE_EXECUTABLE, scratch, {typed});
  const std::string node = outcome.node.empty() ? "" : node_bytes(outcome.node, "x");
  EXPECT_EQ(console(CREATED +
                    (outcome.node.empty() ? processing(typed, 1) + refusal
                     : c.shown.empty()    ? packed_lines(typed, outcome.node, 1)
                                          : packed_lines(c.shown, c.shown, 1)) +
                    closing(node.size())),
            packed.output);
  EXPECT_EQ(0, packed.exit_status);
  ASSERT_EQ(node, read_file(scratch / "package.img"));

  // --against agrees with what corvane did: a match, or the same refusal.
  const ToolRun checked =
      run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, {"package.img", "--against", typed});
  if (outcome.node.empty()) {
    // The reason without its line end.
    EXPECT_EQ(console("corvane-inspect: input " + typed +
                      ": refused by corvane: " + refusal.substr(0, refusal.size() - 2) + "\n"),
              checked.error_output);
    EXPECT_EQ(PROBLEMS, checked.exit_status);
  } else {
    EXPECT_EQ("", checked.error_output);
    EXPECT_EQ(VALID, checked.exit_status);
  }

  // --extract writes back every node corvane packed, under its own name: one with parts as that
  // path, its folders made.
  const ToolRun extracted =
      run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, {"--extract", "out", "package.img"});
  EXPECT_EQ("", extracted.error_output);
  EXPECT_EQ(VALID, extracted.exit_status);
  std::map<std::string, std::string> expected = inputs;
  expected["package.img"] = node;
  expected["out"] = "<dir>";
  if (!outcome.node.empty()) {
    for (std::string::size_type slash = outcome.node.find('/'); slash != std::string::npos;
         slash = outcome.node.find('/', slash + 1)) {
      expected["out/" + outcome.node.substr(0, slash)] = "<dir>";
    }
    expected["out/" + outcome.node] = "x";
  }
  EXPECT_EQ(expected, file_tree(scratch));

  // And writes no node of a name corvane refuses, from whatever image holds one.
  if (outcome.node.empty() && !c.node_beside.empty()) {
    write_file(scratch / "crafted.img", node_bytes(c.node_beside, "x"));
    const ToolRun refused =
        run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, {"--extract", "bad", "crafted.img"});
    EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: name: expected a plain file name or "
                      "such names joined by \"/\", found \"" +
                      c.node_beside + "\"; not extracted\n"),
              refused.error_output);
    EXPECT_EQ(PROBLEMS, refused.exit_status);
    EXPECT_TRUE(fs::is_empty(scratch / "bad"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, NameRule, ::testing::ValuesIn(cases_here()),
                         title_as_test_name<NameCase>);

// One run with paths of both kinds, as a build on Windows hands them over: there a forward slash
// is part of the node's name, a backslash separates; elsewhere either separates. --against finds
// the package to be what the same arguments make, and --extract gives each node back.
using PathsWithSlashes = ScratchTest;

TEST_F(PathsWithSlashes, ArePackedCheckedAndExtractedAlike) {
  const std::vector<std::string> typed = {"data/logo.raw", "a/b/c.txt", "data\\logo.raw"};
  put_file(scratch, "data/logo.raw", "L");
  put_file(scratch, "a/b/c.txt", "C");
  if (!WINDOWS) put_file(scratch, "data\\logo.raw", "B");  // a name of its own there
  const std::string third = WINDOWS ? "L" : "B";
  const std::vector<std::string> nodes =
      WINDOWS ? std::vector<std::string>{"data/logo.raw", "a/b/c.txt", "logo.raw"}
              : std::vector<std::string>{"logo.raw", "c.txt", "logo.raw"};
  const std::string package =
      node_bytes(nodes[0], "L") + node_bytes(nodes[1], "C") + node_bytes(nodes[2], third);

  const ToolRun packed = run_tool(CORVANE_EXECUTABLE, scratch, typed);
  EXPECT_EQ(
      console(CREATED + packed_lines(typed[0], nodes[0], 1) + packed_lines(typed[1], nodes[1], 1) +
              packed_lines(typed[2], nodes[2], 1) + closing(package.size())),
      packed.output);
  EXPECT_EQ(0, packed.exit_status);
  ASSERT_EQ(package, read_file(scratch / "package.img"));

  std::vector<std::string> against = {"package.img", "--against"};
  against.insert(against.end(), typed.begin(), typed.end());
  const ToolRun checked = run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, against);
  EXPECT_EQ("", checked.error_output);
  EXPECT_EQ(VALID, checked.exit_status);

  const ToolRun extracted =
      run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, {"--extract", "out", "package.img"});
  EXPECT_EQ("", extracted.error_output);
  EXPECT_EQ(VALID, extracted.exit_status);
  const std::map<std::string, std::string> out =
      WINDOWS ? std::map<std::string, std::string>{{"data", "<dir>"},  {"data/logo.raw", "L"},
                                                   {"a", "<dir>"},     {"a/b", "<dir>"},
                                                   {"a/b/c.txt", "C"}, {"logo.raw", "L"}}
              : std::map<std::string, std::string>{
                    {"logo.raw", "L"}, {"c.txt", "C"}, {"logo.raw.1", "B"}};
  EXPECT_EQ(out, file_tree(scratch / "out"));
}

}  // namespace
