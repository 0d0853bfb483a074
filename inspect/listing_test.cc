/*
 * Tests the plain listing's builders against exact expected text. Images are built from real node
 * bytes with node_bytes, read back through walk_image, and the whole rendered text is compared at
 * once. Any change to a width, word or space fails these tests. Table-driven cases pin
 * summary_line and rebuild_line across the combinations of their inputs.
 */
#include "listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_bytes.h"

namespace {

// The nodes of image, read as the inspector reads them.
std::vector<ImageNode> read_nodes(const std::string& image) {
  return walk_image(image).nodes;
}

// Four nodes cover the upgrade flag with a session key, a checksum mismatch, a name that must be
// escaped, and a truncated payload.
TEST(Listing, AlignsEveryColumnUnderItsTitle) {
  std::string image = node_bytes("upgrade", "firmware", NODE_FLAG_UPGRADE, 0x00294823) +
                      node_bytes("a.txt", "abc") + node_bytes("\x1b[2J\xff", "") +
                      node_bytes("cut", "1234");
  image.resize(image.size() - 1);  // the last node's payload is not all there
  // The flipped byte lies inside a.txt's node, which the expected listing places from offset 60 up
  // to 115.
  image[60 + 52] ^= 0x01;          // and a.txt's no longer sums to its checksum
  const std::vector<ImageNode> nodes = read_nodes(image);
  ASSERT_EQ(4u, nodes.size());
  std::string listing = listing_header(false);
  // Extraction is off, so the header and each line drop the extraction column.
  for (const ImageNode& node : nodes) listing += listing_line({&node, {}, false, ""});
  EXPECT_EQ(
      "index      offset  name             flag           size  checksum    check  key\n"
      "    0           0  upgrade          upgrade           8  0x000003fc  ok     0x00294823\n"
      "    1          60  a.txt                              3  0x00000126  BAD\n"
      "    2         115  \\x1b[2J\\xff                        0  0x00000000  ok\n"
      "    3         167  cut                                4  0x000000ca  -\n",
      listing);
}

// Two nodes with the same name get different files, and a node with no file shows "(not
// extracted)". The key column is empty but still padded, because the extraction column follows it.
// The 15-character name fills its column exactly.
TEST(Listing, SaysWhatEachNodeWasWrittenAs) {
  const std::string image =
      node_bytes("a.txt", "abc") + node_bytes("a-name-of-15-ch", "") + node_bytes("a.txt", "abc");
  const std::vector<ImageNode> nodes = read_nodes(image);
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(
      "index      offset  name             flag           size  checksum    check  key         "
      "extracted as\n"
      "    0           0  a.txt                              3  0x00000126  ok                 "
      "a.txt\n"
      "    1          55  a-name-of-15-ch                    0  0x00000000  ok                 "
      "(not extracted)\n"
      "    2         107  a.txt                              3  0x00000126  ok                 "
      "a.txt.1\n",
      listing_header(true) + listing_line({&nodes[0], {}, true, "a.txt"}) +
          listing_line({&nodes[1], {}, true, ""}) + listing_line({&nodes[2], {}, true, "a.txt.1"}));
}

// The last line says "valid" only of an image read to its end without a problem, and never
// ends in it when the image differs from its inputs or some could not be compared.
TEST(Listing, SummaryCallsValidOnlyWhatWasVerified) {
  struct Case {
    RunVerdict verdict;
    const char* line;
  };
  // RunVerdict is initialised positionally, in an order the expected lines bear out: image size,
  // node count, problem count, complete, against, difference count, unread input count.
  const Case cases[] = {
      {{0, 0, 0, true, false, 0, 0}, "0 nodes, 0 bytes, valid\n"},
      {{1, 1, 1, true, false, 0, 0}, "1 node, 1 byte, 1 problem\n"},
      {{6663, 4, 12, true, false, 0, 0}, "4 nodes, 6663 bytes, 12 problems\n"},
      {{3180000, 59353, 0, false, false, 0, 0},
       "59353 nodes read, the image could not be read to its end\n"},
      {{3180000, 1, 2, false, false, 0, 0},
       "1 node read, 2 problems, the image could not be read to its end\n"},
      {{208634, 4, 0, true, true, 0, 0}, "4 nodes, 208634 bytes, valid\n"},
      {{208634, 4, 0, true, true, 2, 0},
       "4 nodes, 208634 bytes, valid, differs from its inputs in 2 places\n"},
      {{208634, 4, 1, true, true, 1, 0},
       "4 nodes, 208634 bytes, 1 problem, differs from its inputs in 1 place\n"},
      {{208634, 4, 0, true, true, 0, 1},
       "4 nodes, 208634 bytes, valid, 1 input could not be read\n"},
      {{208634, 2, 0, false, true, 3, 2},
       "2 nodes read, the image could not be read to its end, differs from its inputs in 3 "
       "places, 2 inputs could not be read\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, summary_line(c.verdict));
}

// The command is printed only where it runs as printed and reaches the reader as it is; else the
// line still says what rebuilds the image, and why the command is not there.
TEST(Listing, RebuildLinePrintsTheCommandOnlyWhereItIsExact) {
  struct Case {
    bool seeded;
    RebuildCommand command;
    bool shown;
    std::string line;
  };
  // The loop fixes the seed at 7, which the seeded lines expect. The third case is not shown, and
  // the fourth has no command but carries a refusal.
  const Case cases[] = {
      {true,
       {REBUILD_SH, "SOURCE_DATE_EPOCH=7 corvane app.bin", ""},
       true,
       "rebuilt byte for byte by: SOURCE_DATE_EPOCH=7 corvane app.bin\n"},
      {false,
       {REBUILD_BASH, "corvane $'\\t'", ""},
       true,
       "rebuilt byte for byte by (bash): corvane $'\\t', with any SOURCE_DATE_EPOCH or none (no "
       "firmware, no session key)\n"},
      {true,
       {REBUILD_CMD, "set SOURCE_DATE_EPOCH=7&& corvane \xc5\x8d.bin", ""},
       false,
       "rebuilt byte for byte by corvane with the arguments given to --against and "
       "SOURCE_DATE_EPOCH=7; the command is not printed: standard output is no console, and its "
       "code page cannot hold every character of it (--json gives it)\n"},
      {false,
       {REBUILD_CMD, "", "an argument holds a control character"},
       true,
       "rebuilt byte for byte by corvane with the arguments given to --against, with any "
       "SOURCE_DATE_EPOCH or none (no firmware, no session key); the command is not printed: an "
       "argument holds a control character\n"},
  };
  for (const Case& c : cases) {
    Against against{};
    against.seeded = c.seeded;
    against.seed = 7;
    against.rebuild = c.command;
    // rebuild_line's padding defaults to 0, so no case takes the nodes-only wording.
    EXPECT_EQ(c.line, rebuild_line(against, c.shown));
  }
}

}  // namespace
