// End-to-end runs of corvane-inspect IMAGE --against FILE_OR_DIR ... in a scratch directory:
// exact standard output and standard error, exit status, and a directory left as it was.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "console.h"
#include "file_tree.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "platform.h"
#include "scratch.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// A full match exits with the same status as a valid image, and any difference with the same
// status as an image with problems, so the cases use these two names for the exit codes.
constexpr int MATCHES = VALID;
// A difference shares this status with a real problem. The "not valid" case tells the two apart
// only by its summary line ("1 problem" instead of "valid, differs").
constexpr int DIFFERS = PROBLEMS;

// The firmware's key comes from the clock when corvane packs; the check ignores it, so the
// images here are made with this one.
constexpr std::uint32_t KEY = 0x00294823;

// Large enough that the next node's payload crosses the 1 MiB pieces the image is read in.
const std::string HUGE_FILE = varied_bytes(1048000, 7);
// This is exactly the bootloader limit, 126976 bytes, so fw.bin packs, while big.bin (126977
// bytes) is refused as 1B over. Its node starts at 1048052, and its payload runs from 1048104 to
// 1175080, across the 1048576 mark.
const std::string FIRMWARE_FILE = varied_bytes(126976, 8);

// The files every case finds in its directory, "/" between names.
const std::map<std::string, std::string> FILES = {
    {"app.bin", "firmware"},
    {"a.txt", "abc"},
    {"b.txt", "beta"},
    {"d/c.txt", "gamma"},
    {"d/e.txt", ""},
    {"d/.hidden", "dot files are never packed"},
    {"w/sub/x", "a subdirectory met in a walk"},
    {"name-of-16-chars", "long"},
    {"big.bin", std::string(126977, 'f')},
    {"other.bin", "second"},
    {"huge.dat", HUGE_FILE},
    {"fw.bin", FIRMWARE_FILE},
    {"-h", "a file named as a help word"},
};

// The nodes corvane makes of them.
const std::string FIRMWARE_NODE = node_bytes("upgrade", "firmware", NODE_FLAG_UPGRADE, KEY);
// A plain node is 52 bytes of descriptor plus its payload: A is 55 bytes, and its stored checksum
// 0x126 = 294 is 'a'+'b'+'c'.
const std::string A = node_bytes("a.txt", "abc");
// B is 56 bytes, so any node after it in an image starts at 56, as in the swapped-order case.
const std::string B = node_bytes("b.txt", "beta");
// C is 57 bytes, so after FIRMWARE_NODE (60 bytes) and C, E starts at 117 in the first case.
const std::string C = node_bytes("c.txt", "gamma");
// An empty payload gives a 52-byte node whose checksum is 0.
const std::string E = node_bytes("e.txt", "");
// H is the node for the file "-h": 27 payload bytes, so a 79-byte node. The help-word cases use it
// to show a file name taking priority over a help word.
const std::string H = node_bytes("-h", "a file named as a help word");

// Each case is one run of inspect on p.img with the listed inputs, plus the exact streams and exit
// status that run must produce.
struct Case {
  const char* title;
  std::string image;  // written to p.img
  // Arguments placed after --against, in this order; their order counts, as the swapped-order case
  // shows.
  std::vector<std::string> inputs;
  // Expected standard output before it passes through console(); standard error below is handled
  // the same way.
  std::string output;
  std::string error_output;
  int exit_status;
};

// gtest calls this overload to print a parameter, so a failing case shows only its title and not
// megabytes of image bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.title;
}

// A firmware line also shows the upgrade flag and the session key. Its checksum 0x3fc is not the
// plain byte sum of "firmware" (0x35d), as the unflagged case shows.
const std::string LINE_FIRMWARE =
    "    0           0  upgrade          upgrade           8  0x000003fc  ok     0x00294823\n";
const std::string LINE_A =
    "    0           0  a.txt                              3  0x00000126  ok\n";
// The stored checksum of H is computed, not written out, so the line follows whatever node_bytes
// stores.
const std::string LINE_H =
    "    0           0  -h                                27  " + stored_checksum(H) + "  ok\n";

// Node offsets in the expected lines follow from the node sizes, e.g. FIRMWARE_NODE 60 + C 57 + E
// 52 puts a.txt at 169, and 169 + 55 gives 224 bytes. A case that differs expects one stderr line
// per difference, with node messages first.
const Case CASES[] = {
    {"a package that matches, with a firmware image and a walked directory",
     FIRMWARE_NODE + C + E + A,
     {"app.bin", "d", "a.txt"},
     HEADER + LINE_FIRMWARE +
         "    1          60  c.txt                              5  0x00000203  ok\n"
         "    2         117  e.txt                              0  0x00000000  ok\n"
         "    3         169  a.txt                              3  0x00000126  ok\n" +
         made_line(SEEDS_OF_KEY) + rebuild_line(SEEDS_OF_KEY, "app.bin d a.txt") +
         "4 nodes, 224 bytes, valid\n",
     "",
     MATCHES},
    {"a walked directory with a dot file matches: dot files are not packed",
     C + E,
     {"d"},
     HEADER + "    0           0  c.txt                              5  0x00000203  ok\n" +
         "    1          57  e.txt                              0  0x00000000  ok\n" +
         rebuild_line({}, "d") + NO_FIRMWARE + "2 nodes, 109 bytes, valid\n",
     "",
     MATCHES},
    {"a skipped input: a name too long",
     A,
     {"a.txt", "name-of-16-chars"},
     HEADER + LINE_A + NO_FIRMWARE +
         "1 node, 55 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: input name-of-16-chars: refused by corvane: Can NOT pack "
     "name-of-16-chars: name longer than 15 characters !\n",
     DIFFERS},
    {"firmware over the limit",
     A,
     {"big.bin", "a.txt"},
     HEADER + LINE_A + NO_FIRMWARE +
         "1 node, 55 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: input big.bin: refused by corvane: Firmware is too big for bootloader "
     "(126977B - 126976B = 1B) !\n",
     DIFFERS},
    {"a second bin asset is a second firmware image to corvane",
     FIRMWARE_NODE + node_bytes("other.bin", "second"),
     {"app.bin", "other.bin"},
     HEADER + LINE_FIRMWARE +
         "    1          60  other.bin                          6  0x0000027c  ok\n" +
         made_line(SEEDS_OF_KEY) +
         "2 nodes, 118 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: node 1 at offset 60: no input accounts for \"other.bin\"\n"
     "corvane-inspect: input other.bin: missing: no node \"upgrade\" flagged upgrade holds it\n",
     DIFFERS},
    {"an extra node",
     A + B,
     {"a.txt"},
     HEADER + LINE_A + "    1          55  b.txt                              4  0x0000019c  ok\n" +
         NO_FIRMWARE + "2 nodes, 111 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: node 1 at offset 55: no input accounts for \"b.txt\"\n",
     DIFFERS},
    {"a missing node",
     A,
     {"a.txt", "b.txt"},
     HEADER + LINE_A + NO_FIRMWARE +
         "1 node, 55 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: input b.txt: missing: no node \"b.txt\" holds it\n",
     DIFFERS},
    {"swapped order",
     B + A,
     {"a.txt", "b.txt"},
     HEADER +
         "    0           0  b.txt                              4  0x0000019c  ok\n"
         "    1          56  a.txt                              3  0x00000126  ok\n" +
         NO_FIRMWARE + "2 nodes, 111 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: node 1 at offset 56: out of order: input a.txt comes before input b.txt "
     "(node 0)\n",
     DIFFERS},
    {"one payload byte changed, in a file and in the firmware, each node valid",
     node_bytes("a.txt", "abd") + node_bytes("upgrade", "firmwarE", NODE_FLAG_UPGRADE, KEY),
     {"a.txt", "app.bin"},
     HEADER +
         "    0           0  a.txt                              3  0x00000127  ok\n"
         "    1          55  upgrade          upgrade           8  " +
         stored_checksum(node_bytes("upgrade", "firmwarE", NODE_FLAG_UPGRADE, KEY)) +
         "  ok     0x00294823\n" + made_line(SEEDS_OF_KEY) +
         "2 nodes, 115 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: node 0 at offset 0: payload: expected the 3 bytes of input a.txt, found "
     "0x64 at byte 2 where the input has 0x63\n"
     "corvane-inspect: node 1 at offset 55: payload: expected the 8 bytes of input app.bin, found "
     "0x45 at byte 7 where the input has 0x65\n",
     DIFFERS},
    {"a payload of another size",
     node_bytes("a.txt", "abcd"),
     {"a.txt"},
     HEADER + "    0           0  a.txt                              4  0x0000018a  ok\n" +
         NO_FIRMWARE + "1 node, 56 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: node 0 at offset 0: payload: expected the 3 bytes of input a.txt, found 4 "
     "bytes\n",
     DIFFERS},
    {"the firmware without its flag",
     node_bytes("upgrade", "firmware"),
     {"app.bin"},
     HEADER + "    0           0  upgrade                            8  0x0000035d  ok\n" +
         NO_FIRMWARE + "1 node, 60 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: node 0 at offset 0: flags: expected 0x00000004 for input app.bin, found "
     "0x00000000\n",
     DIFFERS},
    {"an empty package against one input",
     "",
     {"a.txt"},
     HEADER + NO_NODE + "0 nodes, 0 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: input a.txt: missing: no node \"a.txt\" holds it\n",
     DIFFERS},
    {"a node that holds its input but is not valid",
     with(A, 24, 0x127),
     {"a.txt"},
     HEADER + "    0           0  a.txt                              3  0x00000127  BAD\n" +
         NO_FIRMWARE + "1 node, 55 bytes, 1 problem\n",
     "corvane-inspect: node 0 at offset 0: checksum: expected 0x00000127, found 0x00000126 (the "
     "sum of the stored payload)\n",
     DIFFERS},
    {"an input that is not there, and a subdirectory met in a walk",
     "",
     {"missing.txt", "w"},
     HEADER + NO_NODE + "0 nodes, 0 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: input missing.txt: refused by corvane: Can NOT stat missing.txt.\n"
     "corvane-inspect: input " +
         joined("w", "sub") + ": refused by corvane: Can NOT open " + joined("w", "sub") + " !\n",
     DIFFERS},
    {"a firmware image read from the package in two pieces matches",
     node_bytes("huge.dat", HUGE_FILE) +
         node_bytes("upgrade", FIRMWARE_FILE, NODE_FLAG_UPGRADE, KEY),
     {"huge.dat", "fw.bin"},
     HEADER + "    0           0  huge.dat                     1048000  " +
         stored_checksum(node_bytes("huge.dat", HUGE_FILE)) +
         "  ok\n"
         "    1     1048052  upgrade          upgrade      126976  " +
         stored_checksum(node_bytes("upgrade", FIRMWARE_FILE, NODE_FLAG_UPGRADE, KEY)) +
         "  ok     0x00294823\n" + made_line(SEEDS_OF_KEY) +
         rebuild_line(SEEDS_OF_KEY, "huge.dat fw.bin") + "2 nodes, 1175080 bytes, valid\n",
     "",
     MATCHES},
    {"a help word that names nothing: corvane prints its usage and packs nothing",
     A,
     {"a.txt", "--help", "b.txt"},
     HEADER + LINE_A + NO_FIRMWARE +
         "1 node, 55 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: node 0 at offset 0: no input accounts for \"a.txt\"\n"
     "corvane-inspect: input --help: no file or directory of that name, so corvane prints its "
     "usage and writes no package\n",
     DIFFERS},
    {"a version word: not even an empty package is written",
     "",
     {"-V"},
     HEADER + NO_NODE + "0 nodes, 0 bytes, valid, differs from its inputs in 1 place\n",
     "corvane-inspect: input -V: no file or directory of that name, so corvane prints its "
     "version and writes no package\n",
     DIFFERS},
    {"a help word that names a file is an input, and the first word that names none decides",
     H,
     {"-h", "--version", "-?"},
     HEADER + LINE_H + NO_FIRMWARE +
         "1 node, 79 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: node 0 at offset 0: no input accounts for \"-h\"\n"
     "corvane-inspect: input --version: no file or directory of that name, so corvane prints "
     "its version and writes no package\n",
     DIFFERS},
    {"a help word that names a file is packed",
     H,
     {"-h"},
     HEADER + LINE_H + rebuild_line({}, "-h") + NO_FIRMWARE + "1 node, 79 bytes, valid\n",
     "",
     MATCHES},
};

// Each test gets its own scratch directory from ScratchTest. That directory is both the working
// place for the tools and what the tests compare before and after.
class Against : public ScratchTest {
 protected:
  // Each case receives the full FILES set, so the same names can match, be refused or be met in a
  // walk, depending on which case uses them.
  void write_files() {
    for (const auto& [name, bytes] : FILES) {
      // Names such as "d/c.txt" and "w/sub/x" need their directories to exist before the file can
      // be written.
      fs::create_directories((scratch / name).parent_path());
      write_file(scratch / name, bytes);
    }
  }

  // Runs inspect against scratch, so relative inputs like "a.txt" or "d" name the files
  // write_files made.
  ToolRun inspect(const std::vector<std::string>& arguments) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments);
  }
};

// Combines the fixture with the Case parameter so each entry of CASES runs as its own test.
class AgainstCase : public Against, public ::testing::WithParamInterface<Case> {};

TEST_P(AgainstCase, NamesEveryDifferenceAndChangesNothing) {
  const Case& c = GetParam();
  write_files();
  // p.img is written before the snapshot, so the directory comparison below covers it too.
  write_file(scratch / "p.img", c.image);
  // The snapshot is taken after every write, so any file the run adds, removes or changes shows up
  // as a difference.
  const std::map<std::string, std::string> before = file_tree(scratch);
  // IMAGE must come before --against, and every argument after --against is taken as an input, so
  // the inputs go last.
  std::vector<std::string> arguments = {"p.img", "--against"};
  arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
  const ToolRun result = inspect(arguments);
  EXPECT_EQ(console(c.output), result.output);
  EXPECT_EQ(console(c.error_output), result.error_output);
  EXPECT_EQ(c.exit_status, result.exit_status);
  // The check must leave scratch exactly as it found it, even in cases where corvane's refusal or
  // usage text is reported.
  EXPECT_EQ(before, file_tree(scratch));
}

// title_as_test_name makes each test's name come from its case title.
INSTANTIATE_TEST_SUITE_P(Against, AgainstCase, ::testing::ValuesIn(CASES),
                         title_as_test_name<Case>);

// Every input with its node and verdict, and the nodes no input accounts for.
TEST_F(Against, JsonGivesEveryInputItsVerdict) {
  write_files();
  // Offsets: A at 0 (55 bytes), FIRMWARE_NODE at 55 (60), x.txt at 115 (53), C at 168. Only x.txt
  // has no input, so node 2 is the one unmatched node.
  write_file(scratch / "p.img", A + FIRMWARE_NODE + node_bytes("x.txt", "x") + C);
  // "d" expands to d/c.txt and d/e.txt, with d/.hidden skipped, so the JSON lists six inputs in
  // argument order.
  const ToolRun result = inspect(
      {"--json", "p.img", "--against", "app.bin", "name-of-16-chars", "a.txt", "b.txt", "d"});
  EXPECT_EQ(DIFFERS, result.exit_status);
  const nlohmann::json document = nlohmann::json::parse(result.output);
  const nlohmann::json expected = {
      {"inputs",
       {{{"path", "app.bin"},
         {"node", 1},
         {"verdict", "out_of_order"},
         {"detail",
          "node 1 at offset 55: out of order: input app.bin comes before input a.txt "
          "(node 0)"}},
        {{"path", "name-of-16-chars"},
         {"node", nullptr},
         {"verdict", "refused"},
         {"detail",
          "input name-of-16-chars: refused by corvane: Can NOT pack name-of-16-chars: "
          "name longer than 15 characters !"}},
        {{"path", "a.txt"}, {"node", 0}, {"verdict", "matches"}, {"detail", nullptr}},
        {{"path", "b.txt"},
         {"node", nullptr},
         {"verdict", "missing"},
         {"detail", "input b.txt: missing: no node \"b.txt\" holds it"}},
        {{"path", joined("d", "c.txt")}, {"node", 3}, {"verdict", "matches"}, {"detail", nullptr}},
        {{"path", joined("d", "e.txt")},
         {"node", nullptr},
         {"verdict", "missing"},
         {"detail", "input " + joined("d", "e.txt") + ": missing: no node \"e.txt\" holds it"}}}},
      {"unmatched_nodes", {2}},
      {"difference_count", 5},
      {"matches", false},
      {"source_date_epoch", nullptr},
      {"nodes_rebuild_command", nullptr},
      {"rebuild_command", nullptr},
      {"rebuild_shell", nullptr},
      {"rebuild_arguments", nullptr}};
  // With any difference, every rebuild field is null, as is source_date_epoch.
  EXPECT_EQ(expected, document["against"]);
  // Differences from the inputs do not touch "valid", which covers only the image's own checks.
  EXPECT_EQ(true, document["valid"]) << "every node is valid; the image differs from its inputs";
  // Standard error lists node messages in node order first, then input messages in input order.
  EXPECT_EQ(console("corvane-inspect: node 1 at offset 55: out of order: input app.bin comes "
                    "before input a.txt (node 0)\n"
                    "corvane-inspect: node 2 at offset 115: no input accounts for \"x.txt\"\n"
                    "corvane-inspect: input name-of-16-chars: refused by corvane: Can NOT pack "
                    "name-of-16-chars: name longer than 15 characters !\n"
                    "corvane-inspect: input b.txt: missing: no node \"b.txt\" holds it\n"
                    "corvane-inspect: input " +
                    joined("d", "e.txt") + ": missing: no node \"e.txt\" holds it\n"),
            result.error_output);
}

// A help word stops corvane before it looks at any input: the word is the one input, and every
// node is unaccounted for.
TEST_F(Against, JsonNamesTheWordThatMakesCorvaneWriteNoPackage) {
  write_files();
  write_file(scratch / "p.img", A);
  // a.txt names a file, so "/?" is the first word that names nothing, and it is the only input
  // reported.
  const ToolRun result = inspect({"--json", "p.img", "--against", "a.txt", "/?"});
  EXPECT_EQ(DIFFERS, result.exit_status);
  const nlohmann::json against = nlohmann::json::parse(result.output)["against"];
  const nlohmann::json inputs = {{{"path", "/?"},
                                  {"node", nullptr},
                                  {"verdict", "no_package"},
                                  {"detail",
                                   "input /?: no file or directory of that name, so corvane prints "
                                   "its usage and writes no package"}}};
  EXPECT_EQ(inputs, against["inputs"]);
  // With no package written, node 0 has no input that accounts for it.
  EXPECT_EQ(nlohmann::json::array({0}), against["unmatched_nodes"]);
  // 2 = the no_package verdict for "/?" plus unmatched node 0.
  EXPECT_EQ(2, against["difference_count"]);
  EXPECT_EQ(false, against["matches"]);
  EXPECT_TRUE(against["rebuild_command"].is_null());
}

// What corvane packs here, corvane-inspect finds matching, whatever key the clock gave the
// firmware. ./package.img, which corvane never packs, is no difference: a walk of "." meets it.
TEST_F(Against, MatchesWhatCorvanePackedHere) {
  write_file(scratch / "app.bin", "firmware");
  write_file(scratch / "a.txt", "abc");
  // Runs corvane in scratch, then checks the package.img it wrote against the same inputs. Each
  // corvane run may draw a different firmware key, and the match must hold anyway.
  const auto check = [this](const std::vector<std::string>& inputs) {
    EXPECT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, inputs).exit_status);
    std::vector<std::string> arguments = {"--json", "package.img", "--against"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const ToolRun result = inspect(arguments);
    // An empty error stream and difference_count 0 mean no reported differences, not just a
    // passing exit status.
    EXPECT_EQ("", result.error_output);
    EXPECT_EQ(MATCHES, result.exit_status);
    const nlohmann::json against = nlohmann::json::parse(result.output)["against"];
    EXPECT_EQ(0, against["difference_count"]);
    EXPECT_TRUE(against["unmatched_nodes"].empty());
    std::vector<std::string> verdicts;
    for (const nlohmann::json& input : against["inputs"]) verdicts.push_back(input["verdict"]);
    return verdicts;
  };
  // The walk of "." meets app.bin, a.txt and the package.img this run writes. That last one gets
  // the output_file verdict and adds no difference.
  EXPECT_EQ((std::vector<std::string>{"matches", "matches", "output_file"}), check({"."}));
  // d is created only after the first check, so the first walk of "." never met it.
  fs::create_directory(scratch / "d");
  write_file(scratch / "d" / "c.txt", "gamma");
  // This second corvane run overwrites package.img. Because "." is not an input here, package.img
  // is not met and only two verdicts come back.
  EXPECT_EQ((std::vector<std::string>{"matches", "matches"}), check({"app.bin", "d"}));
}

// Checked and extracted in one reading of the image: the differences do not stop the extraction.
TEST_F(Against, GoesWithExtract) {
  write_files();
  // b.txt is in the image but not among the inputs: it is the one difference.
  write_file(scratch / "p.img", A + B);
  const ToolRun result = inspect({"--extract", "out", "p.img", "--against", "a.txt"});
  // EXTRACT_HEADER adds a column naming the file each node was written to.
  EXPECT_EQ(
      console(EXTRACT_HEADER +
              "    0           0  a.txt                              3  0x00000126  ok       "
              "          a.txt\n"
              "    1          55  b.txt                              4  0x0000019c  ok       "
              "          b.txt\n" +
              NO_FIRMWARE + "2 nodes, 111 bytes, valid, differs from its inputs in 1 place\n"),
      result.output);
  EXPECT_EQ(console("corvane-inspect: node 1 at offset 55: no input accounts for \"b.txt\"\n"),
            result.error_output);
  EXPECT_EQ(DIFFERS, result.exit_status);
  // The difference does not stop extraction: both nodes, including the unmatched b.txt, are
  // written under out in scratch.
  EXPECT_EQ("abc", read_file(scratch / "out" / "a.txt"));
  EXPECT_EQ("beta", read_file(scratch / "out" / "b.txt"));
}

}  // namespace
