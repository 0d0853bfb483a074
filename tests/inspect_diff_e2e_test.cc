// End-to-end runs of corvane-inspect --diff OLD NEW in a scratch directory: exact standard output
// and standard error, and exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "scratch.h"
#include "system_words.h"
#include "tool_runner.h"

namespace {

// Identical images exit with the same status as a listing without problems. Differences exit with
// the problems status, and so do identical images that both have problems (see
// NamesTheProblemsOfEitherImage).
constexpr int SAME = VALID;
constexpr int DIFFER = PROBLEMS;

constexpr std::uint32_t KEY = 0x00294823;      // of seed 1
constexpr std::uint32_t NEW_KEY = 0x6F2E0403;  // of seed 1700000000

// OLD: the firmware at 0 (60 bytes), a.txt at 60, b.txt at 115, c.txt at 171; 228 bytes.
const std::string FIRMWARE = node_bytes("upgrade", "firmware", NODE_FLAG_UPGRADE, KEY);
// Each node is a 52-byte head followed by its payload. So "abc" makes 55 bytes, "beta" 56 and
// "gamma" 57, which puts a.txt, b.txt and c.txt at offsets 60, 115 and 171. The head's checksum
// field, at byte 24, is the sum of the payload bytes for these plain nodes: for "abc", 97+98+99 =
// 294 = 0x126.
const std::string A = node_bytes("a.txt", "abc");
const std::string B = node_bytes("b.txt", "beta");
const std::string C = node_bytes("c.txt", "gamma");
// OLD is 60+55+56+57 = 228 bytes. It is written as old.img before each test, and every case diffs
// against it.
const std::string OLD = FIRMWARE + A + B + C;

// Both images' firmware is drawn from KEY, so both made lines list the same seeds. made_line reads
// the clock, so the expected text is built when the test runs rather than fixed.
const std::string OLD_MADE = "old: " + made_line(SEEDS_OF_KEY);
const std::string NEW_MADE = "new: " + made_line(SEEDS_OF_KEY);

// One parameterised run: title names the test, new_image is written as new.img, output is the
// whole expected standard output and exit_status the expected status.
struct Case {
  const char* title;
  std::string new_image;
  std::string output;
  int exit_status;
};

// Googletest prints a failing parameter through this, so a failure shows only the title and not
// the image bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.title;
}

// Same payload under NEW_KEY, so only the checksum and key differ. Its checksum is read back from
// the built bytes with stored_checksum instead of being written out.
const std::string REENCRYPTED = node_bytes("upgrade", "firmware", NODE_FLAG_UPGRADE, NEW_KEY);
// Only byte 7 differs ('e' to 'E'), which is why the expected text says "payload from byte 7".
const std::string CHANGED_FIRMWARE = node_bytes("upgrade", "firmwarE", NODE_FLAG_UPGRADE, KEY);

// The payload is 6+4+1+4+4 = 19 bytes, 14 more than "gamma". It ends in a newline, so the new side
// of the diff carries no missing-newline marker, and the escape byte must come out as the four
// characters \x1b.
const std::string LINED_C = node_bytes("c.txt", "gamma\nled=\x1b[31moff\n");

// The lines of a one-line text without a line end, old to new.
std::string one_line_diff(const std::string& old_line, const std::string& new_line) {
  // A two-space-indented unified hunk in which both sides lack a final newline, so each side is
  // followed by its own marker line.
  return "  @@ -1,1 +1,1 @@\n  -" + old_line + "\n  \\ No newline at end of file\n  +" + new_line +
         "\n  \\ No newline at end of file\n";
}

// Each expected output lists the differences first, then the old and new made lines, then the
// summary. For example, "betas" against "beta" first differs at byte 4, just past the old
// payload's end, and grows the image by one byte to 229.
const Case CASES[] = {
    {"the same package", OLD,
     OLD_MADE + NEW_MADE +
         "old 4 nodes, new 4 nodes, 228 bytes each, the same nodes with the same bytes\n",
     SAME},
    {"one asset changed", FIRMWARE + A + node_bytes("b.txt", "bEta") + C,
     "changed \"b.txt\": old node 2 at offset 115, new node 2 at offset 115: content changed: "
     "checksum 0x0000019c -> 0x0000017c, payload from byte 1\n" +
         one_line_diff("beta", "bEta") + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference\n",
     DIFFER},
    {"one asset grown", FIRMWARE + A + node_bytes("b.txt", "betas") + C,
     "changed \"b.txt\": old node 2 at offset 115, new node 2 at offset 115: content changed: "
     "size 4 -> 5, checksum 0x0000019c -> 0x0000020f, payload from byte 4\n" +
         one_line_diff("beta", "betas") + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 4 nodes, 228 -> 229 bytes (+1), 1 difference\n",
     DIFFER},
    {"one asset given lines, one of them with bytes a terminal would obey",
     FIRMWARE + A + B + LINED_C,
     "changed \"c.txt\": old node 3 at offset 171, new node 3 at offset 171: content changed: "
     "size 5 -> 19, checksum 0x00000203 -> " +
         stored_checksum(LINED_C) +
         ", payload from byte 5\n"
         "  @@ -1,1 +1,2 @@\n  -gamma\n  \\ No newline at end of file\n  +gamma\n"
         "  +led=\\x1b[31moff\n" +
         OLD_MADE + NEW_MADE + "old 4 nodes, new 4 nodes, 228 -> 242 bytes (+14), 1 difference\n",
     DIFFER},
    {"one asset no longer a text", FIRMWARE + A + node_bytes("b.txt", std::string("b\0ta", 4)) + C,
     "changed \"b.txt\": old node 2 at offset 115, new node 2 at offset 115: content changed: "
     "checksum 0x0000019c -> 0x00000137, payload from byte 1\n" +
         OLD_MADE + NEW_MADE + "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference\n",
     DIFFER},
    {"one asset added", FIRMWARE + A + B + node_bytes("d.txt", "delta") + C,
     "added \"d.txt\": new node 3 at offset 171\n" + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 5 nodes, 228 -> 285 bytes (+57), 1 difference\n",
     DIFFER},
    {"one asset removed", FIRMWARE + A + C,
     "removed \"b.txt\": old node 2 at offset 115\n" + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 3 nodes, 228 -> 172 bytes (-56), 1 difference\n",
     DIFFER},
    {"one asset moved", FIRMWARE + B + A + C,
     "moved \"b.txt\": old node 2 at offset 115, new node 1 at offset 60\n" + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference\n",
     DIFFER},
    {"the firmware re-encrypted under a new key only", REENCRYPTED + A + B + C,
     "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0: same firmware, new "
     "session key: checksum 0x000003fc -> " +
         stored_checksum(REENCRYPTED) + ", key 0x00294823 -> 0x6f2e0403\n" + OLD_MADE +
         "new: " + made_line(SEEDS_OF_1700000000) +
         "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference\n",
     DIFFER},
    {"the firmware's payload changed", CHANGED_FIRMWARE + A + B + C,
     "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0: firmware changed: "
     "checksum 0x000003fc -> " +
         stored_checksum(CHANGED_FIRMWARE) + ", payload from byte 7\n" +
         one_line_diff("firmware", "firmwarE") + OLD_MADE + NEW_MADE +
         "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference\n",
     DIFFER},
    {"the package read back from flash", OLD + std::string(284, '\xff'),
     "changed padding: old none, new 284 bytes of 0xff at offset 228; the nodes are the same\n" +
         OLD_MADE + NEW_MADE + "old 4 nodes, new 4 nodes, 228 -> 512 bytes (+284), 1 difference\n",
     DIFFER},
    {"no firmware any more, and everything else changed",
     node_bytes("c.txt", "gamma") + node_bytes("a.txt", "abcd") + node_bytes("e.txt", ""),
     "removed \"upgrade\": old node 0 at offset 0\n"
     "moved \"c.txt\": old node 3 at offset 171, new node 0 at offset 0\n"
     "changed \"a.txt\": old node 1 at offset 60, new node 1 at offset 57: content changed: size 3 "
     "-> 4, checksum 0x00000126 -> 0x0000018a, payload from byte 3\n" +
         one_line_diff("abc", "abcd") +
         "removed \"b.txt\": old node 2 at offset 115\n"
         "added \"e.txt\": new node 2 at offset 113\n" +
         OLD_MADE +
         "new: no firmware node to date it by\nold 4 nodes, new 3 nodes, 228 -> 165 bytes (-63), 5 "
         "differences\n",
     DIFFER},
};

class Diff : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    write_file(scratch / "old.img", OLD);
  }
  // The tool runs with the scratch directory as its working directory, so the relative names given
  // on the command line are the names it prints.
  ToolRun inspect(const std::vector<std::string>& arguments, const ToolOptions& options = {}) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments, options);
  }
};

// Adds the Case parameter to the fixture, so each CASES entry gets a fresh scratch directory
// holding old.img.
class DiffCase : public Diff, public ::testing::WithParamInterface<Case> {};

// No image in CASES has a problem of its own, so standard error must stay empty in every case.
// Standard output is compared whole, so the order of lines matters as well as their text.
TEST_P(DiffCase, NamesEveryDifference) {
  const Case& c = GetParam();
  write_file(scratch / "new.img", c.new_image);
  const ToolRun result = inspect({"--diff", "old.img", "new.img"});
  EXPECT_EQ(console(c.output), result.output);
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(c.exit_status, result.exit_status);
}

// title_as_test_name turns each case's title into its test name.
INSTANTIATE_TEST_SUITE_P(Diff, DiffCase, ::testing::ValuesIn(CASES), title_as_test_name<Case>);

// The same facts as one document, each difference with both nodes' fields.
TEST_F(Diff, JsonGivesEveryDifferenceWithBothNodes) {
  // The new image is 60 + 56 + 55 = 171 bytes: the re-encrypted firmware at 0, b.txt at 60 and
  // a.txt at 116 with "abd". Against OLD that gives four differences and a size difference of 171
  // - 228 = -57.
  write_file(scratch / "new.img", REENCRYPTED + B + node_bytes("a.txt", "abd"));
  const ToolRun result = inspect({"--json", "--diff", "old.img", "new.img"});
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(DIFFER, result.exit_status);
  // parse throws on output that is not one JSON document, which fails the test.
  const nlohmann::json document = nlohmann::json::parse(result.output);
  EXPECT_EQ("old.img", document["old"]["image"]);
  EXPECT_EQ(228, document["old"]["image_size"]);
  EXPECT_EQ(4, document["old"]["node_count"]);
  EXPECT_EQ(3, document["new"]["node_count"]);
  EXPECT_EQ(0, document["new"]["problem_count"]);
  EXPECT_EQ(1, document["old"]["made"]["candidates"][0]["source_date_epoch"]);
  EXPECT_EQ(1700000000, document["new"]["made"]["candidates"][0]["source_date_epoch"]);
  EXPECT_EQ(true, document["new"]["made"]["one_run"]);
  // A node that is both moved and changed (a.txt) appears only as "changed", carrying both its old
  // and new index and offset. A removed node has a null "new" and a null content_changed. "abd"
  // first differs from "abc" at byte 2, and its sum is one higher, 0x127.
  const nlohmann::json expected = {
      {{"change", "changed"},
       {"name", "upgrade"},
       {"old",
        {{"index", 0},
         {"offset", 0},
         {"payload_size", 8},
         {"flags", 4},
         {"checksum", 0x3fc},
         {"session_key", KEY}}},
       {"new",
        {{"index", 0},
         {"offset", 0},
         {"payload_size", 8},
         {"flags", 4},
         {"checksum", std::stoul(stored_checksum(REENCRYPTED), nullptr, 16)},
         {"session_key", NEW_KEY}}},
       {"differs", {"checksum", "key"}},
       {"payload_from_byte", nullptr},
       {"content_changed", false},
       {"text_lines", nullptr},
       {"text_diff", nullptr},
       {"text",
        "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0: same firmware, new "
        "session key: checksum 0x000003fc -> " +
            stored_checksum(REENCRYPTED) + ", key 0x00294823 -> 0x6f2e0403"}},
      {{"change", "moved"},
       {"name", "b.txt"},
       {"old",
        {{"index", 2},
         {"offset", 115},
         {"payload_size", 4},
         {"flags", 0},
         {"checksum", 0x19c},
         {"session_key", 0}}},
       {"new",
        {{"index", 1},
         {"offset", 60},
         {"payload_size", 4},
         {"flags", 0},
         {"checksum", 0x19c},
         {"session_key", 0}}},
       {"differs", nlohmann::json::array()},
       {"payload_from_byte", nullptr},
       {"content_changed", false},
       {"text_lines", nullptr},
       {"text_diff", nullptr},
       {"text", "moved \"b.txt\": old node 2 at offset 115, new node 1 at offset 60"}},
      {{"change", "changed"},
       {"name", "a.txt"},
       {"old",
        {{"index", 1},
         {"offset", 60},
         {"payload_size", 3},
         {"flags", 0},
         {"checksum", 0x126},
         {"session_key", 0}}},
       {"new",
        {{"index", 2},
         {"offset", 116},
         {"payload_size", 3},
         {"flags", 0},
         {"checksum", 0x127},
         {"session_key", 0}}},
       {"differs", {"checksum", "payload"}},
       {"payload_from_byte", 2},
       {"content_changed", true},
       {"text_lines", {{"old", 1}, {"new", 1}}},
       {"text_diff",
        {"@@ -1,1 +1,1 @@", "-abc", "\\ No newline at end of file", "+abd",
         "\\ No newline at end of file"}},
       {"text",
        "changed \"a.txt\": old node 1 at offset 60, new node 2 at offset 116: content changed: "
        "checksum 0x00000126 -> 0x00000127, payload from byte 2"}},
      {{"change", "removed"},
       {"name", "c.txt"},
       {"old",
        {{"index", 3},
         {"offset", 171},
         {"payload_size", 5},
         {"flags", 0},
         {"checksum", 0x203},
         {"session_key", 0}}},
       {"new", nullptr},
       {"differs", nlohmann::json::array()},
       {"payload_from_byte", nullptr},
       {"content_changed", nullptr},
       {"text_lines", nullptr},
       {"text_diff", nullptr},
       {"text", "removed \"c.txt\": old node 3 at offset 171"}}};
  // The whole array is compared, so the order of the differences and every field of each one must
  // match.
  EXPECT_EQ(expected, document["differences"]);
  EXPECT_EQ(171 - 228, document["size_difference"]);
  EXPECT_EQ(4, document["difference_count"]);
  EXPECT_EQ(false, document["same"]);
}

// Pieces of the usual size: a payload that crosses them, compared decrypted under two keys, and
// one read again out of order.
TEST_F(Diff, ComparesPayloadsAcrossThePiecesTheImagesAreReadIn) {
  // The changed byte, 1048600, lies 24 bytes past 2^20 into the payload. Each node adds a 52-byte
  // head, so "other" starts at 1100052 and "upgrade" at 2200104, and each image totals 2200104 +
  // 52 + 126976 = 2327132 bytes.
  const std::string large = varied_bytes(1100000, 41);
  std::string changed = large;
  changed[1048600] = static_cast<char>(changed[1048600] ^ 0x20);
  const std::string firmware = varied_bytes(126976, 42);
  std::string new_firmware = firmware;
  // The firmware changes at byte 126000 and is also re-encrypted under NEW_KEY. The diff must
  // therefore compare the payloads after decrypting each under its own key to find that byte.
  new_firmware[126000] = static_cast<char>(new_firmware[126000] ^ 0x01);
  write_file(scratch / "old.img", node_bytes("large", large) + node_bytes("other", changed) +
                                      node_bytes("upgrade", firmware, NODE_FLAG_UPGRADE, KEY));
  // "other" now holds the unchanged bytes of "large" and comes first. The expected output names
  // only "other" (moved and changed) and "upgrade", not "large".
  write_file(scratch / "new.img",
             node_bytes("other", large) + node_bytes("large", large) +
                 node_bytes("upgrade", new_firmware, NODE_FLAG_UPGRADE, NEW_KEY));
  const ToolRun result = inspect({"--diff", "old.img", "new.img"});
  const std::string firmware_checksums =
      stored_checksum(node_bytes("upgrade", firmware, NODE_FLAG_UPGRADE, KEY)) + " -> " +
      stored_checksum(node_bytes("upgrade", new_firmware, NODE_FLAG_UPGRADE, NEW_KEY));
  EXPECT_EQ(
      console("moved \"other\": old node 1 at offset 1100052, new node 0 at offset 0: content "
              "changed: checksum " +
              stored_checksum(node_bytes("other", changed)) + " -> " +
              stored_checksum(node_bytes("other", large)) +
              ", payload from byte 1048600\n"
              "changed \"upgrade\": old node 2 at offset 2200104, new node 2 at offset "
              "2200104: firmware changed, new session key: checksum " +
              firmware_checksums + ", key 0x00294823 -> 0x6f2e0403, payload from byte 126000\n" +
              OLD_MADE + "new: " + made_line(SEEDS_OF_1700000000) +
              "old 3 nodes, new 3 nodes, 2327132 bytes each, 2 differences\n"),
      result.output);
  EXPECT_EQ(DIFFER, result.exit_status);
}

// Either image may come from standard input, a pipe copied aside or a file read where it
// stands, and is named so.
TEST_F(Diff, ReadsEitherImageFromStandardInput) {
  // The new image lacks b.txt, so both readings must report exactly that one removal.
  write_file(scratch / "new.img", FIRMWARE + A + C);
  // false hands the tool old.img itself as standard input; true copies it through a pipe. The
  // output must be the same either way.
  for (const bool pipe : {false, true}) {
    ToolOptions options;
    options.input = scratch / "old.img";
    options.input_through_pipe = pipe;
    const ToolRun old_piped = inspect({"--diff", "-", "new.img"}, options);
    EXPECT_EQ(console("removed \"b.txt\": old node 2 at offset 115\n" + OLD_MADE + NEW_MADE +
                      "old 4 nodes, new 3 nodes, 228 -> 172 bytes (-56), 1 difference\n"),
              old_piped.output);
    EXPECT_EQ(DIFFER, old_piped.exit_status);
    options.input = scratch / "new.img";
    const ToolRun new_piped = inspect({"--json", "--diff", "old.img", "-"}, options);
    // An image read from standard input is named "standard input" in the JSON document.
    EXPECT_EQ("standard input", nlohmann::json::parse(new_piped.output)["new"]["image"]);
    EXPECT_EQ(DIFFER, new_piped.exit_status);
  }
}

// Each image is verified as without --diff: its problems are named with it, and two images
// with the same broken bytes are the same, but not fine.
TEST_F(Diff, NamesTheProblemsOfEitherImage) {
  std::string broken = OLD;
  // Offset 60 + 52 is the first payload byte of a.txt, which goes from 'a' to 'A'. The stored
  // checksum stays 0x126 while the payload now sums to 65+98+99 = 0x106. So new.img has a problem
  // of its own, and the diff shows no checksum change, only "payload from byte 0".
  broken[60 + 52] = 'A';
  write_file(scratch / "new.img", broken);
  write_file(scratch / "also.img", broken);
  const ToolRun result = inspect({"--diff", "old.img", "new.img"});
  EXPECT_EQ(console("changed \"a.txt\": old node 1 at offset 60, new node 1 at offset 60: content "
                    "changed: payload from byte 0\n" +
                    one_line_diff("abc", "Abc") + OLD_MADE + NEW_MADE +
                    "old 4 nodes, new 4 nodes, 228 bytes each, 1 difference, 1 problem\n"),
            result.output);
  EXPECT_EQ(console("corvane-inspect: new.img: node 1 at offset 60: checksum: expected 0x00000126, "
                    "found 0x00000106 (the sum of the stored payload)\n"),
            result.error_output);
  EXPECT_EQ(DIFFER, result.exit_status);
  // Two identical broken images: no differences, but one problem in each, so the summary counts
  // two and the status is still DIFFER.
  const ToolRun same = inspect({"--diff", "new.img", "also.img"});
  EXPECT_EQ(
      console(OLD_MADE + NEW_MADE +
              "old 4 nodes, new 4 nodes, 228 bytes each, the same nodes with the same bytes, 2 "
              "problems\n"),
      same.output);
  EXPECT_EQ(DIFFER, same.exit_status);
}

// When an image cannot be opened, nothing at all goes to standard output and the status is FAILED.
TEST_F(Diff, FailsWhenAnImageCannotBeRead) {
  const ToolRun missing = inspect({"--diff", "old.img", "missing.img"});
  EXPECT_EQ("", missing.output);
  EXPECT_EQ(
      console("corvane-inspect: cannot open missing.img: " + system_words(MISSING_FILE) + "\n"),
      missing.error_output);
  EXPECT_EQ(FAILED, missing.exit_status);

  // The tool's standard output is closed before it writes, so its first write fails and it must
  // report the broken pipe and exit FAILED.
  ToolOptions closed;
  closed.output = ToolOptions::OUTPUT_CLOSED_EARLY;
  write_file(scratch / "new.img", OLD);
  const ToolRun broken = inspect({"--diff", "old.img", "new.img"}, closed);
  EXPECT_EQ(
      console("corvane-inspect: cannot write standard output: " + system_words(BROKEN_PIPE) + "\n"),
      broken.error_output);
  EXPECT_EQ(FAILED, broken.exit_status);
}

#ifndef _WIN32
// Standard input that a script has begun to read is compared from where it stands, at both
// readings.
TEST_F(Diff, ComparesStandardInputFromWhereItStands) {
  // Sixty filler bytes come before OLD. dd reads them one byte at a time, so it consumes exactly
  // 60 and leaves standard input positioned at the start of OLD. exec then runs the tool, named by
  // "$0", on that same input, which must compare equal to old.img.
  write_file(scratch / "shifted.img", std::string(60, '#') + OLD);
  ToolOptions options;
  options.input = scratch / "shifted.img";
  const ToolRun result =
      run_tool("/bin/sh", scratch,
               {"-c", "dd bs=1 count=60 of=/dev/null 2>/dev/null && exec \"$0\" --diff - old.img",
                CORVANE_INSPECT_EXECUTABLE},
               options);
  EXPECT_EQ(OLD_MADE + NEW_MADE +
                "old 4 nodes, new 4 nodes, 228 bytes each, the same nodes with the same bytes\n",
            result.output);
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(SAME, result.exit_status);
}

// A second reading of the payloads that fails: nothing is said of images not read whole.
TEST_F(Diff, SaysNothingOfImagesItCouldNotReadAgain) {
  // why_not_traced gives a reason to skip, or an empty string when tracing can run here.
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  write_file(scratch / "new.img", OLD);
  // strace makes every pread64 on new.img alone fail with EIO, so the first reading must already
  // fail or the tool must print nothing until its reads of the payloads are done. Standard output
  // must stay empty: no difference is printed for images not read whole.
  const ToolRun result = run_tool(
      STRACE, scratch,
      {"-o", "/dev/null", "-qq", "-P", (scratch / "new.img").string(), "-e",
       "inject=pread64:error=EIO", CORVANE_INSPECT_EXECUTABLE, "--diff", "old.img", "new.img"},
      traced_options());
  EXPECT_EQ("", result.output);
  EXPECT_EQ("corvane-inspect: cannot read new.img: Input/output error\n", result.error_output);
  EXPECT_EQ(FAILED, result.exit_status);
}
#endif

}  // namespace
