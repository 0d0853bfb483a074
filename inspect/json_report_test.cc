#include "json_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "node_bytes.h"
#include "scratch.h"
#include "sha256.h"

namespace {

// What write writes through the JSON form to a report's output, read back.
template <typename Write>
std::string written(const Write& write) {
  std::FILE* const file = temporary_stream();
  ReportOutput output{file, false, ""};
  write(&output);
  return stream_contents(file);
}

// The member name of the document, from text that writes it as the one after another.
nlohmann::json member(const std::string& text, const char* const name) {
  return nlohmann::json::parse("{\"x\": 0" + text + "}")[name];
}

// The report of a valid run that read every byte; with against, one that matches its inputs.
RunVerdict verdict_of(const std::size_t node_count, const bool against) {
  return {0, node_count, 0, true, against, 0, 0};
}

// Every byte a name can hold that JSON or UTF-8 cares about: quotes, backslashes, control bytes,
// a lone continuation byte, an overlong encoding and bytes that are never UTF-8.
const std::string HOSTILE_NAME = "\"\\\x01\n\x80\xc0\xaf\xff\xfe'";

// The whole document for image, as the inspector writes it for an image read whole, without
// notes.
std::string document(const std::string& image, const bool extracting) {
  const WalkedImage walked = walk_image(image);
  return written([&](ReportOutput* const output) {
    JSON_REPORT.begin({image.size(), extracting, false, 0}, output);
    std::size_t count = 0;
    for (const ImageNode& node : walked.nodes) {
      NodeReport report{&node,
                        {{node.problems, node.problems + node.problem_count}, {}},
                        extracting,
                        count == 0 ? HOSTILE_NAME : ""};
      Sha256 hash = start_sha256();
      const std::string& payload = walked.payloads[count++];
      add_sha256(&hash, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
      report.sha256 = sha256_text(finish_sha256(hash));
      JSON_REPORT.node(report, output);
    }
    ProblemList image_problems;
    if (walked.has_tail_problem) image_problems.format.push_back(walked.tail_problem);
    JSON_REPORT.end_nodes({count, image_problems, {}, "", false}, output);
    JSON_REPORT.made(start_key_chain(), 0, output);
    JSON_REPORT.notes({}, output);
    JSON_REPORT.end({image.size(), count, walked.problems.size(), true, false, 0, 0}, output);
  });
}

TEST(JsonReport, IsValidJsonWhateverTheNameBytes) {
  std::string image = node_bytes(HOSTILE_NAME, "abc") + node_bytes("upgrade", "fw", 4, 0x10203);
  image[52] = 'A';  // the checksum fails
  image += "xy";    // and two stray bytes follow
  const nlohmann::json parsed = nlohmann::json::parse(document(image, true));
  ASSERT_EQ(2u, parsed["nodes"].size());
  const nlohmann::json& hostile = parsed["nodes"][0];
  EXPECT_EQ("\"\\\\\\x01\\x0a\\x80\\xc0\\xaf\\xff\\xfe'", hostile["name"]);
  std::vector<int> field(16, 0);
  for (std::size_t i = 0; i < HOSTILE_NAME.size(); ++i) {
    field[i] = static_cast<unsigned char>(HOSTILE_NAME[i]);
  }
  EXPECT_EQ(field, hostile["name_field"].get<std::vector<int>>());
  EXPECT_EQ(hostile["name"], hostile["extracted_as"]) << "written names are escaped alike";
  EXPECT_EQ(false, hostile["checksum_matches"]);
  EXPECT_EQ(294 - 'a' + 'A', hostile["payload_sum"]);
  ASSERT_EQ(1u, hostile["problems"].size());
  EXPECT_EQ("checksum", hostile["problems"][0]["rule"]);
  EXPECT_EQ("0x00000126", hostile["problems"][0]["expected"]);

  const nlohmann::json& firmware = parsed["nodes"][1];
  EXPECT_EQ(true, firmware["upgrade"]);
  EXPECT_EQ(0x10203, firmware["session_key"]);
  EXPECT_TRUE(firmware["extracted_as"].is_null());
  ASSERT_EQ(1u, parsed["image_problems"].size());
  EXPECT_EQ("trailing_bytes", parsed["image_problems"][0]["rule"]);
  EXPECT_EQ(2, parsed["node_count"]);
  EXPECT_EQ(2, parsed["problem_count"]);
  EXPECT_EQ(false, parsed["valid"]);
}

TEST(JsonReport, WritesEveryDescriptorFieldOfANode) {
  const std::string image = node_bytes("a.txt", "abc");
  EXPECT_EQ(
      "{\n"
      "  \"image_size\": 55,\n"
      "  \"nodes\": [\n"
      "    {\"index\":0,\"offset\":0,\"magic\":1852793957,\"version\":52,\"flags\":0,"
      "\"node_size\":55,\"file_size\":3,\"header_size\":52,\"checksum\":294,\"payload_size\":3,"
      "\"session_key\":0,\"name\":\"a.txt\",\"name_field\":[97,46,116,120,116,0,0,0,0,0,0,0,0,0,"
      "0,0],\"upgrade\":false,\"payload_sum\":294,\"checksum_matches\":true,"
      "\"session_key_draw\":null,"
      "\"sha256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\","
      "\"problems\":[]}\n"
      "  ],\n"
      "  \"image_problems\": [],\n"
      "  \"padding\": null,\n"
      "  \"sha256\": null,\n"
      "  \"made\": null,\n"
      "  \"notes\": [],\n"
      "  \"node_count\": 1,\n"
      "  \"problem_count\": 0,\n"
      "  \"complete\": true,\n"
      "  \"valid\": true\n"
      "}\n",
      document(image, false));
}

// "valid" only for what was read to its end without a problem; "matches_inputs" only with
// --against, and only for a check that read everything and found no difference.
TEST(JsonReport, EndsInAVerdictOnlyForWhatWasVerified) {
  struct Case {
    RunVerdict verdict;
    std::string end;
  };
  const Case cases[] = {
      {{167, 3, 0, true, false, 0, 0}, "\"complete\": true,\n  \"valid\": true\n}\n"},
      {{167, 3, 1, true, false, 0, 0}, "\"complete\": true,\n  \"valid\": false\n}\n"},
      {{167, 2, 0, false, false, 0, 0}, "\"complete\": false,\n  \"valid\": false\n}\n"},
      {{167, 3, 0, true, true, 0, 0},
       "\"complete\": true,\n  \"valid\": true,\n  \"matches_inputs\": true\n}\n"},
      {{167, 3, 0, true, true, 2, 0},
       "\"complete\": true,\n  \"valid\": true,\n  \"matches_inputs\": false\n}\n"},
      {{167, 3, 0, true, true, 0, 1},
       "\"complete\": true,\n  \"valid\": true,\n  \"matches_inputs\": false\n}\n"},
      {{167, 2, 0, false, true, 0, 0},
       "\"complete\": false,\n  \"valid\": false,\n  \"matches_inputs\": false\n}\n"},
  };
  for (const Case& c : cases) {
    const std::string text =
        written([&](ReportOutput* const output) { JSON_REPORT.end(c.verdict, output); });
    const std::string expected_start =
        ",\n  \"node_count\": " + std::to_string(c.verdict.node_count) +
        ",\n  \"problem_count\": " + std::to_string(c.verdict.problem_count) + ",\n  ";
    EXPECT_EQ(expected_start + c.end, text);
  }
}

// An image over --max-size: the limit opens the document, and the problem, which is no node's,
// is one of the image's.
TEST(JsonReport, NamesTheLimitAndTheSizeOverIt) {
  ProblemList problems;
  problems.inspector.push_back({RULE_MAX_SIZE, 3, 100, 100, 167});
  const nlohmann::json parsed = nlohmann::json::parse(written([&](ReportOutput* const output) {
    JSON_REPORT.begin({167, false, true, 100}, output);
    JSON_REPORT.end_nodes({0, problems, {}, "", false}, output);
    JSON_REPORT.end({167, 0, 1, true, false, 0, 0}, output);
  }));
  EXPECT_EQ(100, parsed["max_size"]);
  const nlohmann::json expected = {
      {"rule", "max_size"},
      {"node", nullptr},
      {"offset", 100},
      {"field", "size"},
      {"expected", "at most 100 bytes (--max-size)"},
      {"found", "167 bytes, 67 bytes over"},
      {"text",
       "image: size: expected at most 100 bytes (--max-size), found 167 bytes, 67 bytes over"}};
  EXPECT_EQ(expected, parsed["image_problems"][0]);
  EXPECT_EQ(false, parsed["valid"]);
}

TEST(JsonReport, AnImageWithNoNodeIsADocumentToo) {
  for (const std::string& image : {std::string(), std::string(51, 'x')}) {
    const nlohmann::json parsed = nlohmann::json::parse(document(image, false));
    EXPECT_TRUE(parsed["nodes"].empty());
    EXPECT_EQ(image.empty(), parsed["valid"]);
    EXPECT_EQ(image.empty() ? 0u : 1u, parsed["image_problems"].size());
  }
}

// A node whose payload is not all there has no sum and no checksum result.
TEST(JsonReport, LeavesTheResultOfAnUncheckedChecksumNull) {
  const std::string image = node_bytes("a.txt", "abc").substr(0, 54);
  const nlohmann::json node = nlohmann::json::parse(document(image, false))["nodes"][0];
  EXPECT_TRUE(node["payload_sum"].is_null());
  EXPECT_TRUE(node["checksum_matches"].is_null());
  EXPECT_EQ("node_past_end", node["problems"][0]["rule"]);
}

// Every input with its node and verdict, and the unmatched nodes, exactly; paths are shown as on
// standard error, so the member is valid JSON whatever bytes a path holds: on Windows the byte
// 0xFF of the code page is the character U+00FF, written as JSON writes it.
TEST(JsonReport, AgainstNamesEveryInputAndEveryUnmatchedNode) {
  const std::string shown_ff = WINDOWS ? "\\u00ff" : "\\\\xff";
  const std::vector<CheckedInput> inputs = {
      {"app.bin",
       native_name("app.bin"),
       "upgrade",
       NODE_FLAG_UPGRADE,
       {},
       VERDICT_MATCHES,
       "",
       true,
       0},
      {"d/\x1b\xff\"",
       native_name("d/\x1b\xff\""),
       "",
       0,
       {},
       VERDICT_REFUSED,
       "input d/\\x1b\\xff\": refused by corvane: x",
       false,
       0},
      {"b.txt",
       native_name("b.txt"),
       "b.txt",
       0,
       {},
       VERDICT_MISSING,
       "input b.txt: missing",
       false,
       0},
  };
  Against against{};
  against.inputs = inputs;
  against.unmatched_nodes = {{3, 4}};
  against.difference_count = 3;
  RunVerdict verdict = verdict_of(5, true);
  verdict.difference_count = 3;
  const std::string text =
      written([&](ReportOutput* const output) { JSON_REPORT.against(against, verdict, output); });
  EXPECT_EQ(
      ",\n"
      "  \"against\": {\n"
      "    \"inputs\": [\n"
      "      {\"path\":\"app.bin\",\"node\":0,\"verdict\":\"matches\",\"detail\":null},\n"
      "      {\"path\":\"d/\\\\x1b" +
          shown_ff +
          "\\\"\",\"node\":null,\"verdict\":\"refused\",\"detail\":"
          "\"input d/\\\\x1b\\\\xff\\\": refused by corvane: x\"},\n"
          "      {\"path\":\"b.txt\",\"node\":null,\"verdict\":\"missing\",\"detail\":\"input "
          "b.txt: "
          "missing\"}\n"
          "    ],\n"
          "    \"unmatched_nodes\": [3, 4],\n"
          "    \"difference_count\": 3,\n"
          "    \"matches\": false,\n"
          "    \"source_date_epoch\": null,\n"
          "    \"nodes_rebuild_command\": null,\n"
          "    \"rebuild_command\": null,\n"
          "    \"rebuild_shell\": null,\n"
          "    \"rebuild_arguments\": null\n"
          "  }",
      text);
  EXPECT_EQ(WINDOWS ? "d/\\x1b\xc3\xbf\"" : "d/\\x1b\\xff\"",
            member(text, "against")["inputs"][1]["path"]);
}

// A walked directory with nothing to pack gives no input at all, and any SOURCE_DATE_EPOCH makes
// the empty package again.
TEST(JsonReport, AgainstNoInputAndNoUnmatchedNodeIsValid) {
  Against against{};
  against.arguments = {native_name("empty")};
  against.rebuild = {REBUILD_SH, "corvane empty", ""};
  const nlohmann::json parsed = member(written([&](ReportOutput* const output) {
                                         JSON_REPORT.against(against, verdict_of(0, true), output);
                                       }),
                                       "against");
  EXPECT_TRUE(parsed["inputs"].empty());
  EXPECT_TRUE(parsed["unmatched_nodes"].empty());
  EXPECT_EQ(true, parsed["matches"]);
  EXPECT_TRUE(parsed["source_date_epoch"].is_null());
  EXPECT_EQ("corvane empty", parsed["rebuild_command"]);
  EXPECT_EQ("sh", parsed["rebuild_shell"]);
  EXPECT_EQ(nlohmann::json::array({"corvane", "empty"}), parsed["rebuild_arguments"]);
}

// The command that rebuilds the package, only for a valid one that matches its inputs; for one
// that ends in padding, which corvane never writes, it rebuilds the nodes alone.
TEST(JsonReport, AgainstGivesTheSeedThatRebuildsAMatch) {
  Against against{};
  against.seeded = true;
  against.seed = 4294967295;
  against.arguments = {native_name("app.bin")};
  against.rebuild = {REBUILD_CMD, "set SOURCE_DATE_EPOCH=4294967295&& corvane app.bin", ""};
  struct Case {
    const char* title;
    std::size_t problem_count;
    std::uint64_t padding;
    bool nodes_rebuilt;
    bool rebuilt;
  };
  const Case cases[] = {
      {"a valid match", 0, 0, true, true},
      {"a match that ends in padding", 0, 9721, true, false},
      // corvane never writes a broken node.
      {"a match whose image is not valid", 1, 0, false, false},
  };
  for (const Case& c : cases) {
    RunVerdict verdict = verdict_of(1, true);
    verdict.problem_count = c.problem_count;
    verdict.padding = c.padding;
    const nlohmann::json parsed = member(
        written([&](ReportOutput* const output) { JSON_REPORT.against(against, verdict, output); }),
        "against");
    const nlohmann::json none;
    EXPECT_EQ(true, parsed["matches"]) << c.title;
    EXPECT_EQ(c.nodes_rebuilt ? nlohmann::json(4294967295u) : none, parsed["source_date_epoch"])
        << c.title;
    EXPECT_EQ(c.nodes_rebuilt ? nlohmann::json(against.rebuild.line) : none,
              parsed["nodes_rebuild_command"])
        << c.title;
    EXPECT_EQ(c.rebuilt ? nlohmann::json(against.rebuild.line) : none, parsed["rebuild_command"])
        << c.title;
    EXPECT_EQ(c.nodes_rebuilt ? nlohmann::json("cmd") : none, parsed["rebuild_shell"]) << c.title;
    EXPECT_EQ(c.nodes_rebuilt ? nlohmann::json::array({"corvane", "app.bin"}) : none,
              parsed["rebuild_arguments"])
        << c.title;
  }
}

// The command and its arguments exactly, in an ASCII document, whatever they hold: a character
// beyond ASCII as \uXXXX, and an argument that is no text as the list of its code units. Where no
// line can say every argument, the arguments still say what rebuilds the image.
TEST(JsonReport, AgainstGivesTheRebuildArgumentsExactly) {
  Against against{};
  against.arguments = {native_name("a.txt"), native_name("--help")};
#ifdef _WIN32
  against.arguments.push_back(L"\u014dassets");
  against.arguments.push_back(std::wstring(1, wchar_t(0xD800)));
  const nlohmann::json units = nlohmann::json::array({0xD800});
#else
  against.arguments.push_back(
      "\xc5\x8d"
      "assets");
  against.arguments.push_back("latin\xe9");
  const nlohmann::json units = nlohmann::json::array({0x6C, 0x61, 0x74, 0x69, 0x6E, 0xE9});
#endif
  against.rebuild = {REBUILD_BASH,
                     "corvane a.txt --help \xc5\x8d"
                     "assets $'latin\\xe9'",
                     ""};
  const auto against_text = [&against] {
    return written([&against](ReportOutput* const output) {
      JSON_REPORT.against(against, verdict_of(0, true), output);
    });
  };
  const std::string text = against_text();
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
  const nlohmann::json parsed = member(text, "against");
  EXPECT_EQ(against.rebuild.line, parsed["rebuild_command"]);
  EXPECT_EQ("bash", parsed["rebuild_shell"]);
  EXPECT_EQ(nlohmann::json::array({"corvane", "a.txt", "--help",
                                   "\xc5\x8d"
                                   "assets",
                                   units}),
            parsed["rebuild_arguments"]);
  against.rebuild = {REBUILD_CMD, "", "an argument holds a control character"};
  const nlohmann::json refused = member(against_text(), "against");
  EXPECT_TRUE(refused["rebuild_command"].is_null());
  EXPECT_EQ("cmd", refused["rebuild_shell"]);
  EXPECT_EQ(5u, refused["rebuild_arguments"].size());
}

// When a package was made: its candidate seeds, in UTC, and which are not later than the check.
TEST(JsonReport, MadeGivesEverySeedOfTheKeysWithItsTime) {
  const auto made = [](const KeyChain& chain, const std::int64_t now) {
    return member(
        written([&](ReportOutput* const output) { JSON_REPORT.made(chain, now, output); }), "made");
  };
  KeyChain chain = start_key_chain();
  EXPECT_EQ(",\n  \"made\": null",
            written([&](ReportOutput* const output) { JSON_REPORT.made(chain, 0, output); }))
      << "no firmware, nothing to date";
  NodeDescriptor firmware;
  make_node_descriptor(&firmware, "upgrade", 0);
  firmware.flags = NODE_FLAG_UPGRADE;
  firmware.session_key = 0x0023742B;  // the first key of 4294967295
  follow_key(&chain, 0, firmware);
  const nlohmann::json expected = {
      {"one_run", true},
      {"skipped_keys", 0},
      {"candidates",
       {{{"source_date_epoch", 2147483647},
         {"utc", "2038-01-19 03:14:07 UTC"},
         {"not_later_than_now", false}},
        {{"source_date_epoch", 4294967295u},
         {"utc", "2106-02-07 06:28:15 UTC"},
         {"not_later_than_now", false}}}},
      {"text",
       "made in the future: 2038-01-19 03:14:07 UTC (SOURCE_DATE_EPOCH=2147483647) or 2106-02-07 "
       "06:28:15 UTC (SOURCE_DATE_EPOCH=4294967295)"}};
  EXPECT_EQ(expected, made(chain, 1797088936));
  EXPECT_EQ(true, made(chain, 2147483647)["candidates"][0]["not_later_than_now"]);
  // The third key of the same seed: one run, a key left out.
  SessionKeys generator;
  seed_session_keys(&generator, 4294967295u);
  for (int i = 0; i < 3; ++i) firmware.session_key = next_session_key(&generator);
  follow_key(&chain, 1, firmware);
  const nlohmann::json skipped = made(chain, 1797088936);
  EXPECT_EQ(true, skipped["one_run"]);
  EXPECT_EQ(1, skipped["skipped_keys"]);
  EXPECT_EQ(2u, skipped["candidates"].size());
  EXPECT_EQ(expected["text"].get<std::string>() +
                ", 1 key skipped: a firmware input failed after its key was drawn",
            skipped["text"]);
  firmware.session_key = 0x00008000;
  follow_key(&chain, 2, firmware);
  const nlohmann::json broken = made(chain, 1797088936);
  EXPECT_EQ(false, broken["one_run"]);
  EXPECT_TRUE(broken["candidates"].empty());
  EXPECT_EQ("the session keys are not those of one corvane run", broken["text"]);
}

}  // namespace
