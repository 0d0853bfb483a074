/*
 * Checks that describe_problem gives each rule its short identifier and the exact sentence a user
 * reads, for the format's rules and the inspector's. Every case is run through the same loop,
 * which compares only the rule and the text fields of the result.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every rule in words, as the user reads it on standard error.
TEST(DescribeProblem, NamesTheNodeTheFieldAndWhatWasExpectedAndFound) {
  NodeDescriptor descriptor{};
  // Five bytes copy the four characters and their NUL terminator; the {} above zeroes the rest of
  // the descriptor.
  std::memcpy(descriptor.name, "../x", 5);
  struct Case {
    ImageProblem problem;
    const char* rule;
    std::string text;
  };
  const Case cases[] = {
      {{RULE_MAGIC, 0, 0, NODE_MAGIC, 0},
       "magic",
       "node 0 at offset 0: magic: expected 0x6e6f6465, found 0x00000000"},
      {{RULE_VERSION, 1, 55, 52, 53},
       "version",
       "node 1 at offset 55: version: expected 52, found 53"},
      {{RULE_FLAGS, 1, 55, 4, 5},
       "flags",
       "node 1 at offset 55: flags: expected 0x00000000 or 0x00000004, found 0x00000005"},
      {{RULE_NODE_TOO_SHORT, 2, 110, 52, 10},
       "node_too_short",
       "node 2 at offset 110: node_size: expected at least 52, found 10; no node after it can "
       "be found"},
      {{RULE_NODE_PAST_END, 2, 110, 57, 4294967295},
       "node_past_end",
       "node 2 at offset 110: node_size: expected at most 57 (the bytes left in the image), "
       "found 4294967295; no node after it can be found"},
      {{RULE_NODE_SIZE, 0, 0, 4294967347, 55},
       "node_size",
       "node 0 at offset 0: node_size: expected 4294967347 (file_size + 52), found 55"},
      {{RULE_HEADER_SIZE, 0, 0, 52, 0},
       "header_size",
       "node 0 at offset 0: header_size: expected 52, found 0"},
      {{RULE_CHECKSUM, 1, 55, 294, 295},
       "checksum",
       "node 1 at offset 55: checksum: expected 0x00000126, found 0x00000127 (the sum of the "
       "stored payload)"},
      {{RULE_PAYLOAD_SIZE, 0, 0, 3, 2},
       "payload_size",
       "node 0 at offset 0: payload_size: expected 3 (file_size), found 2"},
      {{RULE_SESSION_KEY, 0, 0, 0, 0x294823},
       "session_key",
       "node 0 at offset 0: session_key: expected 0x00000000 without the upgrade flag, found "
       "0x00294823"},
      {{RULE_NAME_UNTERMINATED, 0, 0, 0, 16},
       "name_unterminated",
       "node 0 at offset 0: name: expected a NUL within its 16 bytes, found none"},
      {{RULE_NAME_EMPTY, 0, 0, 0, 0},
       "name_empty",
       "node 0 at offset 0: name: expected at least one character, found an empty name"},
      {{RULE_UPGRADE_NAME, 0, 0, 0, 4},
       "upgrade_name",
       "node 0 at offset 0: name: expected \"upgrade\" for the upgrade node, found \"../x\""},
      {{RULE_FIRMWARE_TOO_BIG, 0, 0, 126976, 126977},
       "firmware_too_big",
       "node 0 at offset 0: payload_size: expected at most 126976 for the upgrade node, found "
       "126977"},
      {{RULE_TRAILING_BYTES, 3, 167, 0, 1},
       "trailing_bytes",
       "node 3 at offset 167: descriptor: expected 52 bytes, found 1 byte at the end of the "
       "image"},
      {{RULE_TRAILING_BYTES, 3, 167, 0, 51},
       "trailing_bytes",
       "node 3 at offset 167: descriptor: expected 52 bytes, found 51 bytes at the end of the "
       "image"},
  };
  for (const Case& c : cases) {
    const ProblemText text = describe_problem(c.problem, &descriptor);
    EXPECT_STREQ(c.rule, text.rule);
    EXPECT_EQ(c.text, text.text);
  }
}

TEST(DescribeProblem, NamesTheInspectorsOwnRules) {
  struct Case {
    const char* name;
    InspectProblem problem;
    const char* rule;
    std::string text;
  };
  // FolderBlock values are stored in the found field as 64-bit numbers, and describe_problem
  // compares found against BY_LINK.
  const std::uint64_t FILE = static_cast<std::uint64_t>(FolderBlock::BY_FILE);
  const std::uint64_t LINK = static_cast<std::uint64_t>(FolderBlock::BY_LINK);
  const Case cases[] = {
      {"../x",
       {RULE_UNSAFE_NAME, 4, 300, 0, 4},
       "unsafe_name",
       "node 4 at offset 300: name: expected a plain file name or such names joined by \"/\", "
       "found \"../x\"; not extracted"},
      {"../x",
       {RULE_IMAGE_ITSELF, 5, 4294967296, 0, 4},
       "image_itself",
       "node 5 at offset 4294967296: name: expected a file other than the image, found \"../x\", "
       "the image itself; not extracted"},
      {"a/b/c\x1b",
       {RULE_NOT_A_FOLDER, 1, 53, 1, FILE},
       "not_a_folder",
       "node 1 at offset 53: name: expected \"a\" to be a folder, found a file; not extracted"},
      {"a/b\x1b/c",
       {RULE_NOT_A_FOLDER, 2, 106, 4, LINK},
       "not_a_folder",
       "node 2 at offset 106: name: expected \"a/b\\x1b\" to be a folder, found a link; not "
       "extracted"},
      {"../x",
       {RULE_MAX_SIZE, 3, 1048576, 1048576, 1048577},
       "max_size",
       "image: size: expected at most 1048576 bytes (--max-size), found 1048577 bytes, 1 byte "
       "over"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh zeroed descriptor, so a shorter name leaves no bytes of a longer
    // earlier name behind.
    NodeDescriptor descriptor{};
    std::memcpy(descriptor.name, c.name, std::strlen(c.name) + 1);
    const ProblemText text = describe_problem(c.problem, &descriptor);
    EXPECT_STREQ(c.rule, text.rule);
    EXPECT_EQ(c.text, text.text);
  }
}

}  // namespace
