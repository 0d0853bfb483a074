// End-to-end runs of corvane-inspect's command line in a scratch directory: every way of giving
// its options and IMAGE, standard input, --max-size, and what it says of an image it could not
// read whole. Exact standard output and standard error, and exit status.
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
#include "system_words.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string USAGE =
    "usage: corvane-inspect [--json | --long | --markdown] [--html FILE] [--extract DIR]\n"
    "                       [--max-size BYTES] IMAGE [--against FILE_OR_DIR ...]\n"
    "       corvane-inspect [--json | --markdown] [--html FILE] [--max-size BYTES]\n"
    "                       --diff OLD NEW\n"
    "       corvane-inspect --cat NAME IMAGE\n"
    "       corvane-inspect --help | --version\n";
const std::string HELP =
    USAGE +
    "\n"
    "Lists the nodes of the corvane package image IMAGE, verifies every one of them and\n"
    "says when the package was made. IMAGE - reads the image from standard input.\n"
    "  --json            print the listing as one JSON document, SHA-256s included\n"
    "  -l, --long        show the SHA-256 of each node's file and of the image\n"
    "  --markdown        print the sizes as Markdown: a table of the nodes, their shares\n"
    "                    of the image and of the budget, problems and notes under it\n"
    "  --html FILE       write the sizes as one self-contained page to FILE as well: a\n"
    "                    storage map, the listing as a table, SHA-256s, problems, notes\n"
    "  --extract DIR     write each node that passes verification to a file in DIR named\n"
    "                    after the node, the firmware decrypted; DIR is created if missing\n"
    "  --max-size BYTES  an image longer than BYTES is a problem (with --diff, either\n"
    "                    image); K, M or G after the number counts KiB, MiB or GiB\n"
    "  --against FILE_OR_DIR ...\n"
    "                    check that IMAGE holds exactly what corvane FILE_OR_DIR ... run\n"
    "                    now from this directory would write; every argument after\n"
    "                    --against is an input, as corvane takes it, and a match\n"
    "                    names the command that makes IMAGE again byte for byte\n"
    "  --diff OLD NEW    compare two images node by node: each node added, removed,\n"
    "                    moved or changed, and when each image was made\n"
    "  --cat NAME        write the file of the node NAME (as --extract names it) to\n"
    "                    standard output, once it is verified\n"
    "  -h, --help        print this help\n"
    "  -V, --version     print the version\n"
    "Options come before or after IMAGE, up to --against; -- ends them, and the argument\n"
    "after it is IMAGE (the two after it OLD and NEW with --diff).\n"
    "\n"
    "Exit status: 0 the image is valid (and every node was extracted, and it holds exactly\n"
    "the inputs), 1 it has problems or differs from the inputs (each named on standard\n"
    "error), 2 a usage error, an image or input that cannot be read, or a file that cannot\n"
    "be written. With --diff: 0 the two hold the same nodes with the same bytes, 1 they\n"
    "differ or one has problems, 2 as above.\n";

// a.txt at 0 (55 bytes), b.txt at 55 (56 bytes): p.img in every case, and the two files.
const std::string IMAGE = node_bytes("a.txt", "abc") + node_bytes("b.txt", "beta");
const std::string LINES =
    HEADER +
    "    0           0  a.txt                              3  0x00000126  ok\n"
    "    1          55  b.txt                              4  0x0000019c  ok\n";
const std::string LISTING = LINES + NO_FIRMWARE + "2 nodes, 111 bytes, valid\n";
const std::string EXTRACTED = EXTRACT_HEADER +
                              "    0           0  a.txt                              3  0x00000126 "
                              " ok                 a.txt\n"
                              "    1          55  b.txt                              4  0x0000019c "
                              " ok                 b.txt\n" +
                              NO_FIRMWARE + "2 nodes, 111 bytes, valid\n";

// The JSON document of IMAGE; max_size is its member's line, when --max-size was given.
std::string json_document(const std::string& max_size = "") {
  return "{\n"
         "  \"image_size\": 111,\n" +
         max_size +
         "  \"nodes\": [\n"
         "    {\"index\":0,\"offset\":0,\"magic\":1852793957,\"version\":52,\"flags\":0,"
         "\"node_size\":55,\"file_size\":3,\"header_size\":52,\"checksum\":294,\"payload_size\":3,"
         "\"session_key\":0,\"name\":\"a.txt\",\"name_field\":[97,46,116,120,116,0,0,0,0,0,0,0,0,"
         "0,0,0],\"upgrade\":false,\"payload_sum\":294,\"checksum_matches\":true,"
         "\"session_key_draw\":null,\"sha256\":"
         "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\",\"problems\":[]},"
         "\n"
         "    {\"index\":1,\"offset\":55,\"magic\":1852793957,\"version\":52,\"flags\":0,"
         "\"node_size\":56,\"file_size\":4,\"header_size\":52,\"checksum\":412,\"payload_size\":4,"
         "\"session_key\":0,\"name\":\"b.txt\",\"name_field\":[98,46,116,120,116,0,0,0,0,0,0,0,0,"
         "0,0,0],\"upgrade\":false,\"payload_sum\":412,\"checksum_matches\":true,"
         "\"session_key_draw\":null,\"sha256\":"
         "\"f44e64e75f3948e9f73f8dfa94721c4ce8cbb4f265c4790c702b2d41cfbf2753\",\"problems\":[]}"
         "\n"
         "  ],\n"
         "  \"image_problems\": [],\n"
         "  \"padding\": null,\n"
         "  \"sha256\": \"e546729dfc233f5a92ce31bd0edfc88159f4782416bd6db9c50e8089cfc7400b\",\n"
         "  \"made\": null,\n"
         "  \"notes\": [\"the package holds no firmware node\"],\n"
         "  \"node_count\": 2,\n"
         "  \"problem_count\": 0,\n"
         "  \"complete\": true,\n"
         "  \"valid\": true\n"
         "}\n";
}

// Where standard input comes from: nothing, p.img as a file, or p.img through a pipe; or it is
// closed.
enum Input { NO_INPUT, FILE_INPUT, PIPE_INPUT, CLOSED_INPUT };

struct Case {
  const char* title;
  std::vector<std::string> arguments;
  Input input;
  std::string output;
  std::string error_output;
  int exit_status;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.title;
}

std::string usage_error(const std::string& why) {
  return "corvane-inspect: " + why + "\n" + USAGE;
}

const Case CASES[] = {
    {"IMAGE alone", {"p.img"}, NO_INPUT, LISTING, "", VALID},
    {"an option after IMAGE", {"p.img", "--json"}, NO_INPUT, json_document(), "", VALID},
    {"options on both sides of IMAGE, a value after an equals sign",
     {"--max-size=1K", "p.img", "--json"},
     NO_INPUT,
     json_document("  \"max_size\": 1024,\n"),
     "",
     VALID},
    {"long options cut to a prefix that names them alone",
     {"--max", "111", "--j", "p.img"},
     NO_INPUT,
     json_document("  \"max_size\": 111,\n"),
     "",
     VALID},
    {"--extract=DIR after IMAGE", {"p.img", "--extract=out"}, NO_INPUT, EXTRACTED, "", VALID},
    {"a value is taken whatever it looks like",
     {"--extract", "--json", "p.img"},
     NO_INPUT,
     EXTRACTED,
     "",
     VALID},
    {"-- makes the next argument IMAGE", {"--", "-p.img"}, NO_INPUT, LISTING, "", VALID},
    {"--against may follow IMAGE after --",
     {"--", "p.img", "--against", "a.txt", "b.txt"},
     NO_INPUT,
     LINES + rebuild_line({}, "a.txt b.txt") + NO_FIRMWARE + "2 nodes, 111 bytes, valid\n",
     "",
     VALID},
    {"every argument after --against is an input",
     {"p.img", "--against", "a.txt", "--json"},
     NO_INPUT,
     LINES + NO_FIRMWARE + "2 nodes, 111 bytes, valid, differs from its inputs in 2 places\n",
     "corvane-inspect: node 1 at offset 55: no input accounts for \"b.txt\"\n"
     "corvane-inspect: input --json: refused by corvane: Can NOT stat --json.\n",
     PROBLEMS},
    {"- reads a pipe", {"-"}, PIPE_INPUT, LISTING, "", VALID},
    // A closed standard input is no empty package.
    {"- with standard input closed",
     {"-"},
     CLOSED_INPUT,
     "",
     "corvane-inspect: cannot read standard input: " + system_words(CLOSED_HANDLE) + "\n",
     FAILED},
    {"- reads a file", {"-"}, FILE_INPUT, LISTING, "", VALID},
    {"- between options",
     {"--json", "-", "--max-size", "111"},
     PIPE_INPUT,
     json_document("  \"max_size\": 111,\n"),
     "",
     VALID},
    {"-h", {"-h"}, NO_INPUT, HELP, "", VALID},
    {"--help after IMAGE", {"p.img", "--help"}, NO_INPUT, HELP, "", VALID},
    {"-V", {"-V"}, NO_INPUT, "corvane-inspect 2.2\n", "", VALID},
    {"--version", {"--version", "p.img"}, NO_INPUT, "corvane-inspect 2.2\n", "", VALID},
    {"an unknown long option",
     {"p.img", "--list"},
     NO_INPUT,
     "",
     usage_error("unknown option --list"),
     FAILED},
    {"an unknown short option",
     {"-j", "p.img"},
     NO_INPUT,
     "",
     usage_error("unknown option -j"),
     FAILED},
    {"a value for an option that takes none",
     {"--json=yes", "p.img"},
     NO_INPUT,
     "",
     usage_error("--json takes no value"),
     FAILED},
    {"an option without its value",
     {"p.img", "--extract"},
     NO_INPUT,
     "",
     usage_error("--extract needs a directory"),
     FAILED},
    {"a size that is not one",
     {"--max-size", "1.5M", "p.img"},
     NO_INPUT,
     "",
     usage_error("--max-size 1.5M: expected a number of bytes, optionally followed by K, M or G"),
     FAILED},
    {"a second IMAGE",
     {"p.img", "q.img"},
     NO_INPUT,
     "",
     usage_error("unexpected argument q.img after IMAGE"),
     FAILED},
    {"--against before IMAGE",
     {"--against", "a.txt", "p.img"},
     NO_INPUT,
     "",
     usage_error("--against comes after IMAGE"),
     FAILED},
    {"no IMAGE", {"--json"}, NO_INPUT, "", usage_error("no IMAGE given"), FAILED},
    {"--diff with an option it excludes",
     {"--diff", "p.img", "p.img", "--extract", "out"},
     NO_INPUT,
     "",
     usage_error("--diff excludes --extract"),
     FAILED},
    // Neither ESC nor BEL reaches the terminal: the title of the window stays as it was.
    {"control bytes in an argument",
     {"pkg", "\x1b]0;x\a"},
     NO_INPUT,
     "",
     usage_error("unexpected argument \\x1b]0;x\\x07 after IMAGE"),
     FAILED},
};

class CommandLine : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    write_file(scratch / "p.img", IMAGE);
    write_file(scratch / "a.txt", "abc");
    write_file(scratch / "b.txt", "beta");
  }
  ToolRun inspect(const std::vector<std::string>& arguments, const ToolOptions& options = {}) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments, options);
  }
};

class CommandLineCase : public CommandLine, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineCase, PrintsExactly) {
  const Case& c = GetParam();
  write_file(scratch / "-p.img", IMAGE);
  ToolOptions options;
  if (c.input != NO_INPUT) options.input = scratch / "p.img";
  options.input_through_pipe = c.input == PIPE_INPUT;
  options.input_closed = c.input == CLOSED_INPUT;
  const ToolRun result = inspect(c.arguments, options);
  EXPECT_EQ(console(c.output), result.output);
  EXPECT_EQ(console(c.error_output), result.error_output);
  EXPECT_EQ(c.exit_status, result.exit_status);
}

INSTANTIATE_TEST_SUITE_P(Inspect, CommandLineCase, ::testing::ValuesIn(CASES),
                         title_as_test_name<Case>);

// From a pipe, everything works as from a file: JSON, --against and --extract in one run, over
// an image larger than the pieces it is copied and read in.
TEST_F(CommandLine, StandardInputFromAPipeIsInspectedAsAFile) {
  const std::string large = varied_bytes(1100000, 21);
  const std::string firmware = varied_bytes(126976, 22);
  write_file(scratch / "large.dat", large);
  write_file(scratch / "app.bin", firmware);
  const std::string image =
      node_bytes("large.dat", large) + node_bytes("upgrade", firmware, NODE_FLAG_UPGRADE, 0x1234);
  write_file(scratch / "piped.img", image);
  ToolOptions options;
  options.input = scratch / "piped.img";
  options.input_through_pipe = true;
  const ToolRun result =
      inspect({"--json", "--extract", "out", "-", "--against", "large.dat", "app.bin"}, options);
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(VALID, result.exit_status);
  const nlohmann::json document = nlohmann::json::parse(result.output);
  EXPECT_EQ(image.size(), document["image_size"]);
  EXPECT_EQ(2, document["node_count"]);
  EXPECT_EQ(true, document["complete"]);
  EXPECT_EQ(true, document["valid"]);
  EXPECT_EQ(true, document["matches_inputs"]);
  EXPECT_EQ(large, read_file(scratch / "out" / "large.dat"));
  EXPECT_EQ(firmware, read_file(scratch / "out" / "upgrade"));

  write_file(scratch / "empty.img", "");
  options.input = scratch / "empty.img";
  const ToolRun empty = inspect({"-"}, options);
  EXPECT_EQ(console(HEADER + NO_NODE + "0 nodes, 0 bytes, valid\n"), empty.output);
  EXPECT_EQ(VALID, empty.exit_status);
}

// The image must fit the storage it is meant for: one byte over is a problem, named with the
// size, the limit and the excess.
TEST_F(CommandLine, MaxSizeMakesALongerImageAProblem) {
  struct Limit {
    std::string bytes;
    std::string last_line;
    std::string error_output;
    int exit_status;
  };
  const Limit limits[] = {
      {"111", "2 nodes, 111 bytes, valid\n", "", VALID},
      {"1K", "2 nodes, 111 bytes, valid\n", "", VALID},
      {"110", "2 nodes, 111 bytes, 1 problem\n",
       "corvane-inspect: image: size: expected at most 110 bytes (--max-size), found 111 bytes, 1 "
       "byte over\n",
       PROBLEMS},
      {"0", "2 nodes, 111 bytes, 1 problem\n",
       "corvane-inspect: image: size: expected at most 0 bytes (--max-size), found 111 bytes, 111 "
       "bytes over\n",
       PROBLEMS},
  };
  for (const Limit& limit : limits) {
    const ToolRun result = inspect({"--max-size", limit.bytes, "p.img"});
    EXPECT_EQ(console(LINES + NO_FIRMWARE + limit.last_line), result.output) << limit.bytes;
    EXPECT_EQ(console(limit.error_output), result.error_output) << limit.bytes;
    EXPECT_EQ(limit.exit_status, result.exit_status) << limit.bytes;
  }
  const nlohmann::json document =
      nlohmann::json::parse(inspect({"--json", "--max-size", "110", "p.img"}).output);
  EXPECT_EQ(110, document["max_size"]);
  ASSERT_EQ(1u, document["image_problems"].size());
  EXPECT_EQ("max_size", document["image_problems"][0]["rule"]);
  EXPECT_TRUE(document["image_problems"][0]["node"].is_null());
  EXPECT_EQ(1, document["problem_count"]);
  EXPECT_EQ(false, document["valid"]);
}

#ifndef _WIN32
// A read of the image that fails part-way, or finds it ended early, as strace makes them happen
// on the second read of it: what was read is listed, and nothing is called valid.
TEST_F(CommandLine, NeverCallsValidAnImageItCouldNotReadWhole) {
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const ToolOptions options = traced_options();
  // 20000 nodes of 53 bytes: the first read of 1 MiB ends inside the descriptor of node 19784.
  std::string image;
  for (int i = 0; i < 20000; ++i) image += node_bytes("n" + std::to_string(i), "x");
  write_file(scratch / "tiny.img", image);
  struct Fault {
    const char* injection;
    std::string reason;
  };
  const Fault faults[] = {{"inject=pread64:error=EIO:when=2", "Input/output error"},
                          {"inject=pread64:retval=0:when=2",
                           "it ended after 1048576 of its 1060000 "
                           "bytes"}};
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.injection);
    const std::vector<std::string> traced = {"-o",
                                             "/dev/null",
                                             "-qq",
                                             "-P",
                                             (scratch / "tiny.img").string(),
                                             "-e",
                                             fault.injection,
                                             CORVANE_INSPECT_EXECUTABLE};
    std::vector<std::string> listing = traced;
    listing.push_back("tiny.img");
    const ToolRun listed = run_tool(STRACE, scratch, listing, options);
    EXPECT_EQ("corvane-inspect: cannot read tiny.img: " + fault.reason + "\n", listed.error_output);
    EXPECT_EQ(FAILED, listed.exit_status);
    const std::string last_line = "19784 nodes read, the image could not be read to its end\n";
    ASSERT_GT(listed.output.size(), last_line.size());
    EXPECT_EQ(last_line, listed.output.substr(listed.output.size() - last_line.size()));

    std::vector<std::string> json = traced;
    json.insert(json.end(), {"--json", "tiny.img"});
    const nlohmann::json document =
        nlohmann::json::parse(run_tool(STRACE, scratch, json, options).output);
    EXPECT_EQ(19784, document["node_count"]);
    EXPECT_EQ(0, document["problem_count"]);
    EXPECT_EQ(false, document["complete"]);
    EXPECT_EQ(false, document["valid"]);
  }
}

// Where the file system of temporary files cannot make a file without a name, as strace makes
// it refuse, the copy of standard input, and the file --cat keeps a node in, take a name for as
// long as it takes to remove it: both work as ever, and nothing is left there.
TEST_F(CommandLine, LeavesNoTemporaryFileWhereNoneCanBeMadeWithoutAName) {
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const std::string temporary = (scratch / "tmp").string();
  ToolOptions options = traced_options();
  options.environment.push_back("TMPDIR=" + temporary);
  fs::create_directory(temporary);
  options.input = scratch / "p.img";
  options.input_through_pipe = true;
  // Each run's first open of the directory is the one that would make a file without a name.
  const std::vector<std::string> traced = {
      "-o", "/dev/null", "-qq", "-P", temporary, "-e", "inject=openat:error=EOPNOTSUPP:when=1"};
  struct Run {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Run runs[] = {{{"-"}, LISTING}, {{"--cat", "b.txt", "p.img"}, "beta"}};
  for (const Run& run : runs) {
    std::vector<std::string> arguments = traced;
    arguments.push_back(CORVANE_INSPECT_EXECUTABLE);
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    const ToolRun result = run_tool(STRACE, scratch, arguments, options);
    EXPECT_EQ(run.output, result.output) << run.arguments[0];
    EXPECT_EQ("", result.error_output) << run.arguments[0];
    EXPECT_EQ(VALID, result.exit_status) << run.arguments[0];
    EXPECT_EQ((std::map<std::string, std::string>{}), file_tree(scratch / "tmp"));
  }
}
#endif

#ifdef _WIN32
// Names the code page cannot hold (code page 1252 here), passed as the user typed them: both
// tools read the wide command line, so they never disagree about what a path names.
TEST_F(CommandLine, TakesItsArgumentsAsCorvaneDoes) {
  ToolOptions wide;
  wide.wide_arguments = true;

  // The best fit of "ōut" is "out": the precious file there is never touched.
  fs::create_directory(scratch / "out");
  write_file(scratch / "out" / "a.txt", "precious");
  const ToolRun extracted = inspect({"--extract", "\xc5\x8dut", "p.img"}, wide);
  EXPECT_EQ(console(EXTRACTED), extracted.output);
  EXPECT_EQ(VALID, extracted.exit_status);
  EXPECT_EQ("precious", read_file(scratch / "out" / "a.txt"));
  EXPECT_EQ("abc", read_file(scratch / L"\u014dut" / "a.txt"));
  EXPECT_EQ("beta", read_file(scratch / L"\u014dut" / "b.txt"));

  // "ōut.img" is named as typed, never as "out.img", which is there.
  write_file(scratch / "out.img", node_bytes("a.txt", "abc"));
  const ToolRun missing = inspect({"\xc5\x8dut.img"}, wide);
  EXPECT_EQ("", missing.output);
  EXPECT_EQ(
      console("corvane-inspect: cannot open \\u014dut.img: " + system_words(MISSING_FILE) + "\n"),
      missing.error_output);
  EXPECT_EQ(FAILED, missing.exit_status);
  const ToolRun missing_json = inspect({"--json", "--diff", "out.img", "\xc5\x8dut.img"}, wide);
  EXPECT_EQ(
      console("corvane-inspect: cannot open \\u014dut.img: " + system_words(MISSING_FILE) + "\n"),
      missing_json.error_output);

  // "ā.img" is read, never "a.img".
  write_file(scratch / L"\u0101.img", node_bytes("a.txt", "abc"));
  write_file(scratch / "a.img", "");
  const ToolRun listed = inspect({"\xc4\x81.img"}, wide);
  EXPECT_EQ(
      console(HEADER + "    0           0  a.txt                              3  0x00000126  ok\n" +
              NO_FIRMWARE + "1 node, 55 bytes, valid\n"),
      listed.output);
  EXPECT_EQ(VALID, listed.exit_status);

  // corvane refuses "ā.txt", whose node name the code page cannot hold; so does the check.
  write_file(scratch / L"\u0101.txt", "abc");
  const ToolRun refused = inspect({"\xc4\x81.img", "--against", "\xc4\x81.txt"}, wide);
  // Messages show the path as typed, and a pipe takes the code page, which has no "ā": it is
  // escaped, never shown as "a", which names another file. corvane's own words are quoted as
  // corvane prints them.
  EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: no input accounts for \"a.txt\"\n"
                    "corvane-inspect: input \\u0101.txt: refused by corvane: Can NOT pack a.txt: "
                    "its name does not fit the code page !\n"),
            refused.error_output);
  EXPECT_EQ(PROBLEMS, refused.exit_status);
  // JSON says every character as it is, in ASCII.
  const nlohmann::json document = nlohmann::json::parse(
      inspect({"--json", "\xc4\x81.img", "--against", "\xc4\x81.txt"}, wide).output);
  EXPECT_EQ("\xc4\x81.txt", document["against"]["inputs"][0]["path"]);

  // corvane packs the entries of "ōassets", and the check finds them there.
  fs::create_directory(scratch / L"\u014dassets");
  write_file(scratch / L"\u014dassets" / "c.txt", "gamma");
  ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch,
                        {"\xc5\x8d"
                         "assets"},
                        wide)
                   .exit_status);
  const ToolRun matched = inspect({"package.img", "--against",
                                   "\xc5\x8d"
                                   "assets"},
                                  wide);
  EXPECT_EQ(
      console(HEADER + "    0           0  c.txt                              5  0x00000203  ok\n" +
              "rebuilt byte for byte by corvane with the arguments given to --against, with any "
              "SOURCE_DATE_EPOCH or none (no firmware, no session key); the command is not "
              "printed: standard output is no console, and its code page cannot hold every "
              "character of it (--json gives it)\n" +
              NO_FIRMWARE + "1 node, 57 bytes, valid\n"),
      matched.output);
  EXPECT_EQ("", matched.error_output);
  EXPECT_EQ(VALID, matched.exit_status);
}
#endif

}  // namespace
