/*
 * Checks the size reports' words for sizes, shares, growth and the budget against fixed strings.
 * It also checks how the bytes after the nodes split around the padding, the rows made of them,
 * the cap on problems listed by name, and the --diff count of pairs neither moved nor changed.
 * Each case table is walked in a loop that tags a failure with its bytes, part, title or kind, so
 * one run reports every failing case rather than the first.
 */
#include "size_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cases sit where the unit changes: 1048524 / 1024 is 1023.949..., which rounds down to
// "1023.9 KiB", and UINT64_MAX, just under 2^64, is the largest input and reads "16.0 EiB".
TEST(SizeWords, ShowsBytesInTheLargestUnitBelow1024) {
  const struct {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {6663, "6.5 KiB"},
      {65536, "64.0 KiB"},
      {1048524, "1023.9 KiB"},
      {1048525, "1.0 MiB"},  // 1023.95 KiB would read 1024.0 KiB
      {983040, "960.0 KiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, human_size(c.bytes)) << c.bytes;
  EXPECT_EQ("1 byte (1 B)", size_words(1));
  EXPECT_EQ("6663 bytes (6.5 KiB)", size_words(6663));
}

// 1 of 100000 is 0.001%, which rounds to 0.0 and so reads "<0.1%", while 5 of 10000 is 0.05%,
// which rounds up to "0.1%". A part larger than its whole is not clamped: 120 of 100 reads
// "120.0%".
TEST(SizeWords, ShowsSharesGrowthAndTheBudget) {
  const struct {
    std::uint64_t part;
    std::uint64_t whole;
    const char* shown;
  } shares[] = {
      {6196, 6663, "93.0%"}, {6663, 6663, "100.0%"}, {0, 10, "0.0%"},
      {1, 100000, "<0.1%"},  {5, 10000, "0.1%"},     {3, 0, "-"},
      {120, 100, "120.0%"},
  };
  for (const auto& s : shares) EXPECT_EQ(s.shown, share_text(s.part, s.whole)) << s.part;
  EXPECT_EQ("+1000", size_growth(6196, 7196));
  EXPECT_EQ("-24", size_growth(100, 76));
  EXPECT_EQ("0", size_growth(5, 5));
  // 65536 - 6663 = 58873 bytes are left; at exactly the budget the words still say "left", with 0
  // bytes.
  EXPECT_EQ("58873 bytes (57.5 KiB) left of 65536 bytes (64.0 KiB)", budget_words(6663, 65536));
  EXPECT_EQ("0 bytes (0 B) left of 6663 bytes (6.5 KiB)", budget_words(6663, 6663));
  EXPECT_EQ("53 bytes over the budget of 983040 bytes (960.0 KiB)", budget_words(983093, 983040));
}

// Each case gives where the nodes end, the image's size and the padding (its offset, length and
// the byte it is erased to). It expects the stretches before and after the padding, and the rows
// the reports draw from them.
TEST(SizeReport, SplitsTheBytesAfterTheNodesAroundThePadding) {
  const struct {
    const char* title;
    std::uint64_t nodes_end;
    std::uint64_t size;
    Padding padding;
    SizeStretch before;
    SizeStretch after;
    std::vector<std::pair<std::string, std::uint64_t>> rows;  // the reports' rows of them
  } cases[] = {
      {"nothing after the nodes", 100, 100, {100, 0, 0}, {100, 0}, {100, 0}, {}},
      {"other bytes alone",
       100,
       130,
       {130, 0, 0},
       {100, 30},
       {130, 0},
       {{"bytes after the nodes", 30}}},
      {"padding to the end",
       100,
       200,
       {100, 100, 0xff},
       {100, 0},
       {200, 0},
       {{"padding (0xff)", 100}}},
      {"bytes after the padding",
       100,
       200,
       {100, 60, 0xff},
       {100, 0},
       {160, 40},
       {{"padding (0xff)", 60}, {"bytes after the padding", 40}}},
      {"erased to 0x00 between other bytes",
       100,
       200,
       {110, 60, 0},
       {100, 10},
       {170, 30},
       {{"bytes after the nodes", 10}, {"padding (0x00)", 60}, {"bytes after the padding", 30}}},
  };
  for (const auto& c : cases) {
    SizeStretch before{};
    SizeStretch after{};
    other_bytes(c.nodes_end, c.size, c.padding, &before, &after);
    EXPECT_EQ(c.before.offset, before.offset) << c.title;
    EXPECT_EQ(c.before.length, before.length) << c.title;
    EXPECT_EQ(c.after.length, after.length) << c.title;
    // With no bytes after the padding, only the length must be 0; the offset of an empty stretch
    // is not checked.
    if (c.after.length > 0) {
      EXPECT_EQ(c.after.offset, after.offset) << c.title;
    }
    // Nodes, padding and other bytes add up to the image.
    EXPECT_EQ(c.size, c.nodes_end + before.length + c.padding.length + after.length) << c.title;
    // stretch_rows is given only the image's size and the nodes' bytes here, the rest of a
    // value-initialized tally left at zero.
    SizeTally tally{};
    tally.image = {"p.img", c.size, false, 0};
    tally.node_bytes = c.nodes_end;
    std::vector<std::pair<std::string, std::uint64_t>> rows;
    for (const StretchRow& row : stretch_rows(tally, c.padding))
      rows.push_back({row.what, row.length});
    EXPECT_EQ(c.rows, rows) << c.title;
  }
}

// Three problems past the cap: the first LISTED_PROBLEMS are kept in order, and the three after
// them are only counted.
TEST(SizeReport, ListsTheFirstProblemsAndCountsTheRest) {
  SizeTally tally{};
  for (std::size_t i = 0; i < LISTED_PROBLEMS + 3; ++i) {
    list_problem(&tally, "problem " + std::to_string(i));
  }
  ASSERT_EQ(LISTED_PROBLEMS, tally.problems.size());
  EXPECT_EQ("problem 0", tally.problems.front());
  EXPECT_EQ(3u, tally.unlisted_problems);
}

// --diff's "N nodes the same": the pairs of NEW, less each pair that moved or changed.
TEST(SizeReport, CountsThePairsThatNeitherMovedNorChanged) {
  // Nodes 0, 1 and 3 have partners and node 2 has NO_PARTNER, so the count starts at 3.
  DiffImage new_image{};
  new_image.nodes.resize(4);
  new_image.nodes[0].partner = 0;
  new_image.nodes[1].partner = 2;
  new_image.nodes[2].partner = NO_PARTNER;
  new_image.nodes[3].partner = 1;
  SizeTally tally{};
  start_pair_count(&tally, new_image);
  EXPECT_EQ(3u, tally.unchanged_pairs);
  // A moved or changed pair takes one from the count, while added, removed and tail entries leave
  // it alone. The third change finds the count at 0 and leaves it there rather than wrapping.
  const struct {
    DiffKind kind;
    std::size_t unchanged_after;
  } differences[] = {
      {DIFF_MOVED, 2},   {DIFF_ADDED, 2},   {DIFF_REMOVED, 2}, {DIFF_TAIL, 2},
      {DIFF_CHANGED, 1}, {DIFF_CHANGED, 0}, {DIFF_CHANGED, 0},
  };
  for (const auto& d : differences) {
    DiffEntry entry{};
    entry.kind = d.kind;
    count_difference(&tally, entry);
    EXPECT_EQ(d.unchanged_after, tally.unchanged_pairs) << d.kind;
  }
}

}  // namespace
