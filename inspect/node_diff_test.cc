/*
 * Tests the diff of two node lists. nodes_named builds lists that differ only where a test changes
 * them. lines_of runs the whole path: pair_nodes, then next_difference from a zeroed DiffWalk
 * until it returns false, with each entry rendered by diff_line. The first test fixes which nodes
 * pair and the order of the lines; the other two change fields of one pair and check the values
 * named and what content_change reports.
 */
#include "node_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Nodes named by names, 100 bytes apart, each with the payload "x".
std::vector<DiffNode> nodes_named(const std::vector<std::string>& names) {
  std::vector<DiffNode> nodes;
  for (const std::string& name : names) {
    // Value-initialised, so every field not set below is zero, as are the bytes of name after the
    // copied ones: memcpy writes no terminator.
    DiffNode node{};
    node.offset = nodes.size() * 100;
    node.partner = NO_PARTNER;
    node.first_difference = SAME_PAYLOAD;
    node.payload_size = 1;
    node.payload_length = 1;
    // 'x' is 0x78, which the expected lines print as the old checksum 0x00000078.
    node.checksum = 'x';
    node.is_whole = true;
    std::memcpy(node.name, name.data(), name.size());
    nodes.push_back(node);
  }
  return nodes;
}

// Taken by value because pair_nodes gets non-const pointers to both lists, and the callers' lists
// must stay as built.
std::vector<std::string> lines_of(std::vector<DiffNode> old_nodes,
                                  std::vector<DiffNode> new_nodes) {
  pair_nodes(&old_nodes, &new_nodes);
  std::vector<std::string> lines;
  DiffWalk walk{};
  DiffEntry entry;
  while (next_difference(old_nodes, new_nodes, &walk, &entry)) lines.push_back(diff_line(entry));
  return lines;
}

// Pairs by name occurrence, the fewest pairs moved, each difference where it stands in NEW.
TEST(NodeDiff, NamesTheFewestChangesInTheOrderOfNew) {
  struct Case {
    const char* title;
    std::vector<std::string> old_names;
    std::vector<std::string> new_names;
    std::vector<std::string> lines;
  };
  // In the reversed case, old a, b, c against new c, b, a keeps a in place and moves c and b,
  // listed in NEW's order. In the last case but one, y lies between a and b in OLD and is listed
  // before the added n.
  const Case cases[] = {
      {"the same nodes", {"a", "b", "c"}, {"a", "b", "c"}, {}},
      {"none at all", {}, {}, {}},
      {"one removed", {"a", "b", "c"}, {"a", "c"}, {"removed \"b\": old node 1 at offset 100"}},
      {"one added", {"a", "c"}, {"a", "b", "c"}, {"added \"b\": new node 1 at offset 100"}},
      {"two swapped: one moved",
       {"a", "b"},
       {"b", "a"},
       {"moved \"b\": old node 1 at offset 100, new node 0 at offset 0"}},
      {"the last put first: only it moved",
       {"a", "b", "c", "d"},
       {"d", "a", "b", "c"},
       {"moved \"d\": old node 3 at offset 300, new node 0 at offset 0"}},
      {"reversed: all but one moved",
       {"a", "b", "c"},
       {"c", "b", "a"},
       {"moved \"c\": old node 2 at offset 200, new node 0 at offset 0",
        "moved \"b\": old node 1 at offset 100, new node 1 at offset 100"}},
      {"moved past a removed node",
       {"a", "b", "c"},
       {"c", "a"},
       {"moved \"c\": old node 2 at offset 200, new node 0 at offset 0",
        "removed \"b\": old node 1 at offset 100"}},
      {"renamed: one removed, one added",
       {"a", "b"},
       {"a", "B"},
       {"removed \"b\": old node 1 at offset 100", "added \"B\": new node 1 at offset 100"}},
      {"a name twice, the second gone: the k-th meets the k-th",
       {"upgrade", "a", "upgrade"},
       {"upgrade", "a"},
       {"removed \"upgrade\": old node 2 at offset 200"}},
      {"removed nodes stand where they were, before the next node in order",
       {"x", "a", "y", "b", "z"},
       {"a", "n", "b"},
       {"removed \"x\": old node 0 at offset 0", "removed \"y\": old node 2 at offset 200",
        "added \"n\": new node 1 at offset 100", "removed \"z\": old node 4 at offset 400"}},
      {"names that do not disturb the terminal",
       {"\x1b[2J"},
       {},
       {"removed \"\\x1b[2J\": old node 0 at offset 0"}},
  };
  for (const Case& c : cases) {
    // The title goes into the failure message, so a failing case names itself.
    EXPECT_EQ(c.lines, lines_of(nodes_named(c.old_names), nodes_named(c.new_names))) << c.title;
  }
}

// A pair differs in what its descriptors and its decrypted payloads say, each named with both
// values; in order it is changed, out of order moved as well.
TEST(NodeDiff, NamesWhatAPairDiffersIn) {
  // One of the swapped pair must be moved; the expected lines move a and call upgrade changed.
  std::vector<DiffNode> old_nodes = nodes_named({"upgrade", "a"});
  std::vector<DiffNode> new_nodes = nodes_named({"a", "upgrade"});
  DiffNode& firmware = new_nodes[1];
  // Old flags 0 against new 4: the third test takes 4 on both sides as firmware, so here the line
  // says content changed, not firmware changed.
  firmware.payload_size = 2;
  firmware.flags = 4;
  firmware.checksum = 0x1234;
  firmware.session_key = 0x00294823;
  // A first difference at byte 1 ends the line with payload from byte 1.
  firmware.first_difference = 1;
  // a differs only in checksum, 0x78 to 0x79, and its first_difference stays SAME_PAYLOAD, so its
  // line says same content.
  new_nodes[0].checksum = 0x79;
  EXPECT_EQ(
      (std::vector<std::string>{
          "moved \"a\": old node 1 at offset 100, new node 0 at offset 0: same content: checksum "
          "0x00000078 -> 0x00000079",
          "changed \"upgrade\": old node 0 at offset 0, new node 1 at offset 100: content "
          "changed, new session key: size 1 -> 2, flags 0x00000000 -> 0x00000004, checksum "
          "0x00000078 -> 0x00001234, key 0x00000000 -> 0x00294823, payload from byte 1"}),
      lines_of(old_nodes, new_nodes));
}

// Whether the content changed is known only of payloads that are all in their images; it is
// "firmware" only of two firmware nodes.
TEST(NodeDiff, SaysWhetherTheContentChangedWhereThatIsKnown) {
  struct Case {
    const char* title;
    std::uint32_t old_flags;
    std::uint32_t new_flags;
    bool new_is_whole;
    std::uint32_t first_difference;
    ContentChange change;
    std::string changes;  // after the places
  };
  // With new_is_whole false the content is unknown, and the line names only the key, with neither
  // the content nor a new session key.
  const Case cases[] = {
      {"two firmware nodes, the same bytes", 4, 4, true, SAME_PAYLOAD, CONTENT_SAME,
       ": same firmware, new session key: key 0x00000000 -> 0x00294823"},
      {"two firmware nodes, other bytes", 4, 4, true, 0, CONTENT_CHANGED,
       ": firmware changed, new session key: key 0x00000000 -> 0x00294823, payload from byte 0"},
      {"firmware no more", 4, 0, true, SAME_PAYLOAD, CONTENT_SAME,
       ": same content, new session key: flags 0x00000004 -> 0x00000000, key 0x00000000 -> "
       "0x00294823"},
      {"a payload not all in its image", 4, 4, false, SAME_PAYLOAD, CONTENT_UNKNOWN,
       ": key 0x00000000 -> 0x00294823"},
  };
  for (const Case& c : cases) {
    std::vector<DiffNode> old_nodes = nodes_named({"upgrade"});
    std::vector<DiffNode> new_nodes = nodes_named({"upgrade"});
    old_nodes[0].flags = c.old_flags;
    new_nodes[0].flags = c.new_flags;
    // The old key stays zero, so every case yields an entry.
    new_nodes[0].session_key = 0x00294823;
    new_nodes[0].is_whole = c.new_is_whole;
    new_nodes[0].first_difference = c.first_difference;
    pair_nodes(&old_nodes, &new_nodes);
    DiffWalk walk{};
    DiffEntry entry;
    // ASSERT ends the test if no entry comes, so entry is never read unfilled.
    ASSERT_TRUE(next_difference(old_nodes, new_nodes, &walk, &entry)) << c.title;
    EXPECT_EQ(c.change, content_change(entry)) << c.title;
    const std::string places =
        "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0";
    EXPECT_EQ(places + c.changes, diff_line(entry)) << c.title;
  }
}

}  // namespace
