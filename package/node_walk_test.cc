#include "node_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "node_bytes.h"
#include "scratch.h"

namespace {

// Three nodes, 167 bytes in all.
const std::string INTACT = node_bytes("a.txt", "abc") +
                           node_bytes("upgrade", "firmware", NODE_FLAG_UPGRADE, 0x00294823) +
                           node_bytes("e", "");

// A node whose payload spans more than one buffer of the walk.
const std::string LARGE = node_bytes("large.dat", varied_bytes(IMAGE_BUFFER_SIZE + 1000, 3));

// What a source does besides giving its bytes.
struct Behaviour {
  std::uint64_t claimed_size;  // the size it says it has
  int failing_read;            // the read, counted from 1, that fails; 0: none does
  bool changes;                // has_changed is true
};

// bytes as a source that behaves as told.
ImageSource behaving_source(const std::string& bytes, const Behaviour& behaviour) {
  ImageSource source = memory_image_source(bytes);
  source.size = behaviour.claimed_size;
  const auto reads = std::make_shared<int>(0);
  const auto read = source.read_at;
  source.read_at = [read, reads, behaviour](std::uint8_t* const into, const std::size_t length,
                                            const std::uint64_t offset, std::string* const reason) {
    if (++*reads == behaviour.failing_read) {
      *reason = "Input/output error";
      return std::int64_t{-1};
    }
    return read(into, length, offset, reason);
  };
  source.has_changed = [behaviour] { return behaviour.changes; };
  return source;
}

// What a walk handed over.
struct Walked {
  WalkResult result;
  std::vector<std::uint64_t> node_offsets;
  std::vector<ChecksumResult> checksums;  // each node's, when it ended
  std::string payloads;                   // every payload piece, in order
  std::string tail;                       // every piece after the nodes, in order
  std::size_t largest_piece;
};

Walked walk(const ImageSource& source, const std::size_t piece_limit = IMAGE_BUFFER_SIZE) {
  Walked walked{};
  NodeVisitor visitor;
  visitor.begins = [&](const ImageNode& node) { walked.node_offsets.push_back(node.offset); };
  visitor.payload = [&](const ImageNode&, const std::uint8_t* const piece, const std::size_t length,
                        std::uint64_t) {
    walked.payloads.append(reinterpret_cast<const char*>(piece), length);
    walked.largest_piece = std::max(walked.largest_piece, length);
  };
  visitor.ends = [&](const ImageNode& node) { walked.checksums.push_back(node.checksum_result); };
  std::uint64_t tail_at = 0;
  visitor.tail = [&](const std::uint8_t* const piece, const std::size_t length,
                     const std::uint64_t offset) {
    EXPECT_EQ(tail_at == 0 ? offset : tail_at, offset) << "the tail comes in order";
    tail_at = offset + length;
    walked.tail.append(reinterpret_cast<const char*>(piece), length);
    walked.largest_piece = std::max(walked.largest_piece, length);
  };
  walked.result = walk_image_nodes(source, visitor, piece_limit);
  return walked;
}

// A walk completes only for a source read once, whole, as it was measured and unchanged; any
// other ends in what happened, after handing over what it could read.
TEST(NodeWalk, CompletesOnlyForTheWholeUnchangedSource) {
  struct Case {
    const char* title;
    std::string bytes;
    Behaviour behaviour;
    WalkEnd end;
    std::size_t node_count;
    std::string reason;
    std::uint64_t read;
  };
  const Case cases[] = {
      {"whole", INTACT, {INTACT.size(), 0, false}, WalkEnd::COMPLETE, 3, "", 0},
      {"empty", "", {0, 0, false}, WalkEnd::COMPLETE, 0, "", 0},
      {"written while read", INTACT, {INTACT.size(), 0, true}, WalkEnd::CHANGED, 3, "", 0},
      {"shorter than measured",
       INTACT,
       {INTACT.size() + 10, 0, false},
       WalkEnd::ENDED_EARLY,
       3,
       "",
       INTACT.size()},
      {"longer than measured", INTACT + "x", {INTACT.size(), 0, false}, WalkEnd::GREW, 3, "", 0},
      {"a read fails",
       LARGE,
       {LARGE.size(), 2, false},
       WalkEnd::UNREADABLE,
       1,
       "Input/output error",
       0},
      {"the read at the end fails",
       INTACT,
       {INTACT.size(), 2, false},
       WalkEnd::UNREADABLE,
       3,
       "Input/output error",
       0},
  };
  for (const Case& c : cases) {
    const Walked walked = walk(behaving_source(c.bytes, c.behaviour));
    EXPECT_EQ(c.end, walked.result.end) << c.title;
    EXPECT_EQ(c.node_count, walked.result.node_count) << c.title;
    EXPECT_EQ(c.node_count, walked.checksums.size()) << c.title << ": every node begun ends";
    EXPECT_EQ(c.reason, walked.result.reason) << c.title;
    if (c.end == WalkEnd::ENDED_EARLY) {
      EXPECT_EQ(c.read, walked.result.read) << c.title;
    }
  }
}

// A node whose payload could not be read to its end gets no checksum verdict.
TEST(NodeWalk, EndsANodeItCouldNotReadWithoutAChecksum) {
  const Walked walked = walk(behaving_source(LARGE, {LARGE.size(), 2, false}));
  ASSERT_EQ(1u, walked.checksums.size());
  EXPECT_EQ(CHECKSUM_UNCHECKED, walked.checksums[0]);
  EXPECT_EQ(LARGE.substr(NODE_DESCRIPTOR_SIZE, IMAGE_BUFFER_SIZE - NODE_DESCRIPTOR_SIZE),
            walked.payloads);
}

// Every byte is handed over once: payloads as nodes, the rest after the nodes as the tail, in
// pieces no longer than asked for.
TEST(NodeWalk, HandsOverEveryByteOnceInPiecesOfTheSizeAskedFor) {
  std::string past_end = node_bytes("b", "0123456789");
  put_number(&past_end, 12, 1000);  // node_size runs past the end: its bytes are the tail
  struct Case {
    const char* title;
    std::string image;
    std::string payloads;
    std::string tail;
    std::uint64_t tail_offset;
  };
  const Case cases[] = {
      {"nodes to the end", INTACT, "abc" + INTACT.substr(55 + 52, 8), "", INTACT.size()},
      {"bytes too few for a descriptor", INTACT + "12", "abc" + INTACT.substr(55 + 52, 8), "12",
       INTACT.size()},
      {"a node that cannot be followed", node_bytes("a", "xy") + past_end, "xy", "0123456789",
       54 + NODE_DESCRIPTOR_SIZE},
      {"a descriptor of erased bytes", INTACT + std::string(300, '\xff'),
       "abc" + INTACT.substr(55 + 52, 8), std::string(248, '\xff'),
       INTACT.size() + NODE_DESCRIPTOR_SIZE},
  };
  for (const Case& c : cases) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, IMAGE_BUFFER_SIZE}) {
      const Walked walked = walk(memory_image_source(c.image), limit);
      EXPECT_EQ(WalkEnd::COMPLETE, walked.result.end) << c.title;
      EXPECT_EQ(c.payloads, walked.payloads) << c.title << ", pieces of " << limit;
      EXPECT_EQ(c.tail, walked.tail) << c.title << ", pieces of " << limit;
      EXPECT_EQ(c.tail_offset, walked.result.tail_offset) << c.title;
      EXPECT_LE(walked.largest_piece, limit) << c.title;
    }
  }
}

}  // namespace
