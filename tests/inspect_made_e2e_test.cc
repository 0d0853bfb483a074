// End-to-end runs of corvane and corvane-inspect: when a package was made, as its firmware keys
// tell, and the command that makes it again byte for byte. Exact standard output, standard error
// and exit status.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "byte_order.h"
#include "console.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "platform.h"
#include "scratch.h"
#include "session_keys.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string APP = varied_bytes(4096, 31);
const std::string FW2 = "fw two";

ToolOptions at(const std::string& seconds) {
  ToolOptions options;
  options.environment = {"SOURCE_DATE_EPOCH=" + seconds};
  return options;
}

std::uint32_t number_at(const std::string& bytes, const std::size_t offset) {
  return get_le32(reinterpret_cast<const std::uint8_t*>(&bytes[offset]));
}

// A firmware node's line, its checksum and key read from the package.
std::string firmware_line(const std::string& package, const std::size_t index,
                          const std::size_t offset, const std::string& size) {
  const std::uint32_t key = number_at(package, offset + 32);
  std::string line = "    " + std::to_string(index) +
                     std::string(12 - std::to_string(offset).size(), ' ') + std::to_string(offset) +
                     "  upgrade          upgrade  " + std::string(10 - size.size(), ' ') + size +
                     "  " + hex(number_at(package, offset + 24)) + "  ok";
  return line + (key != 0 ? "     " + hex(key) : "") + "\n";
}

class Made : public ScratchTest {
 protected:
  // Packs app.bin, a.txt and fw2.bin at seconds in directory, and returns the package.
  std::string pack(const fs::path& directory, const std::string& seconds) {
    fs::create_directories(directory);
    write_file(directory / "app.bin", APP);
    write_file(directory / "a.txt", "abc");
    write_file(directory / "fw2.bin", FW2);
    EXPECT_EQ(0,
              run_tool(CORVANE_EXECUTABLE, directory, {"app.bin", "a.txt", "fw2.bin"}, at(seconds))
                  .exit_status);
    return read_file(directory / "package.img");
  }
  ToolRun inspect(const std::vector<std::string>& arguments) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments);
  }
};

struct KnownAnswer {
  const char* seconds;          // SOURCE_DATE_EPOCH
  std::vector<SeedTime> seeds;  // that draw the same keys: it, and its twin
};

// The seed of each package is recovered from the package corvane made with it, with its twin 2^31
// seconds away, which draws the same keys for ever; the rebuild command given, and the twin, make
// the package again byte for byte. The last four seeds draw the key 0 first: that firmware is
// stored unencrypted, and dated all the same.
TEST_F(Made, RecoversTheSeedOfEveryPackageCorvaneMakes) {
  const KnownAnswer answers[] = {
      {"0", {{0, "1970-01-01 00:00:00"}, {2147483648, "2038-01-19 03:14:08"}}},
      {"1", {{1, "1970-01-01 00:00:01"}, {2147483649, "2038-01-19 03:14:09"}}},
      {"1700000000", {{1700000000, "2023-11-14 22:13:20"}, {3847483648, "2091-12-03 01:27:28"}}},
      {"4294967295", {{2147483647, "2038-01-19 03:14:07"}, {4294967295, "2106-02-07 06:28:15"}}},
      {"939717873", {{939717873, "1999-10-12 08:44:33"}, {3087201521, "2067-10-30 11:58:41"}}},
      {"1237648078", {{1237648078, "2009-03-21 15:07:58"}, {3385131726, "2077-04-08 18:22:06"}}},
      {"3087201521", {{939717873, "1999-10-12 08:44:33"}, {3087201521, "2067-10-30 11:58:41"}}},
      {"3385131726", {{1237648078, "2009-03-21 15:07:58"}, {3385131726, "2077-04-08 18:22:06"}}},
  };
  for (const KnownAnswer& answer : answers) {
    SCOPED_TRACE(answer.seconds);
    const std::string package = pack(scratch / answer.seconds, answer.seconds);
    ASSERT_EQ(4261u, package.size());
    const ToolRun listed = run_tool(CORVANE_INSPECT_EXECUTABLE, scratch / answer.seconds,
                                    {"package.img", "--against", "app.bin", "a.txt", "fw2.bin"});
    EXPECT_EQ(console(HEADER + firmware_line(package, 0, 0, "4096") +
                      "    1        4148  a.txt                              3  0x00000126  ok\n" +
                      firmware_line(package, 2, 4203, "6") + made_line(answer.seeds) +
                      rebuild_line(answer.seeds, "app.bin a.txt fw2.bin") + firmware_nodes_note(2) +
                      "3 nodes, 4261 bytes, valid\n"),
              listed.output);
    EXPECT_EQ("", listed.error_output);
    EXPECT_EQ(VALID, listed.exit_status);

    const ToolRun json =
        run_tool(CORVANE_INSPECT_EXECUTABLE, scratch / answer.seconds,
                 {"--json", "package.img", "--against", "app.bin", "a.txt", "fw2.bin"});
    const nlohmann::json document = nlohmann::json::parse(json.output);
    const nlohmann::json& made = document["made"];
    EXPECT_EQ(true, made["one_run"]);
    ASSERT_EQ(2u, made["candidates"].size());
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(answer.seeds[i].seed, made["candidates"][i]["source_date_epoch"]);
      EXPECT_EQ(std::string(answer.seeds[i].utc) + " UTC", made["candidates"][i]["utc"]);
    }
    EXPECT_EQ(made_line(answer.seeds), made["text"].get<std::string>() + "\n");
    EXPECT_EQ(likeliest_first(answer.seeds)[0].seed, document["against"]["source_date_epoch"]);

    // Either twin makes the same bytes.
    for (const SeedTime& seed : answer.seeds) {
      EXPECT_EQ(package, pack(scratch / answer.seconds / "again", std::to_string(seed.seed)))
          << seed.seed;
    }
  }
}

// The shipped example, packed at 2023-11-14 22:13:20 UTC, says so, and --against names the
// command that made it.
TEST_F(Made, DatesTheShippedExampleAndNamesItsRebuild) {
  fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "app.bin", scratch / "app.bin");
  fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "assets", scratch / "assets");
  ASSERT_EQ(
      0,
      run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", "assets"}, at("1700000000")).exit_status);
  const std::string lines =
      HEADER +
      "    0           0  upgrade          upgrade        6144  0x000bf109  ok     0x6f2e0403\n"
      "    1        6196  config.txt                        31  0x000009c3  ok\n"
      "    2        6279  logo.raw                         256  0x00007f80  ok\n"
      "    3        6587  strings.txt                       24  0x0000079f  ok\n" +
      made_line(SEEDS_OF_1700000000);
  const ToolRun listed = inspect({"package.img"});
  EXPECT_EQ(console(lines + "4 nodes, 6663 bytes, valid\n"), listed.output);
  EXPECT_EQ("", listed.error_output);
  EXPECT_EQ(VALID, listed.exit_status);
  EXPECT_NE(std::string::npos,
            listed.output.find("made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)"));

  const ToolRun checked = inspect({"package.img", "--against", "app.bin", "assets"});
  EXPECT_EQ(console(lines + rebuild_line(SEEDS_OF_1700000000, "app.bin assets") +
                    "4 nodes, 6663 bytes, valid\n"),
            checked.output);
  EXPECT_EQ("", checked.error_output);
  EXPECT_EQ(VALID, checked.exit_status);
}

// Without SOURCE_DATE_EPOCH the clock seeds the keys: the package is dated to the second its run
// started, the most recent candidate.
TEST_F(Made, DatesAPackageToTheSecondItsRunStarted) {
  write_file(scratch / "app.bin", APP);
  write_file(scratch / "fw2.bin", FW2);
  const std::time_t first = std::time(nullptr);
  ToolOptions unset;
  unset.environment = {"SOURCE_DATE_EPOCH"};
  ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", "fw2.bin"}, unset).exit_status);
  const std::time_t last = std::time(nullptr);
  const std::string made =
      nlohmann::json::parse(inspect({"--json", "package.img"}).output)["made"]["text"];
  bool named = false;
  for (std::time_t second = first; second <= last; ++second) {
    char utc[32];
    std::strftime(utc, sizeof utc, "%Y-%m-%d %H:%M:%S", std::gmtime(&second));
    named = named || made.rfind(std::string("made at ") + utc +
                                    " UTC (SOURCE_DATE_EPOCH=" + std::to_string(second) + ")",
                                0) == 0;
  }
  EXPECT_TRUE(named) << made;
}

// The listing lines of the three nodes corvane makes of app.bin, a.txt and fw2.bin, in image
// from index on, which begins at offset.
std::string three_lines(const std::string& image, const std::size_t index,
                        const std::size_t offset) {
  const std::string a_offset = std::to_string(offset + 4148);
  return firmware_line(image, index, offset, "4096") + "    " + std::to_string(index + 1) +
         std::string(12 - a_offset.size(), ' ') + a_offset +
         "  a.txt                              3  0x00000126  ok\n" +
         firmware_line(image, index + 2, offset + 4203, "6");
}

// The keys of one package glued to another's, of a node re-encrypted under a key of its own, or
// of a key that no draw gives (bit 15 set): no run drew them, and --against names the node where
// the run breaks, once.
TEST_F(Made, NamesTheNodeWhereTheKeysStopBeingOneRunsDraws) {
  const std::string one = pack(scratch / "one", "1700000000");
  const std::string other = pack(scratch / "other", "1797079051");
  write_file(scratch / "app.bin", APP);
  write_file(scratch / "a.txt", "abc");
  write_file(scratch / "fw2.bin", FW2);
  const std::string three = "app.bin a.txt fw2.bin";
  struct Case {
    const char* title;
    std::string image;
    std::vector<std::string> inputs;
    std::string lines;
    std::string difference;
    std::vector<std::string> draws;  // of the firmware nodes, in the JSON document
  };
  const std::string reencrypted =
      one.substr(0, 4203) + node_bytes("upgrade", FW2, NODE_FLAG_UPGRADE, 0x11223344);
  const std::string no_seed =
      one.substr(0, 4203) + node_bytes("upgrade", FW2, NODE_FLAG_UPGRADE, 0x00008000);
  const Case cases[] = {
      {"two packages joined",
       one + other,
       {"app.bin", "a.txt", "fw2.bin", "app.bin", "a.txt", "fw2.bin"},
       three_lines(one + other, 0, 0) + three_lines(one + other, 3, 4261),
       "node 3 at offset 4261: session key: expected 0x253d0556, the key drawn after node 2's, "
       "found 0x43f21207",
       {"begins_run", "drawn_next", "another_run", "drawn_next"}},
      {"the second firmware node re-encrypted under another key",
       reencrypted,
       {"app.bin", "a.txt", "fw2.bin"},
       three_lines(reencrypted, 0, 0),
       "node 2 at offset 4203: session key: expected 0x391a3e42 or 0x58876364, the keys drawn "
       "after node 0's, found 0x11223344",
       {"begins_run", "another_run"}},
      {"a key that no seed gives",
       no_seed,
       {"app.bin", "a.txt", "fw2.bin"},
       three_lines(no_seed, 0, 0),
       "node 2 at offset 4203: session key: expected a key with bits 15 and 31 clear, as corvane "
       "draws them, found 0x00008000",
       {"begins_run", "no_seed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    write_file(scratch / "p.img", c.image);
    const std::string summary = std::to_string(c.draws.size() + c.draws.size() / 2) + " nodes, " +
                                std::to_string(c.image.size()) + " bytes, valid";
    const ToolRun listed = inspect({"p.img"});
    const std::string note = firmware_nodes_note(c.draws.size());
    EXPECT_EQ(console(HEADER + c.lines + NOT_ONE_RUN + note + summary + "\n"), listed.output);
    EXPECT_EQ("", listed.error_output);
    EXPECT_EQ(VALID, listed.exit_status) << "a package whose keys no run drew is still valid";

    std::vector<std::string> arguments = {"p.img", "--against"};
    arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
    const ToolRun checked = inspect(arguments);
    EXPECT_EQ(console(HEADER + c.lines + NOT_ONE_RUN + note + summary +
                      ", differs from its inputs in 1 place\n"),
              checked.output);
    EXPECT_EQ(console("corvane-inspect: " + c.difference + "\n"), checked.error_output);
    EXPECT_EQ(PROBLEMS, checked.exit_status);

    arguments.insert(arguments.begin(), "--json");
    const nlohmann::json document = nlohmann::json::parse(inspect(arguments).output);
    std::vector<std::string> draws;
    for (const nlohmann::json& node : document["nodes"]) {
      if (!node["session_key_draw"].is_null()) draws.push_back(node["session_key_draw"]);
    }
    EXPECT_EQ(c.draws, draws);
    EXPECT_EQ(false, document["made"]["one_run"]);
    EXPECT_TRUE(document["made"]["candidates"].empty());
    EXPECT_EQ(false, document["matches_inputs"]);
    EXPECT_TRUE(document["against"]["rebuild_command"].is_null());
    // The input of a node whose key breaks the run says so.
    bool named = false;
    for (const nlohmann::json& input : document["against"]["inputs"]) {
      named =
          named || (input["verdict"] == "session_key_differs" && input["detail"] == c.difference);
    }
    EXPECT_TRUE(named);
  }
}

#ifndef _WIN32
// A firmware input that fails after its key was drawn (a link named .bin to a file of /proc,
// which yields more than it measures) leaves that key out: the package is one run's all the
// same, dated, and says so. corvane run again on the inputs it packed leaves no key out, so
// --against finds the key it draws instead.
TEST_F(Made, DatesARunThatLeftAKeyOutAndSaysSo) {
  write_file(scratch / "app.bin", APP);
  fs::create_symlink("/proc/version", scratch / "bad.bin");
  write_file(scratch / "fw2.bin", FW2);
  const ToolRun packed =
      run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", "bad.bin", "fw2.bin"}, at("1700000000"));
  ASSERT_EQ(0, packed.exit_status);
  ASSERT_NE(std::string::npos, packed.output.find("Reading ... Can NOT read bad.bin !"));
  const std::string image = read_file(scratch / "package.img");
  SessionKeys generator;
  seed_session_keys(&generator, 1700000000);
  std::uint32_t keys[3];
  for (std::uint32_t& key : keys) key = next_session_key(&generator);
  ASSERT_EQ(keys[2], number_at(image, 4148 + 32)) << "the key after bad.bin's";

  std::string made = made_line({SEEDS_OF_1700000000[0], SEEDS_OF_1700000000[2]});
  made.insert(made.size() - 1, ", 1 key skipped: a firmware input failed after its key was drawn");
  const std::string lines =
      HEADER + firmware_line(image, 0, 0, "4096") + firmware_line(image, 1, 4148, "6") + made;
  const ToolRun listed = inspect({"package.img"});
  EXPECT_EQ(console(lines + firmware_nodes_note(2) + "2 nodes, 4206 bytes, valid\n"),
            listed.output);
  EXPECT_EQ("", listed.error_output);
  EXPECT_EQ(VALID, listed.exit_status);

  const nlohmann::json document = nlohmann::json::parse(inspect({"--json", "package.img"}).output);
  EXPECT_EQ(true, document["made"]["one_run"]);
  EXPECT_EQ(1, document["made"]["skipped_keys"]);
  EXPECT_EQ(2u, document["made"]["candidates"].size());
  EXPECT_EQ("begins_run", document["nodes"][0]["session_key_draw"]);
  EXPECT_EQ("drawn_later", document["nodes"][1]["session_key_draw"]);

  const ToolRun checked = inspect({"package.img", "--against", "app.bin", "fw2.bin"});
  EXPECT_EQ(console(lines + firmware_nodes_note(2) +
                    "2 nodes, 4206 bytes, valid, differs from its inputs in 1 place\n"),
            checked.output);
  EXPECT_EQ(console("corvane-inspect: node 1 at offset 4148: session key: expected " +
                    hex(keys[1]) + ", the key drawn after node 0's, found " + hex(keys[2]) +
                    ", drawn 1 key later, as when a firmware input fails after its key was "
                    "drawn\n"),
            checked.error_output);
  EXPECT_EQ(PROBLEMS, checked.exit_status);
}
#endif

// A name field that holds more than the name and its NUL is not what corvane writes, though it
// names the same node.
TEST_F(Made, AgainstFindsBytesAfterTheNameInItsField) {
  write_file(scratch / "a.txt", "abc");
  std::string image = node_bytes("a.txt", "abc");
  image[36 + 9] = 'x';
  write_file(scratch / "p.img", image);
  const ToolRun checked = inspect({"p.img", "--against", "a.txt"});
  EXPECT_EQ(
      console(HEADER + "    0           0  a.txt                              3  0x00000126  ok\n" +
              NO_FIRMWARE + "1 node, 55 bytes, valid, differs from its inputs in 1 place\n"),
      checked.output);
  EXPECT_EQ(
      console("corvane-inspect: node 0 at offset 0: name: expected 0 after the name's NUL, as "
              "corvane writes it, found 0x78 at byte 9 of the field\n"),
      checked.error_output);
  EXPECT_EQ(PROBLEMS, checked.exit_status);
}

}  // namespace
