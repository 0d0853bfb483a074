// End-to-end runs of corvane-inspect on what comes back from the field: a package read back from
// flash, a file that is no package, packages that are surely mistakes, SHA-256s, and one node
// written out with --cat. Exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "scratch.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The SHA-256s of the shipped example's files, as sha256sum gives them.
constexpr char APP_SHA256[] = "6a41f3470a73922afc938556c0e62b728ffa30fd54eaea2d82eee3d14e2dc64f";
constexpr char CONFIG_SHA256[] = "5c47f04d13a8e9ec151b895ce4b6d23b66d5d8be83446ce007e506fa020988fb";

// The shipped example packed at 1700000000.
const std::string EXAMPLE_LINES =
    HEADER +
    "    0           0  upgrade          upgrade        6144  0x000bf109  ok     0x6f2e0403\n"
    "    1        6196  config.txt                        31  0x000009c3  ok\n"
    "    2        6279  logo.raw                         256  0x00007f80  ok\n"
    "    3        6587  strings.txt                       24  0x0000079f  ok\n";
const std::string MADE_1700000000 =
    "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)\n";

class Field : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "app.bin", scratch / "app.bin");
    fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "assets", scratch / "assets");
    ToolOptions at;
    at.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", "assets"}, at).exit_status);
    release = read_file(scratch / "package.img");
    ASSERT_EQ(6663u, release.size());
  }
  ToolRun inspect(const std::vector<std::string>& arguments, const ToolOptions& options = {}) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments, options);
  }
  std::string release;
};

// A package read back from flash ends in erased bytes: padding, said in one line, no problem and
// no node; the date and the check against the inputs work on the nodes.
TEST_F(Field, ReadsAPackageReadBackFromFlash) {
  struct Case {
    const char* title;
    std::string tail;
    std::string lines;  // after the nodes, before the made-at line
    std::string last_line;
    std::string error_output;
    int exit_status;
  };
  const Case cases[] = {
      {"erased to 0xff", std::string(16384 - 6663, '\xff'),
       "padding: 9721 bytes of 0xff at offset 6663\n", "4 nodes, 16384 bytes, valid\n", "", VALID},
      {"erased to 0x00", std::string(100, '\0'), "padding: 100 bytes of 0x00 at offset 6663\n",
       "4 nodes, 6763 bytes, valid\n", "", VALID},
      {"a few erased bytes", "\xff\xff\xff", "padding: 3 bytes of 0xff at offset 6663\n",
       "4 nodes, 6666 bytes, valid\n", "", VALID},
      {"other bytes after the padding", std::string(100, '\xff') + "xyz",
       "padding: 100 bytes of 0xff at offset 6663\n", "4 nodes, 6766 bytes, 1 problem\n",
       "corvane-inspect: image: padding: expected 0xff to the end of the image, found 3 bytes "
       "from offset 6763 on that are not\n",
       PROBLEMS},
      {"bytes that are no padding", "xyz", "", "4 nodes, 6666 bytes, 1 problem\n",
       "corvane-inspect: node 4 at offset 6663: descriptor: expected 52 bytes, found 3 bytes at "
       "the end of the image\n",
       PROBLEMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_file(scratch / "dump.img", release + c.tail);
    const ToolRun listed = inspect({"dump.img"});
    EXPECT_EQ(console(EXAMPLE_LINES + c.lines + MADE_1700000000 + c.last_line), listed.output);
    EXPECT_EQ(console(c.error_output), listed.error_output);
    EXPECT_EQ(c.exit_status, listed.exit_status);
  }

  write_file(scratch / "dump.img", release + std::string(16384 - 6663, '\xff'));
  const nlohmann::json document = nlohmann::json::parse(inspect({"--json", "dump.img"}).output);
  EXPECT_EQ(nlohmann::json({{"offset", 6663}, {"length", 9721}, {"byte", 255}}),
            document["padding"]);
  EXPECT_EQ(4, document["node_count"]);
  EXPECT_EQ(true, document["valid"]);
  EXPECT_TRUE(document["image_problems"].empty());

  // The device's storage holds the padding too.
  const ToolRun limited = inspect({"--max-size", "8K", "dump.img"});
  EXPECT_EQ(console("corvane-inspect: image: size: expected at most 8192 bytes (--max-size), "
                    "found 16384 bytes, 8192 bytes over\n"),
            limited.error_output);
  EXPECT_EQ(PROBLEMS, limited.exit_status);

  // The nodes are what corvane makes of the inputs; the image, padding and all, is not.
  const ToolRun checked = inspect({"dump.img", "--against", "app.bin", "assets"});
  EXPECT_EQ(
      console(EXAMPLE_LINES + "padding: 9721 bytes of 0xff at offset 6663\n" + MADE_1700000000 +
              "nodes rebuilt byte for byte by: " + rebuild_command("1700000000", "app.bin assets") +
              "; not the image, whose 9721 bytes of padding corvane does not write\n"
              "4 nodes, 16384 bytes, valid\n"),
      checked.output);
  EXPECT_EQ("", checked.error_output);
  EXPECT_EQ(VALID, checked.exit_status);
  const nlohmann::json against = nlohmann::json::parse(
      inspect({"--json", "dump.img", "--against", "app.bin", "assets"}).output)["against"];
  EXPECT_EQ(true, against["matches"]);
  EXPECT_TRUE(against["rebuild_command"].is_null()) << "no claim for the whole image";
  EXPECT_EQ(rebuild_command("1700000000", "app.bin assets"), against["nodes_rebuild_command"]);
}

// A file that is no package gets one problem that shows how it begins, not a page about the
// fields of a descriptor that is none.
TEST_F(Field, SaysOnceThatAFileIsNoPackage) {
  struct Case {
    const char* title;
    std::string file;
    std::string begins;
  };
  const Case cases[] = {
      {"the firmware itself", read_file(scratch / "app.bin"), "7b 25 1a 4a 4a ba 66 a0"},
      {"a short text", "hello\n", "68 65 6c 6c 6f 0a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_file(scratch / "file", c.file);
    const ToolRun listed = inspect({"file"});
    EXPECT_EQ(console(HEADER + "0 nodes, " + std::to_string(c.file.size()) + " bytes, 1 problem\n"),
              listed.output);
    const std::string problem = "not a corvane package: it begins with " + c.begins +
                                ", where a package begins with 65 64 6f 6e";
    EXPECT_EQ(console("corvane-inspect: " + problem + "\n"), listed.error_output);
    EXPECT_EQ(PROBLEMS, listed.exit_status);
    const nlohmann::json document = nlohmann::json::parse(inspect({"--json", "file"}).output);
    ASSERT_EQ(1u, document["image_problems"].size());
    EXPECT_EQ("not_a_package", document["image_problems"][0]["rule"]);
    EXPECT_TRUE(document["image_problems"][0]["node"].is_null());
    EXPECT_EQ(c.begins, document["image_problems"][0]["found"]);
    EXPECT_EQ(problem, document["image_problems"][0]["text"]);
    EXPECT_TRUE(document["notes"].empty()) << "no notes on what is no package";
  }
}

// What the format allows but is surely a mistake is said after the listing, and in JSON, and
// never changes the exit status.
TEST_F(Field, NotesPackagesThatAreSurelyMistakes) {
  fs::create_directory(scratch / "run");
  fs::copy(scratch / "package.img", scratch / "run" / "device.img");
  fs::copy(scratch / "app.bin", scratch / "run" / "app.bin");
  fs::copy(scratch / "app.bin", scratch / "run" / "other.bin");
  fs::copy(scratch / "package.img", scratch / "run" / "package.bin");
  write_file(scratch / "run" / "a.txt", "abc");
  struct Case {
    const char* title;
    std::vector<std::string> corvane;  // corvane's arguments in run
    std::string notes;
  };
  const Case cases[] = {
      {"an input that names nothing", {"nonexistent"}, "note: the package holds no node\n"},
      {"no firmware", {"a.txt"}, NO_FIRMWARE},
      {"two .bin inputs", {"app.bin", "other.bin"}, firmware_nodes_note(2)},
      {"an option corvane does not have: the earlier package packed as a node",
       {"-o", "device.img", "app.bin"},
       "note: node 0 (\"device.img\") holds a corvane package of its own\n"},
      {"a package packed as the firmware, encrypted",
       {"package.bin", "a.txt"},
       "note: node 0 (\"upgrade\") holds a corvane package of its own\n"},
      {"a package as it should be", {"app.bin", "a.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch / "run", c.corvane).exit_status);
    const ToolRun listed = inspect({"run/package.img"});
    EXPECT_EQ(VALID, listed.exit_status) << listed.error_output;
    // The notes come last but for the summary line.
    const std::string output = listed.output;
    const std::size_t notes = output.find("note: ");
    const std::size_t summary =
        output.rfind(console("\n"), output.size() - console("\n").size() - 1);
    EXPECT_EQ(console(c.notes), notes == std::string::npos
                                    ? ""
                                    : output.substr(notes, summary + console("\n").size() - notes));
    const nlohmann::json document =
        nlohmann::json::parse(inspect({"--json", "run/package.img"}).output);
    std::string json_notes;
    for (const nlohmann::json& note : document["notes"]) {
      json_notes += "note: " + note.get<std::string>() + "\n";
    }
    EXPECT_EQ(c.notes, json_notes);
  }
}

// Each node's SHA-256 is that of the file the device gets, the firmware decrypted: the release's
// record of app.bin finds it. --long shows them; JSON always has them.
TEST_F(Field, GivesTheSha256OfEveryFileAndOfTheImage) {
  write_file(scratch / "p.img", node_bytes("a.txt", "abc"));
  const ToolRun listed = inspect({"--long", "p.img"});
  EXPECT_EQ(
      console("index      offset  name             flag           size  checksum    check  key"
              "         sha256\n"
              "    0           0  a.txt                              3  0x00000126  ok     "
              "            ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
              "image sha256: "
              "1dc39c2edb894f5ea9ce2609841d497d1fbc9166c940da9cea3308f0647fa846\n" +
              NO_FIRMWARE + "1 node, 55 bytes, valid\n"),
      listed.output);

  const nlohmann::json document = nlohmann::json::parse(inspect({"--json", "package.img"}).output);
  EXPECT_EQ(APP_SHA256, document["nodes"][0]["sha256"]) << "the firmware as app.bin holds it";
  EXPECT_EQ(CONFIG_SHA256, document["nodes"][1]["sha256"]);
  EXPECT_EQ(64u, document["sha256"].get<std::string>().size());

  // A node not read whole has none, and neither has the image.
  write_file(scratch / "cut.img", release.substr(0, 6000));
  const nlohmann::json cut = nlohmann::json::parse(inspect({"--json", "cut.img"}).output);
  EXPECT_TRUE(cut["nodes"][0]["sha256"].is_null());
  EXPECT_EQ(64u, cut["sha256"].get<std::string>().size()) << "the image itself was read whole";
}

// --cat writes the file of one node, verified first, and nothing else; a name that no node has,
// or a node that fails verification, writes nothing.
TEST_F(Field, CatWritesOneVerifiedFile) {
  std::string broken = release;
  broken[6196 + 52] ^= 1;  // the first byte of config.txt, "b" made "c": its checksum fails
  write_file(scratch / "broken.img", broken);
  // Every byte value, line ends included, which a text stream would change.
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  write_file(scratch / "twice.img",
             node_bytes("a.bin.txt", "first") + node_bytes("a.bin.txt", every_byte));
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    std::string output;
    std::string error_output;
    int exit_status;
  };
  const Case cases[] = {
      {"the firmware, decrypted",
       {"--cat", "upgrade", "package.img"},
       read_file(scratch / "app.bin"),
       "",
       VALID},
      {"an asset",
       {"package.img", "--cat=config.txt"},
       read_file(scratch / "assets/config.txt"),
       "",
       VALID},
      {"the second node of a name, as --extract names its file",
       {"--cat", "a.bin.txt.1", "twice.img"},
       every_byte,
       "",
       VALID},
      {"a name no node has",
       {"--cat", "nothere", "package.img"},
       "",
       "corvane-inspect: no node is named \"nothere\"\n",
       PROBLEMS},
      {"a node that fails verification",
       {"--cat", "config.txt", "broken.img"},
       "",
       "corvane-inspect: node 1 at offset 6196: checksum: expected 0x000009c3, found 0x000009c4 "
       "(the sum of the stored payload)\n"
       "corvane-inspect: \"config.txt\" failed verification: nothing written\n",
       PROBLEMS},
      {"another node is broken: the one asked for is written",
       {"--cat", "upgrade", "broken.img"},
       read_file(scratch / "app.bin"),
       "corvane-inspect: node 1 at offset 6196: checksum: expected 0x000009c3, found 0x000009c4 "
       "(the sum of the stored payload)\n",
       PROBLEMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const ToolRun run = inspect(c.arguments);
    EXPECT_EQ(c.output, run.output);
    EXPECT_EQ(console(c.error_output), run.error_output);
    EXPECT_EQ(c.exit_status, run.exit_status);
  }
}

}  // namespace
