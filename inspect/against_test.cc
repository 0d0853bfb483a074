#include "against.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "inspect_status.h"
#include "key_chain.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "node_walk.h"
#include "payload.h"
#include "scratch.h"
#include "session_keys.h"

namespace {

// The inputs as the comparison opens them: each file's bytes held in memory, by its file name,
// whatever the file on disk holds. A file not among them cannot be opened.
InputOpener from_memory(const std::map<std::string, std::string>& files) {
  return [files](const CheckedInput& input, ImageSource* const source, std::string* const reason) {
    const auto found = files.find(std::filesystem::path(input.native_path).filename().string());
    if (found == files.end()) {
      *reason = "Permission denied";
      return INSPECT_FAILED;
    }
    *source = memory_image_source(found->second);
    return INSPECT_OK;
  };
}

// What a check of one image found.
struct Check {
  Against against;
  std::vector<std::string> differences;  // in the order found
  int status;                            // INSPECT_FAILED once an input could not be read
  std::string errors;
};

// Checks image against arguments as the inspector does while it walks the image once, payloads
// handed over in pieces of at most piece bytes and decrypted with their node's key.
Check check_image(const ImageSource& image, const std::vector<NativeString>& arguments,
                  const InputOpener& open_input, const std::size_t piece = SIZE_MAX) {
  Check check{};
  check.status = INSPECT_OK;
  plan_against(arguments, open_input, &check.against);
  KeyChain chain = start_key_chain();
  std::FILE* const errors = temporary_stream();
  std::vector<std::uint8_t> plain;
  NodeVisitor visitor;
  visitor.begins = [&](const ImageNode& node) {
    begin_node_check(&check.against, node, &check.differences);
    check_node_key(&check.against, node, follow_key(&chain, node.index, node.descriptor),
                   &check.differences);
  };
  visitor.payload = [&](const ImageNode& node, const std::uint8_t* const bytes,
                        const std::size_t length, const std::uint64_t offset) {
    plain.assign(bytes, bytes + length);
    crypt_payload(plain.data(), length, session_key_at(node.descriptor.session_key, offset));
    compare_node_piece(&check.against, plain.data(), length);
  };
  visitor.ends = [&](const ImageNode& node) {
    if (end_node_check(&check.against, node, &check.differences, errors) != INSPECT_OK) {
      check.status = INSPECT_FAILED;
    }
  };
  const WalkResult walked = walk_image_nodes(image, visitor, piece);
  end_against(&check.against, walked.end == WalkEnd::COMPLETE, &check.differences);
  check.errors = stream_contents(errors);
  return check;
}

// The first key a run seeded with 1700000000 draws, which a firmware node holds.
std::uint32_t first_key() {
  SessionKeys keys;
  seed_session_keys(&keys, 1700000000);
  return next_session_key(&keys);
}

class CheckAgainst : public ScratchTest {
 protected:
  // Writes each file under scratch, folders made as needed.
  void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& file : files) {
      const std::filesystem::path path = scratch / file.first;
      std::filesystem::create_directories(path.parent_path());
      write_file(path, file.second);
    }
  }

  // Each name as an argument that names it under scratch.
  std::vector<NativeString> arguments(const std::vector<std::string>& names) const {
    std::vector<NativeString> paths;
    for (const std::string& name : names) {
      paths.push_back((scratch / std::filesystem::path(name).make_preferred()).native());
    }
    return paths;
  }

  // The path of name as the texts show it.
  std::string shown(const std::string& name) const { return (scratch / name).string(); }
};

// Each node is matched to the first input not yet matched of its name, and of its role when there
// is one (a firmware input for a node flagged upgrade, a plain one otherwise); the nodes that no
// input accounts for are kept as runs.
TEST_F(CheckAgainst, MatchesEachNodeToTheFirstInputOfItsNameAndRole) {
  const std::uint32_t key = first_key();
  const std::string firmware = node_bytes(FIRMWARE_NODE_NAME, "firm", NODE_FLAG_UPGRADE, key);
  constexpr std::size_t NONE = SIZE_MAX;
  struct Input {
    InputVerdict verdict;
    std::size_t node;  // NONE: no node was matched to it
  };
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    std::string image;
    std::vector<Input> inputs;  // in plan order
    std::vector<NodeRun> unmatched_nodes;
    std::size_t difference_count;
  };
  const Case cases[] = {
      {"every input, in order",
       {"a.txt", "b.txt"},
       node_bytes("a.txt", "alpha") + node_bytes("b.txt", "beta"),
       {{VERDICT_MATCHES, 0}, {VERDICT_MATCHES, 1}},
       {},
       0},
      {"two inputs of one name, in the order corvane packs them",
       {"x/a.txt", "y/a.txt"},
       node_bytes("a.txt", "one") + node_bytes("a.txt", "two"),
       {{VERDICT_MATCHES, 0}, {VERDICT_MATCHES, 1}},
       {},
       0},
      {"the firmware node takes the firmware input of its name, though it comes later",
       {"upgrade", "app.bin"},
       firmware + node_bytes(FIRMWARE_NODE_NAME, "plain"),
       {{VERDICT_OUT_OF_ORDER, 1}, {VERDICT_MATCHES, 0}},
       {},
       1},
      {"an input of the other role, when the name has no other: its flags differ",
       {"app.bin"},
       node_bytes(FIRMWARE_NODE_NAME, "firm"),
       {{VERDICT_FLAGS_DIFFER, 0}},
       {},
       1},
      {"nodes that no input accounts for, as runs between matched ones",
       {"b.txt"},
       node_bytes("x", "1") + node_bytes("y", "2") + node_bytes("b.txt", "beta") +
           node_bytes("z", "3") + node_bytes("w", "4"),
       {{VERDICT_MATCHES, 2}},
       {{0, 1}, {3, 4}},
       4},
      {"an input's first difference is its verdict, and every difference counts",
       {"a.txt", "b.txt"},
       node_bytes("b.txt", "beta") + node_bytes("a.txt", "ALPHA"),
       {{VERDICT_OUT_OF_ORDER, 1}, {VERDICT_MATCHES, 0}},
       {},
       2},
      {"an input that no node holds",
       {"a.txt", "b.txt"},
       node_bytes("a.txt", "alpha"),
       {{VERDICT_MATCHES, 0}, {VERDICT_MISSING, NONE}},
       {},
       1},
  };
  write_files({{"a.txt", "alpha"},
               {"b.txt", "beta"},
               {"x/a.txt", "one"},
               {"y/a.txt", "two"},
               {"upgrade", "plain"},
               {"app.bin", "firm"}});
  const InputOpener files = from_memory(
      {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"upgrade", "plain"}, {"app.bin", "firm"}});
  // The two inputs named a.txt in folders are told apart by their folder.
  const InputOpener open_input = [&files](const CheckedInput& input, ImageSource* const source,
                                          std::string* const reason) {
    const std::filesystem::path folder = std::filesystem::path(input.native_path).parent_path();
    if (folder.filename() != "x" && folder.filename() != "y") return files(input, source, reason);
    *source = memory_image_source(folder.filename() == "x" ? "one" : "two");
    return INSPECT_OK;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Check check =
        check_image(memory_image_source(c.image), arguments(c.arguments), open_input);
    EXPECT_EQ(INSPECT_OK, check.status);
    EXPECT_EQ("", check.errors);
    ASSERT_EQ(c.inputs.size(), check.against.inputs.size());
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const CheckedInput& input = check.against.inputs[i];
      EXPECT_EQ(c.inputs[i].verdict, input.verdict) << "input " << i << ": " << input.detail;
      EXPECT_EQ(c.inputs[i].node, input.matched ? input.node_index : NONE) << "input " << i;
    }
    ASSERT_EQ(c.unmatched_nodes.size(), check.against.unmatched_nodes.size());
    for (std::size_t i = 0; i < c.unmatched_nodes.size(); ++i) {
      EXPECT_EQ(c.unmatched_nodes[i].first, check.against.unmatched_nodes[i].first);
      EXPECT_EQ(c.unmatched_nodes[i].last, check.against.unmatched_nodes[i].last);
    }
    EXPECT_EQ(c.difference_count, check.against.difference_count);
    EXPECT_EQ(c.difference_count, check.differences.size());
  }
}

// A payload is compared with the input as it is opened for the comparison, piece by piece
// whatever the pieces the image is read in: the first byte that differs is named, and an input
// that cannot be opened is a failure, not a difference.
TEST_F(CheckAgainst, ComparesThePayloadWithTheInputAsOpened) {
  write_files({{"a.txt", "on disk"}});
  const std::string place = "node 0 at offset 0: payload: expected the ";
  struct Case {
    const char* title;
    std::map<std::string, std::string> files;  // as opened
    InputVerdict verdict;
    std::string detail;
    std::string errors;
  };
  const Case cases[] = {
      {"the same bytes", {{"a.txt", "abcdefgh"}}, VERDICT_MATCHES, "", ""},
      {"two bytes that differ",
       {{"a.txt", "abcdXfgY"}},
       VERDICT_PAYLOAD_DIFFERS,
       place + "8 bytes of input " + shown("a.txt") +
           ", found 0x65 at byte 4 where the input has 0x58",
       ""},
      {"one byte fewer",
       {{"a.txt", "abcdefg"}},
       VERDICT_PAYLOAD_DIFFERS,
       place + "7 bytes of input " + shown("a.txt") + ", found 8 bytes",
       ""},
      {"no input to open",
       {},
       VERDICT_UNREADABLE,
       "cannot read input " + shown("a.txt") + ": Permission denied",
       "corvane-inspect: cannot read input " + shown("a.txt") + ": Permission denied\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{SIZE_MAX}}) {
      SCOPED_TRACE(std::string(c.title) + ", pieces of " + std::to_string(piece));
      const Check check = check_image(memory_image_source(node_bytes("a.txt", "abcdefgh")),
                                      arguments({"a.txt"}), from_memory(c.files), piece);
      ASSERT_EQ(1u, check.against.inputs.size());
      const CheckedInput& input = check.against.inputs[0];
      EXPECT_EQ(c.verdict, input.verdict);
      EXPECT_EQ(c.detail, input.detail);
      EXPECT_EQ(c.errors, check.errors);
      const bool unreadable = c.verdict == VERDICT_UNREADABLE;
      EXPECT_EQ(unreadable ? INSPECT_FAILED : INSPECT_OK, check.status);
      EXPECT_EQ(unreadable ? 1u : 0u, check.against.unread_input_count);
      EXPECT_EQ(c.verdict == VERDICT_PAYLOAD_DIFFERS ? 1u : 0u, check.against.difference_count);
    }
  }
}

// The part of an image that could not be read says nothing of the inputs it would have held:
// they are unchecked, no difference, and the inputs read before it still match.
TEST_F(CheckAgainst, LeavesUncheckedWhatTheImageCouldNotShow) {
  write_files({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
  const std::map<std::string, std::string> files = {
      {"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}};
  const std::string first = node_bytes("a.txt", "alpha");
  const std::string bytes = first + node_bytes("b.txt", "beta") + node_bytes("c.txt", "gamma");
  // Reading fails from the second node's payload on.
  const std::uint64_t failing_from = first.size() + NODE_DESCRIPTOR_SIZE + 2;
  ImageSource image = memory_image_source(bytes);
  image.read_at = [read = image.read_at, failing_from](
                      std::uint8_t* const into, const std::size_t length,
                      const std::uint64_t offset, std::string* const reason) -> std::int64_t {
    if (offset >= failing_from) {
      *reason = "Input/output error";
      return -1;
    }
    return read(into, std::min<std::uint64_t>(length, failing_from - offset), offset, reason);
  };
  const Check check =
      check_image(image, arguments({"a.txt", "b.txt", "c.txt"}), from_memory(files), 1);
  ASSERT_EQ(3u, check.against.inputs.size());
  EXPECT_EQ(VERDICT_MATCHES, check.against.inputs[0].verdict);
  for (std::size_t i = 1; i < 3; ++i) {
    const CheckedInput& input = check.against.inputs[i];
    EXPECT_EQ(VERDICT_UNCHECKED, input.verdict) << i;
    EXPECT_EQ("input " + input.path + ": unchecked: the image could not be read to its end",
              input.detail)
        << i;
  }
  EXPECT_EQ(0u, check.against.difference_count);
  EXPECT_TRUE(check.differences.empty());
  EXPECT_EQ(INSPECT_OK, check.status);
}

}  // namespace
