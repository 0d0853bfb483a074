/*
 * Tests the image reader by walking built and hand-written package images, both through the step
 * functions and through walk_image, and checking the nodes, payloads and problems it reports. Most
 * cases start from INTACT, change a copy at a known descriptor offset, and then walk it in pieces
 * of 1 byte, 7 bytes and all bytes at once, so a verdict must not depend on where a piece boundary
 * falls. Problem lists are compared in full and in order, so each case lists every problem its
 * change causes.
 */
#include "image_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "node_bytes.h"
#include "payload.h"
#include "scratch.h"

// Comparing all five fields lets EXPECT_EQ compare whole vectors of problems, so a problem with
// the right rule but the wrong node, offset or numbers still fails.
bool operator==(const ImageProblem& a, const ImageProblem& b) {
  return a.rule == b.rule && a.node_index == b.node_index && a.offset == b.offset &&
         a.expected == b.expected && a.found == b.found;
}

// gtest finds this overload and uses it to print problems when a comparison fails.
void PrintTo(const ImageProblem& p, std::ostream* out) {
  *out << "{rule " << p.rule << ", node " << p.node_index << " at " << p.offset << ", expected "
       << p.expected << ", found " << p.found << "}";
}

namespace {

// The session key written into the upgrade node of INTACT; the hand-written descriptor below
// stores the same key in its own bytes.
constexpr std::uint32_t KEY = 0x00294823;
const std::string FIRMWARE = "firmware";

// Three nodes: a.txt at 0 (55 bytes), the encrypted upgrade node at 55 (60 bytes), and an empty
// file at 115 (52 bytes); 167 bytes in all.
const std::string INTACT = node_bytes("a.txt", "abc") +
                           node_bytes("upgrade", FIRMWARE, NODE_FLAG_UPGRADE, KEY) +
                           node_bytes("e", "");

// Field offsets within a descriptor.
constexpr std::size_t FLAGS = 8;
constexpr std::size_t NODE_SIZE = 12;
constexpr std::size_t FILE_SIZE = 16;
constexpr std::size_t HEADER_SIZE = 20;
constexpr std::size_t PAYLOAD_SIZE = 28;
constexpr std::size_t NAME = 36;

// Walks image, and requires that each node begins where the caller stands.
WalkedImage walk(const std::string& image, const std::size_t piece = SIZE_MAX) {
  const WalkedImage walked = walk_image(image, piece);
  EXPECT_TRUE(walked.in_step);
  return walked;
}

// Handing the payload over byte by byte, in odd pieces or whole gives the same walk.
const std::size_t PIECES[] = {1, 7, SIZE_MAX};

// Each piece size must yield the same three whole nodes, summed, with no problems.
TEST(ImageReader, ReadsEveryNodeOfAnIntactImage) {
  for (const std::size_t piece : PIECES) {
    const WalkedImage walked = walk(INTACT, piece);
    ASSERT_EQ(3u, walked.nodes.size());
    EXPECT_TRUE(walked.problems.empty());
    // Each node starts after the one before it, past a 52-byte descriptor and its payload: 0 + 52
    // + 3 = 55, and 55 + 52 + 8 = 115.
    const std::uint64_t offsets[] = {0, 55, 115};
    const std::uint32_t lengths[] = {3, 8, 0};
    for (std::size_t i = 0; i < 3; ++i) {
      const ImageNode& node = walked.nodes[i];
      EXPECT_EQ(i, node.index);
      EXPECT_EQ(offsets[i], node.offset);
      EXPECT_TRUE(node.is_whole) << i;
      EXPECT_EQ(CHECKSUM_MATCHES, node.checksum_result) << i;
      EXPECT_EQ(lengths[i], node.payload_length) << i;
      EXPECT_EQ(lengths[i], node.payload_added) << i;
      // payload_sum is taken over the bytes as stored, so for the upgrade node it is the sum of
      // the encrypted bytes, which is what the descriptor's checksum holds.
      EXPECT_EQ(node.descriptor.checksum, node.payload_sum) << i;
    }
    EXPECT_EQ("abc", walked.payloads[0]);
    EXPECT_STREQ("upgrade", walked.nodes[1].descriptor.name);
    EXPECT_EQ(NODE_FLAG_UPGRADE, walked.nodes[1].descriptor.flags);
    EXPECT_EQ(KEY, walked.nodes[1].descriptor.session_key);
    // The upgrade payload comes back still encrypted; applying crypt_payload with the node's key
    // to a copy gives the firmware text again.
    std::string decrypted = walked.payloads[1];
    crypt_payload(reinterpret_cast<std::uint8_t*>(decrypted.data()), decrypted.size(), KEY);
    EXPECT_EQ(FIRMWARE, decrypted);
  }
}

// The bytes of one node as the format lays them out, written out by hand: the reader must read
// them, not merely agree with the fixture writer.
TEST(ImageReader, ReadsAHandWrittenNode) {
  // The explicit length of 54 is needed because the literal holds NUL bytes. Nine 4-byte
  // little-endian fields and a 16-byte name make the 52-byte descriptor, followed by 2 payload
  // bytes. The checksum 0x101 is 0xFF + 0x02 = 255 + 2 = 257.
  const std::string image(
      "\x65\x64\x6f\x6e"  // magic 0x6E6F6465, "edon"
      "\x34\x00\x00\x00"  // version 52
      "\x04\x00\x00\x00"  // flags: upgrade
      "\x36\x00\x00\x00"  // node_size 54
      "\x02\x00\x00\x00"  // file_size 2
      "\x34\x00\x00\x00"  // header_size 52
      "\x01\x01\x00\x00"  // checksum 0x101, the sum of the two stored bytes
      "\x02\x00\x00\x00"  // payload_size 2
      "\x23\x48\x29\x00"  // session_key 0x00294823
      "upgrade\0\0\0\0\0\0\0\0\0"
      "\xff\x02",
      54);
  const WalkedImage walked = walk(image);
  ASSERT_EQ(1u, walked.nodes.size());
  const ImageNode& node = walked.nodes[0];
  EXPECT_EQ(NODE_MAGIC, node.descriptor.magic);
  EXPECT_EQ(NODE_FLAG_UPGRADE, node.descriptor.flags);
  EXPECT_EQ(54u, node.descriptor.node_size);
  EXPECT_EQ(0x101u, node.descriptor.checksum);
  EXPECT_EQ(KEY, node.descriptor.session_key);
  EXPECT_STREQ("upgrade", node.descriptor.name);
  EXPECT_EQ(2u, node.payload_length);
  EXPECT_EQ(0x101u, node.payload_sum);
  EXPECT_EQ(CHECKSUM_MATCHES, node.checksum_result);
  EXPECT_TRUE(walked.problems.empty());
  // Payload bytes come back as stored, not decrypted, even though the node has the upgrade flag.
  EXPECT_EQ("\xff\x02", walked.payloads[0]);
}

// What a correct packer writes, the reader gives back: descriptor fields and stored payload.
TEST(ImageReader, GivesBackWhatThePackerWrote) {
  const std::string payload = varied_bytes(1000, 9);
  const std::string image = node_bytes("one", payload) + node_bytes("two", "") +
                            node_bytes("upgrade", payload, NODE_FLAG_UPGRADE, 0x7FFF7FFF);
  // Pieces of 64 bytes split each 1000-byte payload across many calls.
  const WalkedImage walked = walk(image, 64);
  ASSERT_EQ(3u, walked.nodes.size());
  EXPECT_TRUE(walked.problems.empty());
  EXPECT_EQ(payload, walked.payloads[0]);
  EXPECT_EQ("", walked.payloads[1]);
  // The upgrade node's payload is stored encrypted, so it is compared with the image's last 1000
  // bytes rather than with payload.
  EXPECT_EQ(image.substr(image.size() - 1000), walked.payloads[2]);
  std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
  std::size_t offset = 0;
  for (const ImageNode& node : walked.nodes) {
    // Serialising each descriptor that was read must give back its 52 bytes exactly. offset then
    // steps over the descriptor and the payload to the next node.
    serialise_node_descriptor(node.descriptor, descriptor);
    EXPECT_EQ(image.substr(offset, NODE_DESCRIPTOR_SIZE),
              std::string(reinterpret_cast<const char*>(descriptor), NODE_DESCRIPTOR_SIZE));
    offset += NODE_DESCRIPTOR_SIZE + node.payload_length;
  }
}

// The image is whole, has trailing bytes, is cut short or is empty; in every case, once
// next_node_begins has returned false it keeps returning false.
TEST(ImageReader, AWalkThatEndedStaysEnded) {
  for (const std::string& image : {INTACT, INTACT + "12", INTACT.substr(0, 110), std::string()}) {
    ImageWalk state = start_image_walk(image.size());
    // The loop only reads descriptors and never adds payloads; it moves on only because
    // read_node_descriptor advances state.offset.
    while (next_node_begins(&state)) {
      ImageNode node;
      read_node_descriptor(&state, piece_of(image, state.offset, NODE_DESCRIPTOR_SIZE).data(),
                           &node);
    }
    EXPECT_FALSE(next_node_begins(&state));
    EXPECT_FALSE(next_node_begins(&state));
  }
}

// A zeroed name has length 0, and a NUL ends the name at 3. A name that fills all NODE_NAME_SIZE
// bytes with no NUL counts as 16 and never runs past the field.
TEST(ImageReader, NamesAreTheBytesBeforeTheNul) {
  NodeDescriptor descriptor{};
  EXPECT_EQ(0u, node_name_length(descriptor));
  std::memcpy(descriptor.name, "abc\0def", 8);
  EXPECT_EQ(3u, node_name_length(descriptor));
  std::memset(descriptor.name, 'x', NODE_NAME_SIZE);
  EXPECT_EQ(16u, node_name_length(descriptor));
}

// One table row: a change applied to a copy of INTACT, and the node count and exact problem list
// that every piece size must produce.
struct Corruption {
  const char* title;
  std::function<void(std::string*)> corrupt;
  std::size_t nodes;  // how many nodes the walk yields
  std::vector<ImageProblem> problems;
};

void PrintTo(const Corruption& c, std::ostream* out) {
  *out << c.title;
}

// Offsets follow INTACT's layout: nodes at 0, 55 and 115, each with a 52-byte descriptor. Cut to
// 110 bytes, node 1 has 55 bytes left but declares 60, so expected is 55 and found is 60. Cut to
// 166 bytes, node 2 has 51 bytes, too few for a descriptor. An overlong node_size at 55 reports
// the 112 bytes left. A file_size of 0xFFFFFFFF expects 0xFFFFFFFF + 52 = 0x100000033, computed in
// 64 bits.
const Corruption CORRUPTIONS[] = {
    {"empty image", [](std::string* image) { image->clear(); }, 0, {}},
    {"a flipped payload byte fails the checksum and the walk goes on",
     [](std::string* image) { (*image)[55 + 52 + 2] ^= 0x01; }, 3,
     // 'r' (0x72) XORed with the key byte 0x08 is 0x7A; flipping bit 0 makes it 0x7B.
     [] {
       const std::uint32_t stored = 0x3FC;  // the sum of the eight encrypted bytes
       // The flip at 55 + 52 + 2 hits the upgrade node's third stored byte and raises the sum by
       // one. The problem is placed at the node's descriptor, offset 55, not at the byte that
       // changed.
       return std::vector<ImageProblem>{{RULE_CHECKSUM, 1, 55, stored, stored + 1}};
     }()},
    {"cut short inside a payload",
     [](std::string* image) { image->resize(110); },
     2,
     {{RULE_NODE_PAST_END, 1, 55, 55, 60}}},
    {"cut short inside a descriptor",
     [](std::string* image) { image->resize(166); },
     2,
     {{RULE_TRAILING_BYTES, 2, 115, 0, 51}}},
    {"too short for any descriptor",
     [](std::string* image) { image->resize(51); },
     0,
     {{RULE_TRAILING_BYTES, 0, 0, 0, 51}}},
    {"stray bytes appended",
     [](std::string* image) { *image += "12345"; },
     3,
     {{RULE_TRAILING_BYTES, 3, 167, 0, 5}}},
    // A package read back from flash ends in erased bytes.
    {"erased zeros appended are padding",
     [](std::string* image) { *image += std::string(60, '\0'); },
     3,
     {}},
    {"a few erased bytes appended are padding",
     [](std::string* image) { *image += std::string(5, '\xff'); },
     3,
     {}},
    {"bytes after the padding that are not erased",
     [](std::string* image) { *image += std::string(60, '\xff') + "xy"; },
     3,
     {{RULE_AFTER_PADDING, 3, 167 + 60, 0xFF, 2}}},
    {"an image of erased bytes alone is padding",
     [](std::string* image) { *image = std::string(100, '\xff'); },
     0,
     {}},
    // One problem for what is no package at all, not one per field of a descriptor it is not.
    {"a file that is no package",
     [](std::string* image) {
       *image =
           "\x7f"
           "ELF\x02\x01\x01" +
           std::string(100, '\0');
     },
     0,
     {{RULE_NOT_A_PACKAGE, 0, 0, 8, 0x7F454C4602010100}}},
    {"a short file that is no package",
     [](std::string* image) { *image = "hello"; },
     0,
     {{RULE_NOT_A_PACKAGE, 0, 0, 5, 0x68656C6C6F}}},
    {"node_size below 52 ends the walk",
     [](std::string* image) { put_number(image, NODE_SIZE, 51); },
     1,
     {{RULE_NODE_TOO_SHORT, 0, 0, 52, 51}, {RULE_NODE_SIZE, 0, 0, 55, 51}}},
    {"node_size far past the end ends the walk",
     [](std::string* image) { put_number(image, 55 + NODE_SIZE, 0xFFFFFFFF); },
     2,
     {{RULE_NODE_PAST_END, 1, 55, 112, 0xFFFFFFFF}, {RULE_NODE_SIZE, 1, 55, 60, 0xFFFFFFFF}}},
    {"a file_size near 2^32 does not wrap the expected node_size",
     [](std::string* image) { put_number(image, FILE_SIZE, 0xFFFFFFFF); },
     3,
     {{RULE_NODE_SIZE, 0, 0, 0x100000033, 55}, {RULE_PAYLOAD_SIZE, 0, 0, 0xFFFFFFFF, 3}}},
    {"bad magic, version and header_size after the first node do not stop the walk",
     [](std::string* image) {
       (*image)[55] = 'E';
       // Only magic, version and header_size change, and node_size stays 60, so the walk still
       // reaches the third node at 115.
       put_number(image, 55 + 4, 53);
       put_number(image, 55 + HEADER_SIZE, 0);
     },
     3,
     {{RULE_MAGIC, 1, 55, NODE_MAGIC, 0x6E6F6445},
      {RULE_VERSION, 1, 55, 52, 53},
      {RULE_HEADER_SIZE, 1, 55, 52, 0}}},
    {"flags other than 0 or 4",
     [](std::string* image) {
       // Flag values 1 and 5 are each reported against 4, in node order.
       put_number(image, FLAGS, 1);
       put_number(image, 55 + FLAGS, 5);
     },
     3,
     {{RULE_FLAGS, 0, 0, 4, 1}, {RULE_FLAGS, 1, 55, 4, 5}}},
    {"a session key without the upgrade flag",
     [](std::string* image) { put_number(image, 55 + FLAGS, 0); },
     3,
     {{RULE_SESSION_KEY, 1, 55, 0, KEY}}},
    {"a checksum found after the payload keeps its place among the descriptor's problems",
     [](std::string* image) {
       // Node 0 gets three problems. Its checksum is only known once the payload is summed, yet it
       // must be listed between header_size and payload_size.
       put_number(image, HEADER_SIZE, 0);
       (*image)[52] ^= 0x01;  // "a" (0x61) becomes 0x60: the sum falls from 294 to 293
       // payload_size 2 no longer matches file_size 3.
       put_number(image, PAYLOAD_SIZE, 2);
     },
     3,
     {{RULE_HEADER_SIZE, 0, 0, 52, 0},
      {RULE_CHECKSUM, 0, 0, 294, 293},
      {RULE_PAYLOAD_SIZE, 0, 0, 3, 2}}},
    {"payload_size differs from file_size",
     [](std::string* image) { put_number(image, PAYLOAD_SIZE, 2); },
     3,
     {{RULE_PAYLOAD_SIZE, 0, 0, 3, 2}}},
    {"a name with no NUL in its 16 bytes",
     [](std::string* image) { image->replace(115 + NAME, 16, 16, 'n'); },
     3,
     {{RULE_NAME_UNTERMINATED, 2, 115, 0, 16}}},
    {"an empty name",
     [](std::string* image) { (*image)[NAME] = '\0'; },
     3,
     {{RULE_NAME_EMPTY, 0, 0, 0, 0}}},
    {"an upgrade node not named upgrade",
     [](std::string* image) { image->replace(55 + NAME, 8, "app.bin", 8); },
     3,
     {{RULE_UPGRADE_NAME, 1, 55, 0, 7}}},
    {"an upgrade node over the bootloader's limit",
     [](std::string* image) {
       // A file_size of 126977 is one past the 126976 limit. The node still spans 60 bytes, so
       // node_size disagrees with 52 + 126977 = 127029.
       put_number(image, 55 + FILE_SIZE, 126977);
       // payload_size is set to match, so no payload_size problem joins the two expected.
       put_number(image, 55 + PAYLOAD_SIZE, 126977);
     },
     3,
     {{RULE_NODE_SIZE, 1, 55, 127029, 60}, {RULE_FIRMWARE_TOO_BIG, 1, 55, 126976, 126977}}},
    {"an upgrade node at the limit is fine",
     [](std::string* image) {
       *image = node_bytes("upgrade", std::string(126976, 'f'), NODE_FLAG_UPGRADE, KEY);
     },
     1,
     {}},
};

// Each row of CORRUPTIONS becomes its own test, named in output by the PrintTo overload for
// Corruption.
class ImageCorruption : public ::testing::TestWithParam<Corruption> {};

// The change is made once; the same image is then walked at every piece size, and both the node
// count and the problem list must match each time.
TEST_P(ImageCorruption, IsFoundWhereItIs) {
  const Corruption& c = GetParam();
  std::string image = INTACT;
  c.corrupt(&image);
  for (const std::size_t piece : PIECES) {
    const WalkedImage walked = walk(image, piece);
    EXPECT_EQ(c.nodes, walked.nodes.size()) << "pieces of " << piece;
    EXPECT_EQ(c.problems, walked.problems) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(ImageReader, ImageCorruption, ::testing::ValuesIn(CORRUPTIONS));

// A node whose payload is not all there is listed but cannot be summed.
TEST(ImageReader, LeavesTheChecksumOfAnIncompleteNodeUnchecked) {
  // At 110 bytes, node 1 at offset 55 declares 60 bytes but only 55 remain, so it is listed but
  // not whole, and none of its payload is read.
  const WalkedImage walked = walk(INTACT.substr(0, 110));
  ASSERT_EQ(2u, walked.nodes.size());
  EXPECT_EQ(CHECKSUM_UNCHECKED, walked.nodes[1].checksum_result);
  EXPECT_FALSE(walked.nodes[1].is_whole);
  EXPECT_EQ(0u, walked.nodes[1].payload_length);
}

// A caller that could not read the whole payload gets no checksum verdict on what it read.
TEST(ImageReader, JudgesNoChecksumOnAPartOfThePayload) {
  ImageWalk state = start_image_walk(INTACT.size());
  ASSERT_TRUE(next_node_begins(&state));
  ImageNode node;
  read_node_descriptor(&state, piece_of(INTACT, 0, NODE_DESCRIPTOR_SIZE).data(), &node);
  // Only 2 of the 3 payload bytes are added before finish_node.
  add_node_payload(&node, piece_of(INTACT, NODE_DESCRIPTOR_SIZE, 2).data(), 2);
  finish_node(&node);
  EXPECT_EQ(CHECKSUM_UNCHECKED, node.checksum_result);
  // The partial sum records no checksum problem either.
  EXPECT_EQ(0u, node.problem_count);
}

// node_size decides where the next node begins, even when it disagrees with file_size.
TEST(ImageReader, FollowsNodeSizeToTheNextNode) {
  // Node a spans 56 bytes: 52 for the descriptor plus "abcd".
  std::string image = node_bytes("a", "abcd") + node_bytes("b", "");
  put_number(&image, NODE_SIZE, 55);  // the first node now ends after "abc"; "d" is left over
  const WalkedImage walked = walk(image);
  ASSERT_EQ(2u, walked.nodes.size());
  EXPECT_EQ(55u, walked.nodes[1].offset);
  // 55 − 52 leaves 3 payload bytes, and the sum of "abc" cannot match the checksum written for
  // "abcd".
  EXPECT_EQ(3u, walked.nodes[0].payload_length);
  EXPECT_EQ(CHECKSUM_DIFFERS, walked.nodes[0].checksum_result);
  // at() throws when there are fewer than three problems, so the test fails instead of reading out
  // of range.
  EXPECT_EQ(RULE_MAGIC, walked.problems.at(2).rule) << "the node at 55 begins with \"d\"";
}

}  // namespace
