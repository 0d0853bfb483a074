// End-to-end runs of the built corvane-inspect in a scratch directory: exact standard output and
// standard error, exit status, and every file left in the directory afterwards.
#include "inspect_e2e.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "byte_order.h"
#include "console.h"
#include "file_tree.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "platform.h"
#include "scratch.h"
#include "system_words.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// The key of the upgrade node in VALID_IMAGE. LINE_UPGRADE spells it out in the key column as
// 0x00294823, and MADE is built for it, so all three change together.
constexpr std::uint32_t KEY = 0x00294823;
// Eight bytes. The listing therefore shows a size of 8 for the upgrade node, and extraction writes
// these bytes, decrypted, to out/upgrade.
const std::string FIRMWARE = "firmware";

// a.txt at 0 (55 bytes), the upgrade node at 55 (60 bytes), the empty e at 115 (52 bytes).
const std::string VALID_IMAGE = node_bytes("a.txt", "abc") +
                                node_bytes("upgrade", FIRMWARE, NODE_FLAG_UPGRADE, KEY) +
                                node_bytes("e", "");
// The checksum column is the sum of the stored payload bytes: 'a'+'b'+'c' = 97+98+99 = 294 =
// 0x126.
const std::string LINE_A =
    "    0           0  a.txt                              3  0x00000126  ok";
// Here the checksum is taken over the bytes as stored under KEY, not over the letters of FIRMWARE.
// Those letters would sum to 861, not 0x3fc = 1020.
const std::string LINE_UPGRADE =
    "    1          55  upgrade          upgrade           8  0x000003fc  ok     0x00294823";
// An empty payload sums to 0. The node is just its 52-byte descriptor, and it ends the image at
// 115 + 52 = 167.
const std::string LINE_E =
    "    2         115  e                                  0  0x00000000  ok";
// The extraction column of lines that end before the key column.
const std::string NO_KEY = "                 ";
// When the packages with the upgrade node of KEY were made.
const std::string MADE = made_line(SEEDS_OF_KEY);

// Each run starts the built corvane-inspect with the scratch directory of ScratchTest as its
// working directory. Relative names such as p.img and out therefore resolve inside it.
class Inspect : public ScratchTest {
 protected:
  // The arguments go to the tool exactly as given; no image name is added.
  ToolRun inspect(const std::vector<std::string>& arguments) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments);
  }
};

// One table-driven run. The image is written to p.img, setup (when set) prepares the directory,
// and the tool's output, error output, exit status and whole directory tree are then compared.
struct Case {
  // Serves as both the test's name and what a failure prints.
  const char* title;
  std::string image;  // written to p.img
  std::vector<std::string> arguments;
  // Expected standard output before console() is applied.
  std::string output;
  std::string error_output;
  int exit_status;
  // Keys are paths under out/; "<dir>" marks a directory, as file_tree reports one.
  std::map<std::string, std::string> extracted;  // what out/ holds afterwards
  // Runs after p.img is written and before the tool starts; nullptr skips it.
  std::function<void(const fs::path&)> setup;
};

// Without this, googletest would print the whole Case, large images included, when a case fails;
// this prints only the title.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.title;
}

// Takes the image by value and flips the lowest bit of one byte. For offset 52, the first payload
// byte of a.txt, 'a' (97) becomes 96, so the sum drops from 0x126 to 0x125.
std::string flipped(std::string image, const std::size_t offset) {
  image[offset] = static_cast<char>(image[offset] ^ 0x01);
  return image;
}

// Makes the tool write every node it can into out, a directory relative to the scratch directory.
const std::vector<std::string> EXTRACT = {"--extract", "out", "p.img"};

// Windows file systems take "\xc9" and "\xe9" (E acute in either case, code page 1252) for one
// letter: there the second of two such nodes needs a name of its own.
#ifdef _WIN32
const std::string SECOND_ACCENTED_SUFFIX = ".1";
#else
// Elsewhere the two accented names are different files, so the second keeps its own name.
const std::string SECOND_ACCENTED_SUFFIX = "";
#endif

// A node large enough that the firmware after it crosses the 1 MiB pieces the image is read in:
// the key stream must go on from piece to piece.
const std::string LARGE_PAYLOAD = varied_bytes(1048000, 11);
// The large node takes 1048000 + 52 = 1048052 bytes. The firmware payload therefore starts at
// 1048104 and crosses the 1048576 mark at its 472nd byte.
const std::string LARGE_FIRMWARE = varied_bytes(126976, 12);
// Its listed offset is 0, and the firmware node follows it at 1048052.
const std::string LARGE_NODE = node_bytes("large", LARGE_PAYLOAD);
// The key column shows this key in lowercase hex as 0x7fff7fff.
const std::string LARGE_FIRMWARE_NODE =
    node_bytes("upgrade", LARGE_FIRMWARE, NODE_FLAG_UPGRADE, 0x7FFF7FFF);
// These seed and time pairs feed made_line for the key 0x7FFF7FFF. They belong to that key and
// change with it.
const std::vector<SeedTime> SEEDS_OF_LARGE_KEY = {
    {277791231, "1978-10-21 04:13:51"},  {1829414469, "2027-12-21 18:41:09"},
    {2127344674, "2037-05-31 01:04:34"}, {2425274879, "2046-11-08 07:27:59"},
    {3976898117, "2096-01-08 21:55:17"}, {4274828322, "2105-06-19 04:18:42"}};

// Each entry becomes one instance of PrintsAndWritesExactly, named by its title.
const Case CASES[] = {
    {"a valid image is listed",
     VALID_IMAGE,
     {"p.img"},
     HEADER + LINE_A + "\n" + LINE_UPGRADE + "\n" + LINE_E + "\n" + MADE +
         "3 nodes, 167 bytes, valid\n",
     "",
     VALID,
     {},
     nullptr},
    {"every node is extracted, the firmware decrypted, an earlier file replaced",
     VALID_IMAGE,
     EXTRACT,
     EXTRACT_HEADER + LINE_A + NO_KEY + "a.txt\n" + LINE_UPGRADE + "  upgrade\n" + LINE_E + NO_KEY +
         "e\n" + MADE + "3 nodes, 167 bytes, valid\n",
     "",
     VALID,
     {{"a.txt", "abc"}, {"upgrade", FIRMWARE}, {"e", ""}},
     [](const fs::path& scratch) {
       // Makes out exist before the run, so extraction writes into an existing directory.
       fs::create_directory(scratch / "out");
       // Longer than "abc": the expected out/a.txt holds only "abc", so the file is replaced
       // whole, with no tail of the old text left behind.
       write_file(scratch / "out" / "a.txt", "an earlier, longer file");
     }},
    {"the firmware is decrypted across the pieces the image is read in",
     LARGE_NODE + LARGE_FIRMWARE_NODE,
     EXTRACT,
     EXTRACT_HEADER + "    0           0  large                        1048000  " +
         stored_checksum(LARGE_NODE) + "  ok                 large\n" +
         "    1     1048052  upgrade          upgrade      126976  " +
         stored_checksum(LARGE_FIRMWARE_NODE) + "  ok     0x7fff7fff  upgrade\n" +
         made_line(SEEDS_OF_LARGE_KEY) + "2 nodes, 1175080 bytes, valid\n",
     "",
     VALID,
     {{"large", LARGE_PAYLOAD}, {"upgrade", LARGE_FIRMWARE}},
     nullptr},
    {"an image with no node is valid",
     "",
     EXTRACT,
     EXTRACT_HEADER + NO_NODE + "0 nodes, 0 bytes, valid\n",
     "",
     VALID,
     {},
     nullptr},
    {"a flipped payload byte fails the checksum and is not extracted",
     flipped(VALID_IMAGE, 52),
     EXTRACT,
     EXTRACT_HEADER +
         "    0           0  a.txt                              3  0x00000126  BAD                "
         "(not extracted)\n" +
         LINE_UPGRADE + "  upgrade\n" + LINE_E + NO_KEY + "e\n" + MADE +
         "3 nodes, 167 bytes, 1 problem\n",
     "corvane-inspect: node 0 at offset 0: checksum: expected 0x00000126, found 0x00000125 (the "
     "sum of the stored payload)\n",
     PROBLEMS,
     {{"upgrade", FIRMWARE}, {"e", ""}},
     nullptr},
    {"an image cut short ends in a node past its end",
     VALID_IMAGE.substr(0, 110),
     EXTRACT,
     EXTRACT_HEADER + LINE_A + NO_KEY +
         "a.txt\n"
         "    1          55  upgrade          upgrade           8  0x000003fc  -      0x00294823  "
         "(not extracted)\n" +
         MADE + "2 nodes, 110 bytes, 1 problem\n",
     "corvane-inspect: node 1 at offset 55: node_size: expected at most 55 (the bytes left in the "
     "image), found 60; no node after it can be found\n",
     PROBLEMS,
     {{"a.txt", "abc"}},
     nullptr},
    {"stray bytes after the last node",
     VALID_IMAGE + "\n\n\n",
     {"p.img"},
     HEADER + LINE_A + "\n" + LINE_UPGRADE + "\n" + LINE_E + "\n" + MADE +
         "3 nodes, 170 bytes, 1 problem\n",
     "corvane-inspect: node 3 at offset 167: descriptor: expected 52 bytes, found 3 bytes at the "
     "end of the image\n",
     PROBLEMS,
     {},
     nullptr},
    {"a node_size below 52 ends the walk",
     with(VALID_IMAGE, 55 + 12, 10),
     EXTRACT,
     EXTRACT_HEADER + LINE_A + NO_KEY +
         "a.txt\n"
         "    1          55  upgrade          upgrade           8  0x000003fc  -      0x00294823  "
         "(not extracted)\n" +
         MADE + "2 nodes, 167 bytes, 2 problems\n",
     "corvane-inspect: node 1 at offset 55: node_size: expected at least 52, found 10; no node "
     "after it can be found\n"
     "corvane-inspect: node 1 at offset 55: node_size: expected 60 (file_size + 52), found 10\n",
     PROBLEMS,
     {{"a.txt", "abc"}},
     nullptr},
    {"a node_size far past the end ends the walk",
     with(VALID_IMAGE, 55 + 12, 0x7FFFFFFF),
     {"p.img"},
     HEADER + LINE_A +
         "\n"
         "    1          55  upgrade          upgrade           8  0x000003fc  -      "
         "0x00294823\n" +
         MADE + "2 nodes, 167 bytes, 2 problems\n",
     "corvane-inspect: node 1 at offset 55: node_size: expected at most 112 (the bytes left in "
     "the image), found 2147483647; no node after it can be found\n"
     "corvane-inspect: node 1 at offset 55: node_size: expected 60 (file_size + 52), found "
     "2147483647\n",
     PROBLEMS,
     {},
     nullptr},
    {"hostile names are not extracted and nothing is written outside DIR",
     node_bytes("../x", "x") + node_bytes("a/b", "y") + node_bytes("..", "z") +
         node_bytes("ok", "fine"),
     EXTRACT,
     EXTRACT_HEADER +
         "    0           0  ../x                               1  0x00000078  ok                 "
         "(not extracted)\n"
         "    1          53  a/b                                1  0x00000079  ok                 "
         "a/b\n"
         "    2         106  ..                                 1  0x0000007a  ok                 "
         "(not extracted)\n"
         "    3         159  ok                                 4  0x000001a2  ok                 "
         "ok\n" +
         NO_FIRMWARE + "4 nodes, 215 bytes, 2 problems\n",
     "corvane-inspect: node 0 at offset 0: name: expected a plain file name or such names joined "
     "by \"/\", found \"../x\"; not extracted\n"
     "corvane-inspect: node 2 at offset 106: name: expected a plain file name or such names joined "
     "by \"/\", found \"..\"; not extracted\n",
     PROBLEMS,
     {{"a", "<dir>"}, {"a/b", "y"}, {"ok", "fine"}},
     nullptr},
    {"nodes of one name are written side by side and each is named",
     node_bytes("upgrade", "one", NODE_FLAG_UPGRADE, 0x11) +
         node_bytes("upgrade", "two", NODE_FLAG_UPGRADE, 0x22) + node_bytes("A.txt", "A") +
         node_bytes("a.txt", "a"),
     EXTRACT,
     EXTRACT_HEADER +
         "    0           0  upgrade          upgrade           3  0x00000145  ok     0x00000011  "
         "upgrade\n"
         "    1          55  upgrade          upgrade           3  0x00000123  ok     0x00000022  "
         "upgrade.1\n"
         "    2         110  A.txt                              1  0x00000041  ok                 "
         "A.txt\n"
         "    3         163  a.txt                              1  0x00000061  ok                 "
         "a.txt.1\n" +
         NOT_ONE_RUN +
         "note: the package holds 2 firmware nodes (corvane packs every input that ends in .bin "
         "as one)\n"
         "4 nodes, 216 bytes, valid\n",
     "",
     VALID,
     {{"upgrade", "one"}, {"upgrade.1", "two"}, {"A.txt", "A"}, {"a.txt.1", "a"}},
     nullptr},
    {"names of one file on the system are written side by side",
     node_bytes("caf\xc9", "x") + node_bytes("caf\xe9", "y"),
     EXTRACT,
     EXTRACT_HEADER +
         "    0           0  caf\\xc9                            1  0x00000078  ok                 "
         "caf\\xc9\n"
         "    1          53  caf\\xe9                            1  0x00000079  ok                "
         " " +
         "caf\\xe9" + SECOND_ACCENTED_SUFFIX + "\n" + NO_FIRMWARE + "2 nodes, 106 bytes, valid\n",
     "",
     VALID,
     {{"caf\xc9", "x"}, {"caf\xe9" + SECOND_ACCENTED_SUFFIX, "y"}},
     nullptr},
};

// Combines the scratch-directory fixture with the Case parameter.
class InspectCase : public Inspect, public ::testing::WithParamInterface<Case> {};

// Any file the tool writes beyond what a case expects, or any change to p.img, fails the final
// tree comparison.
TEST_P(InspectCase, PrintsAndWritesExactly) {
  const Case& c = GetParam();
  // Written before setup, so a setup step can rely on the image being there.
  write_file(scratch / "p.img", c.image);
  if (c.setup) c.setup(scratch);
  const ToolRun result = inspect(c.arguments);
  EXPECT_EQ(console(c.output), result.output);
  EXPECT_EQ(console(c.error_output), result.error_output);
  EXPECT_EQ(c.exit_status, result.exit_status);
  // p.img must come out byte for byte as written, so every case also checks that the image is left
  // untouched.
  std::map<std::string, std::string> expected = {{"p.img", c.image}};
  // In this table only the EXTRACT cases pass more than one argument. A case with other options
  // and no --extract would wrongly expect an out directory here.
  if (c.arguments.size() > 1) expected["out"] = "<dir>";
  // Nested names such as a/b become out/a/b; their folders must be listed in extracted as "<dir>".
  for (const auto& [name, bytes] : c.extracted) expected["out/" + name] = bytes;
  EXPECT_EQ(expected, file_tree(scratch));
}

// Test names are derived from each Case's title rather than from its index.
INSTANTIATE_TEST_SUITE_P(Inspect, InspectCase, ::testing::ValuesIn(CASES),
                         title_as_test_name<Case>);

// Only a regular file is read: a directory, a FIFO (which would block) or a device is refused.
TEST_F(Inspect, RefusesAnImageThatCannotBeOpened) {
  // A directory can be opened by name yet is not a regular file, so it must be refused with the
  // "not a regular file" reason.
  fs::create_directory(scratch / "dir");
#ifdef _WIN32
  // NUL is a device on Windows. The empty string checks that an empty path is reported as such.
  const std::vector<std::string> images = {"missing", "dir", "NUL", ""};
#else
  // Nothing ever opens the FIFO for writing, so a reader opening it would block. The test would
  // hang if the tool tried to read it.
  ASSERT_EQ(0, mkfifo((scratch / "fifo").c_str(), 0600));
  // /dev/zero never ends, so reading it as an image would not finish.
  const std::vector<std::string> images = {"missing", "dir", "fifo", "/dev/zero", ""};
#endif
  for (const std::string& image : images) {
    const ToolRun result = inspect({image});
    // Only a name that does not exist and an empty name get the system's own wording. Every other
    // entry opens but is not a regular file.
    const std::string reason = image == "missing" ? system_words(MISSING_FILE)
                               : image.empty()    ? system_words(MISSING_PATH)
                                                  : "not a regular file";
    // Refusal happens before any listing, so no header is printed.
    EXPECT_EQ("", result.output) << image;
    EXPECT_EQ(console("corvane-inspect: cannot open " + image + ": " + reason + "\n"),
              result.error_output);
    EXPECT_EQ(FAILED, result.exit_status) << image;
  }
}

// The image is valid; the failure comes only from the directory step.
TEST_F(Inspect, FailsWhenDirCannotBeMade) {
  write_file(scratch / "p.img", VALID_IMAGE);
  // A file named out stands where DIR must be, so creating the directory fails with the system's
  // not-a-directory reason.
  write_file(scratch / "out", "a file");
  const ToolRun result = inspect(EXTRACT);
  // DIR is made before the listing starts, so nothing is printed.
  EXPECT_EQ("", result.output);
  EXPECT_EQ(console("corvane-inspect: cannot create directory out: " +
                    system_words(NOT_A_DIRECTORY) + "\n"),
            result.error_output);
  EXPECT_EQ(FAILED, result.exit_status);
}

// After a file that cannot be written nothing more is written, but the listing goes on to its
// end, so the JSON document is still whole.
TEST_F(Inspect, FailsWhenAFileCannotBeWritten) {
  // An intact image, so the only failure comes from writing.
  write_file(scratch / "p.img", VALID_IMAGE);
  // A directory at out/a.txt stops the first node, at offset 0, from being written as a file.
  fs::create_directories(scratch / "out" / "a.txt");
  const ToolRun result = inspect({"--json", "--extract", "out", "p.img"});
  EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: cannot write a.txt in out: " +
                    system_words(IS_A_DIRECTORY) + "\n"),
            result.error_output);
  // The write error makes the exit status FAILED even though the image itself passes every check
  // (valid stays true).
  EXPECT_EQ(FAILED, result.exit_status);
  // parse throws on a cut-off document, so this line is what checks that the listing ran to its
  // end.
  const nlohmann::json document = nlohmann::json::parse(result.output);
  ASSERT_EQ(3u, document["nodes"].size());
  // Once writing stops, no node is extracted: not a.txt, which failed, and not the two after it.
  for (const nlohmann::json& node : document["nodes"]) EXPECT_TRUE(node["extracted_as"].is_null());
  EXPECT_EQ(true, document["valid"]);
  const std::map<std::string, std::string> expected = {
      {"p.img", VALID_IMAGE}, {"out", "<dir>"}, {"out/a.txt", "<dir>"}};
  EXPECT_EQ(expected, file_tree(scratch));
}

TEST_F(Inspect, JsonIsValidForAnyNameBytes) {
  // Holds a quote, a backslash, control bytes and bytes that are not valid UTF-8. Byte 4 is 0xC3.
  const std::string name = "\"\\\x07\x7f\xc3\x28\xff ";
  // The first node takes 52 + 3 = 55 bytes and the empty-named one 52, so the stray byte sits at
  // 107. These are the offsets in the expected errors.
  const std::string image = node_bytes(name, "abc") + node_bytes("", "") + "\x01";
  write_file(scratch / "p.img", image);
  const ToolRun result = inspect({"--json", "p.img"});
  EXPECT_EQ(PROBLEMS, result.exit_status);
  const nlohmann::json document = nlohmann::json::parse(result.output);
  ASSERT_EQ(2u, document["nodes"].size());
  // The shown name escapes the backslash and non-printing bytes but keeps the quote, the space and
  // 0x28 as "(".
  EXPECT_EQ("\"\\\\\\x07\\x7f\\xc3(\\xff ", document["nodes"][0]["name"]);
  // name_field holds the raw bytes as numbers, so 0xC3 survives even though it cannot stand in a
  // JSON string.
  EXPECT_EQ(0xC3, document["nodes"][0]["name_field"][4]);
  EXPECT_EQ("name_empty", document["nodes"][1]["problems"][0]["rule"]);
  EXPECT_EQ("trailing_bytes", document["image_problems"][0]["rule"]);
  // One name problem plus one trailing-bytes problem on the image.
  EXPECT_EQ(2, document["problem_count"]);
  EXPECT_EQ(false, document["valid"]);
  EXPECT_EQ(console("corvane-inspect: node 1 at offset 55: name: expected at least one character, "
                    "found an empty name\n"
                    "corvane-inspect: node 2 at offset 107: descriptor: expected 52 bytes, found 1 "
                    "byte at the end of the image\n"),
            result.error_output);
}

// What corvane packs, corvane-inspect gives back byte for byte. The firmware's key is read from
// the package, which must then be exactly the nodes of a correct packer under that key; the
// package was made at SOURCE_DATE_EPOCH, so that the listing names that second. Names are bytes to
// both tools: on Windows the code page of the file APIs gives them their characters (0x80 is the
// euro sign under 1252).
TEST_F(Inspect, ExtractsEveryFileCorvanePacked) {
  // Written to the scratch directory and packed by corvane. app.bin is the input that becomes the
  // firmware node "upgrade".
  const std::map<std::string, std::string> inputs = {
      {"empty", ""},
      {"app.bin", varied_bytes(126976, 5)},
      {"with space.txt", "spaces"},
      {"dots.in.name", "dots"},
      {"\x80\xe9\xff.dat", varied_bytes(300, 6)},
      {"a.txt", "abc"},
  };
  // native_path turns the name bytes into a path the platform's file APIs take.
  for (const auto& [name, bytes] : inputs) write_file(scratch / native_path(name), bytes);
  // a.txt is given twice, so the package holds two nodes of that name and extraction must write
  // the second as a.txt.1.
  const std::vector<std::string> order = {
      "empty", "app.bin", "with space.txt", "dots.in.name", "\x80\xe9\xff.dat", "a.txt", "a.txt"};
  ToolOptions at_1700000000;
  // Fixes the packing time, so the listing's made line can be given exactly, through
  // SEEDS_OF_1700000000.
  at_1700000000.environment = {"SOURCE_DATE_EPOCH=1700000000"};
  ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, order, at_1700000000).exit_status);
  const std::string package = read_file(scratch / "package.img");
  // The first node, "empty", is a bare 52-byte descriptor. The four key bytes read next, at 84 to
  // 87 inside the second descriptor, must therefore lie within the package.
  ASSERT_GT(package.size(), 52u + 36u);
  // Only the key is taken from the package; it is read little-endian.
  const std::uint32_t key = get_le32(reinterpret_cast<const std::uint8_t*>(&package[52 + 32]));
  // Rebuilt with the read key, so every other byte of the package is still checked against
  // node_bytes.
  const std::string firmware_node =
      node_bytes("upgrade", inputs.at("app.bin"), NODE_FLAG_UPGRADE, key);
  const std::string odd_node = node_bytes("\x80\xe9\xff.dat", inputs.at("\x80\xe9\xff.dat"));
  ASSERT_EQ(node_bytes("empty", "") + firmware_node + node_bytes("with space.txt", "spaces") +
                node_bytes("dots.in.name", "dots") + odd_node + node_bytes("a.txt", "abc") +
                node_bytes("a.txt", "abc"),
            package);

  // Extraction runs on corvane's own output; every node is expected to pass.
  const ToolRun result = inspect({"--extract", "out", "package.img"});
  // Each offset is the previous one plus 52 plus the payload size. For example 52 + 127028 =
  // 127080, and 127601 + 55 = 127656, the total. The checksum 0x27f for "spaces" is
  // 115+112+97+99+101+115 = 639.
  EXPECT_EQ(console(EXTRACT_HEADER +
                    "    0           0  empty                              0  0x00000000  ok       "
                    "          empty\n"
                    "    1          52  upgrade          upgrade      126976  " +
                    stored_checksum(firmware_node) + "  ok     " + hex(key) +
                    "  upgrade\n"
                    "    2      127080  with space.txt                     6  0x0000027f  ok       "
                    "          with space.txt\n"
                    "    3      127138  dots.in.name                       4  0x000001ba  ok       "
                    "          dots.in.name\n"
                    "    4      127194  \\x80\\xe9\\xff.dat                  300  " +
                    stored_checksum(odd_node) +
                    "  ok                 \\x80\\xe9\\xff.dat\n"
                    "    5      127546  a.txt                              3  0x00000126  ok       "
                    "          a.txt\n"
                    "    6      127601  a.txt                              3  0x00000126  ok       "
                    "          a.txt.1\n" +
                    made_line(SEEDS_OF_1700000000) + "7 nodes, 127656 bytes, valid\n"),
            result.output);
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(VALID, result.exit_status);

  // The inputs stay at the top level beside package.img, and out receives a copy of each.
  std::map<std::string, std::string> expected = inputs;
  expected["package.img"] = package;
  expected["out"] = "<dir>";
  for (const auto& [name, bytes] : inputs) {
    // app.bin comes back under its node name, upgrade.
    expected["out/" + (name == "app.bin" ? std::string("upgrade") : name)] = bytes;
  }
  // The second a.txt node gets a name of its own rather than overwriting the first.
  expected["out/a.txt.1"] = "abc";
  EXPECT_EQ(expected, file_tree(scratch));
  // A listing-only run of the same package must also report it valid.
  EXPECT_EQ(VALID, inspect({"package.img"}).exit_status);
}

}  // namespace
