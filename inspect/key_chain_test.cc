/*
 * Checks that a key chain sorts each node's session key into a KeyDraw and narrows the seeds that
 * could have drawn them, as follow_key sees an image's nodes in order. Descriptors are built
 * either as firmware, with the upgrade flag and a chosen key, or as plain nodes. follow resets a
 * chain, feeds every node at its index and gathers each draw and the seeds left at the end. The
 * table covers runs, joined packages, skipped keys up to MAX_SKIPPED_KEYS, keys no seed draws and
 * twin seeds 2^31 apart. Later tests read a KeyStep's details and made_text's dating against a
 * chosen now.
 */
#include "key_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "node_bytes.h"

namespace {

// follow_key reads only flags and session_key, so these two fields are all that make a node
// firmware with a given key.
NodeDescriptor firmware(const std::uint32_t key) {
  NodeDescriptor descriptor;
  make_node_descriptor(&descriptor, "upgrade", 0);
  descriptor.flags = NODE_FLAG_UPGRADE;
  descriptor.session_key = key;
  return descriptor;
}

// The cases expect KEY_NOT_DRAWN for this node, which relies on make_node_descriptor leaving
// NODE_FLAG_UPGRADE clear.
NodeDescriptor plain() {
  NodeDescriptor descriptor;
  make_node_descriptor(&descriptor, "a.txt", 0);
  return descriptor;
}

// Each node's draw, node after node, as one image gives them.
struct Chain {
  // One entry per node, plain ones included, in node order.
  std::vector<KeyDraw> draws;
  // Empty when no node is firmware or the chain broke, as package_seeds gives it.
  std::vector<std::uint32_t> seeds;  // that drew them all
};

// The chain is reset first, so a KeyChain reused across cases carries no candidates, counts or
// broken flag. Each node's position is passed as its index, which previous_index later reports.
Chain follow(const std::vector<NodeDescriptor>& nodes, KeyChain* const chain) {
  *chain = start_key_chain();
  Chain followed{{}, {}};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    followed.draws.push_back(follow_key(chain, i, nodes[i]).draw);
  }
  followed.seeds = package_seeds(*chain);
  return followed;
}

// Every expected seed list pairs a seed with its twin 2^31 later, for example 1700000000 and
// 1700000000 + 2147483648 = 3847483648.
TEST(KeyChain, FollowsTheKeysOfOneRunAndTellsWhereAnotherBegins) {
  const std::vector<std::uint32_t> one = keys_drawn(1700000000, 3);
  const std::vector<std::uint32_t> other = keys_drawn(1797079051, 2);
  const std::vector<std::uint32_t> seed_1 = keys_drawn(1, 5);
  // The twin of 4294967295 cannot lie 2^31 later within 32 bits, so it is 2147483647, 2^31
  // earlier.
  const std::vector<std::uint32_t> last = keys_drawn(4294967295, 3);
  // Node 0 then key index s + 1 is reached at skipped = s, so index MAX_SKIPPED_KEYS + 1 is the
  // furthest skip allowed (64 keys left out). Index MAX_SKIPPED_KEYS + 2 would need 65 and is
  // judged another run's.
  const std::vector<std::uint32_t> long_run = keys_drawn(1700000000, MAX_SKIPPED_KEYS + 3);
  struct Case {
    const char* title;
    std::vector<NodeDescriptor> nodes;
    std::vector<KeyDraw> draws;
    std::vector<std::uint32_t> seeds;
  };
  // Each case resets the chain, so a broken flag set by a KEY_ANOTHER_RUN or KEY_NO_SEED node
  // empties that case's seeds even when later keys form a run.
  const Case cases[] = {
      {"no firmware", {plain(), plain()}, {KEY_NOT_DRAWN, KEY_NOT_DRAWN}, {}},
      {"one run, between other nodes",
       {firmware(one[0]), plain(), firmware(one[1]), firmware(one[2])},
       {KEY_BEGINS_RUN, KEY_NOT_DRAWN, KEY_DRAWN_NEXT, KEY_DRAWN_NEXT},
       {1700000000, 3847483648}},
      {"one firmware node has every seed of its key",
       {firmware(0x43F21207)},
       {KEY_BEGINS_RUN},
       {1797079051, 2095009256, 3944562699, 4242492904}},
      {"key 0 is drawn by four seeds",
       {plain(), firmware(0)},
       {KEY_NOT_DRAWN, KEY_BEGINS_RUN},
       {939717873, 1237648078, 3087201521, 3385131726}},
      {"two packages joined",
       {firmware(one[0]), firmware(one[1]), firmware(other[0]), firmware(other[1])},
       {KEY_BEGINS_RUN, KEY_DRAWN_NEXT, KEY_ANOTHER_RUN, KEY_DRAWN_NEXT},
       {}},
      {"the second node re-encrypted under another key",
       {firmware(one[0]), firmware(0x11223344)},
       {KEY_BEGINS_RUN, KEY_ANOTHER_RUN},
       {}},
      {"a key no seed draws begins nothing",
       {firmware(0x00008000), firmware(one[0]), firmware(one[1])},
       {KEY_NO_SEED, KEY_BEGINS_RUN, KEY_DRAWN_NEXT},
       {}},
      {"a key no seed draws after a run",
       {firmware(one[0]), firmware(0x80000000)},
       {KEY_BEGINS_RUN, KEY_NO_SEED},
       {}},
      {"five keys of seed 1: it and its twin, 2^31 later",
       {firmware(seed_1[0]), firmware(seed_1[1]), firmware(seed_1[2]), firmware(seed_1[3]),
        firmware(seed_1[4])},
       {KEY_BEGINS_RUN, KEY_DRAWN_NEXT, KEY_DRAWN_NEXT, KEY_DRAWN_NEXT, KEY_DRAWN_NEXT},
       {1, 2147483649}},
      {"the last seed's keys: its twin is 2^31 earlier",
       {firmware(last[0]), firmware(last[1]), firmware(last[2])},
       {KEY_BEGINS_RUN, KEY_DRAWN_NEXT, KEY_DRAWN_NEXT},
       {2147483647, 4294967295}},
      {"a firmware input that failed after its key was drawn leaves one key out",
       {firmware(one[0]), plain(), firmware(one[2])},
       {KEY_BEGINS_RUN, KEY_NOT_DRAWN, KEY_DRAWN_LATER},
       {1700000000, 3847483648}},
      {"three keys left out, then the run goes on",
       {firmware(long_run[0]), firmware(long_run[4]), firmware(long_run[5])},
       {KEY_BEGINS_RUN, KEY_DRAWN_LATER, KEY_DRAWN_NEXT},
       {1700000000, 3847483648}},
      {"as many keys left out as one run may leave",
       {firmware(long_run[0]), firmware(long_run[MAX_SKIPPED_KEYS + 1])},
       {KEY_BEGINS_RUN, KEY_DRAWN_LATER},
       {1700000000, 3847483648}},
      {"one key more is another run's",
       {firmware(long_run[0]), firmware(long_run[MAX_SKIPPED_KEYS + 2])},
       {KEY_BEGINS_RUN, KEY_ANOTHER_RUN},
       {}},
      {"one run's keys out of order",
       {firmware(one[1]), firmware(one[0])},
       {KEY_BEGINS_RUN, KEY_ANOTHER_RUN},
       {}},
      {"two packages made with one seed, joined",
       {firmware(one[0]), firmware(one[1]), firmware(one[0])},
       {KEY_BEGINS_RUN, KEY_DRAWN_NEXT, KEY_ANOTHER_RUN},
       {}},
      {"a key without the upgrade flag is no firmware's",
       {firmware(one[0]),
        [&] {
          // A key on a node without the upgrade flag is ignored before it is read, so the next
          // firmware node is still one[0]'s next key.
          NodeDescriptor d = plain();
          d.session_key = 0x11223344;
          return d;
        }(),
        firmware(one[1])},
       {KEY_BEGINS_RUN, KEY_NOT_DRAWN, KEY_DRAWN_NEXT},
       {1700000000, 3847483648}},
  };
  for (const Case& c : cases) {
    KeyChain chain;
    // A fresh chain per case; follow resets it anyway.
    const Chain followed = follow(c.nodes, &chain);
    EXPECT_EQ(c.draws, followed.draws) << c.title;
    EXPECT_EQ(c.seeds, followed.seeds) << c.title;
  }
}

// A key drawn later says how many were left out, and the key the run drew in its place; the
// chain counts every key left out.
TEST(KeyChain, CountsTheKeysLeftOut) {
  // Eight keys, so that one[7] exists for the last skip.
  const std::vector<std::uint32_t> one = keys_drawn(1700000000, 8);
  KeyChain chain = start_key_chain();
  follow_key(&chain, 0, firmware(one[0]));
  follow_key(&chain, 1, plain());
  // After one[0], each candidate draws one[1], one[2] and one[3] before matching one[4], so
  // skipped_keys is 3.
  const KeyStep later = follow_key(&chain, 2, firmware(one[4]));
  EXPECT_EQ(KEY_DRAWN_LATER, later.draw);
  EXPECT_EQ(3u, later.skipped_keys);
  // The plain node at index 1 does not move the chain's previous_index, so it stays at node 0.
  EXPECT_EQ(0u, later.previous_index);
  ASSERT_EQ(1u, later.expected_count) << "twins draw the same keys";
  // The key drawn in place of one[4] is the one the run drew next, one[1].
  EXPECT_EQ(one[1], later.expected[0]);
  // one[5] follows one[4] directly: KEY_DRAWN_NEXT leaves skipped_keys at its zero start.
  EXPECT_EQ(0u, follow_key(&chain, 3, firmware(one[5])).skipped_keys);
  EXPECT_EQ(KEY_DRAWN_LATER, follow_key(&chain, 4, firmware(one[7])).draw);
  // 3 left out before one[4] plus 1 (one[6]) before one[7] gives 4.
  EXPECT_EQ(4u, chain.skipped_keys);
  EXPECT_EQ((std::vector<std::uint32_t>{1700000000, 3847483648}), package_seeds(chain));
}

// The keys the run before would have drawn instead, so that a difference can name them; the run
// that begins there goes on.
TEST(KeyChain, NamesTheKeysTheRunBeforeDrawsNext) {
  const std::vector<std::uint32_t> one = keys_drawn(1700000000, 3);
  const std::vector<std::uint32_t> other = keys_drawn(1797079051, 2);
  KeyChain chain = start_key_chain();
  follow_key(&chain, 0, firmware(one[0]));
  follow_key(&chain, 1, firmware(one[1]));
  follow_key(&chain, 2, plain());
  // The key does not continue the earlier run, so a new run begins at it; node 2 is plain, so
  // previous_index names node 1.
  const KeyStep step = follow_key(&chain, 3, firmware(other[0]));
  EXPECT_EQ(KEY_ANOTHER_RUN, step.draw);
  EXPECT_EQ(1u, step.previous_index);
  ASSERT_EQ(1u, step.expected_count) << "twins draw the same keys";
  EXPECT_EQ(one[2], step.expected[0]);
  // The run begun at other[0] goes on with other[1].
  EXPECT_EQ(KEY_DRAWN_NEXT, follow_key(&chain, 4, firmware(other[1])).draw);
  // One firmware node leaves seeds whose next keys differ: each is named once.
  chain = start_key_chain();
  // Key 0x43F21207 has four seeds: two pairs of twins, whose two next keys differ.
  follow_key(&chain, 0, firmware(0x43F21207));
  // Key 1 has seeds, yet no candidate draws it next or within MAX_SKIPPED_KEYS, so it begins
  // another run.
  const KeyStep several = follow_key(&chain, 1, firmware(0x00000001));
  EXPECT_EQ(KEY_ANOTHER_RUN, several.draw);
  std::vector<std::uint32_t> expected;
  // Only one seed of each twin pair is needed, since twins draw the same keys. Sorting matches the
  // ascending, deduplicated order of expected.
  for (const std::uint32_t seed : {1797079051u, 2095009256u})
    expected.push_back(keys_drawn(seed, 2)[1]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, std::vector<std::uint32_t>(several.expected,
                                                 several.expected + several.expected_count));
}

// A seed equal to now counts as not later than now. When every seed is later, the text lists them
// from the soonest on.
TEST(KeyChain, DatesThePackageByTheMomentOfTheCheck) {
  struct Case {
    std::vector<NodeDescriptor> nodes;
    std::int64_t now;
    const char* text;
  };
  // Five keys, so one[4] can follow one[2] with one key left out each time.
  const std::vector<std::uint32_t> one = keys_drawn(1700000000, 5);
  const Case cases[] = {
      {{plain()}, 1797088936, ""},
      {{firmware(one[0]), firmware(one[2])},
       1797088936,
       "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000), 1 key skipped: a firmware "
       "input failed after its key was drawn"},
      {{firmware(one[0]), firmware(one[2]), firmware(one[4])},
       1797088936,
       "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000), 2 keys skipped: firmware "
       "inputs failed after their keys were drawn"},
      {{firmware(one[0]), firmware(one[1])},
       1797088936,
       "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)"},
      {{firmware(one[0]), firmware(one[1])},
       4294967295,
       "made at 2091-12-03 01:27:28 UTC (SOURCE_DATE_EPOCH=3847483648) or 2023-11-14 22:13:20 UTC "
       "(SOURCE_DATE_EPOCH=1700000000)"},
      // The second the package was made is not later than the check made in that second.
      {{firmware(0x43F21207)},
       1797079051,
       "made at 2026-12-12 12:37:31 UTC (SOURCE_DATE_EPOCH=1797079051)"},
      {{firmware(0x43F21207)},
       1797079050,
       "made in the future: 2026-12-12 12:37:31 UTC (SOURCE_DATE_EPOCH=1797079051) or 2036-05-21 "
       "19:00:56 UTC (SOURCE_DATE_EPOCH=2095009256) or 2094-12-30 15:51:39 UTC "
       "(SOURCE_DATE_EPOCH=3944562699) or 2104-06-09 22:15:04 UTC (SOURCE_DATE_EPOCH=4242492904)"},
      {{firmware(one[0]), firmware(0x11223344)},
       1797088936,
       "the session keys are not those of one corvane run"},
      {{firmware(0x00008000)}, 1797088936, "the session keys are not those of one corvane run"},
  };
  for (const Case& c : cases) {
    KeyChain chain;
    follow(c.nodes, &chain);
    // now is printed on failure, since several cases share the same nodes and differ only in the
    // check's moment.
    EXPECT_EQ(c.text, made_text(chain, c.now)) << c.now;
  }
}

}  // namespace
