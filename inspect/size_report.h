// What the two size reports, the Markdown and the HTML page, are made from: plain records of the
// image and of its nodes as they take room in it, the words for sizes and shares, and the tally
// each report keeps while the nodes stream past. A node takes its 52-byte descriptor and the
// payload bytes the image holds of it; with the padding and any other bytes after the nodes,
// those add up to the image's size, which is what fills the device's storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "node_diff.h"
#include "node_walk.h"
#include "platform.h"
#include "report.h"

// The image as a size report names it.
struct SizeImage {
  std::string name;      // as messages name it
  std::uint64_t size;    // bytes
  bool has_budget;       // --max-size was given
  std::uint64_t budget;  // its limit, in bytes
};

// One node as a size report shows it.
struct SizeNode {
  std::size_t index;
  std::string name;      // escaped as the listing shows it
  bool firmware;         // flagged upgrade
  std::uint64_t offset;  // its first byte in the image
  std::uint64_t size;    // the bytes it takes in the image: its descriptor and payload held
  const char* check;     // whether its payload sums to its checksum: "ok", "BAD" or "-"
  std::string sha256;    // of its file as the device gets it, or empty
  std::vector<std::string> problems;  // each in words, as standard error names it
};

// The size report's record of the node the listing reports.
SizeNode size_node(const NodeReport& report);

// The same for a node of --diff; moved, added or removed is no problem of the node's own.
SizeNode size_node(const DiffNode& node, std::size_t index);

// How many problems the Markdown lists by name: a hostile image may have one per node, so the
// rest are counted, each named on standard error as ever.
constexpr std::size_t LISTED_PROBLEMS = 100;

// A piece of an image that is no node's: erased padding, or other bytes after the nodes.
struct SizeStretch {
  std::uint64_t offset;
  std::uint64_t length;
};

// The bytes after the nodes, nodes_end on, that are not the padding: at most two stretches,
// before and after it. length 0 where there is none.
void other_bytes(std::uint64_t nodes_end, std::uint64_t image_size, const Padding& padding,
                 SizeStretch* before, SizeStretch* after);

// What a size report keeps from its start to its end: the image, the sums so far, the problems
// it lists, and for the page the rows of its table, which wait in an anonymous temporary file
// until the map above them is drawn.
struct SizeTally {
  SizeImage image;
  std::size_t node_count;
  std::uint64_t node_bytes;           // the bytes the nodes take, so far
  std::vector<std::string> problems;  // the first LISTED_PROBLEMS
  std::size_t unlisted_problems;      // the rest
  // --diff: pairs of nodes neither moved nor changed, once the differences are counted.
  std::size_t unchanged_pairs;
  // The page's output: a file being replaced, written a piece at a time.
  std::intptr_t page_handle;
  std::string page_pending;  // bytes not yet written to it
  bool complete;             // the report reached its end
  // The rows of the page's table, spooled.
  bool spooling;
  InputFile spool;
  std::uint64_t spooled;      // bytes written to spool
  std::string spool_pending;  // bytes not yet written to it
};

// Keeps problem in the tally's list, or counts it past LISTED_PROBLEMS.
void list_problem(SizeTally* tally, const std::string& problem);

// Keeps each problem of no node (the bytes after the nodes, the image's size) in the tally's list.
void list_image_problems(SizeTally* tally, const ProblemList& problems);

// Adds node, whose row a report has just written, to the tally's sums.
void tally_node(SizeTally* tally, const SizeNode& node);

// A row of bytes that are no node's, in the table under the nodes' rows.
struct StretchRow {
  std::string what;  // "bytes after the nodes", "padding (0xff)", "bytes after the padding"
  std::uint64_t length;
};

// The rows after the nodes' rows, in image order: other bytes before the padding, the padding,
// other bytes after it; a stretch with no byte has none. tally holds the nodes' sums.
std::vector<StretchRow> stretch_rows(const SizeTally& tally, const Padding& padding);

// --diff: starts the count of the pairs of nodes neither moved nor changed with every pair of
// new_image's nodes.
void start_pair_count(SizeTally* tally, const DiffImage& new_image);

// --diff: a difference of a pair (moved or changed) takes that pair out of the count.
void count_difference(SizeTally* tally, const DiffEntry& entry);

// bytes in a unit a person reads at a glance: "83 B" below 1 KiB, else one decimal in the largest
// binary unit that keeps the number below 1024, "6.5 KiB", "1.0 MiB" ("K" in --max-size is KiB).
std::string human_size(std::uint64_t bytes);

// bytes as "6663 bytes (6.5 KiB)"; "1 byte (1 B)".
std::string size_words(std::uint64_t bytes);

// part of whole as a percentage with one decimal, "93.0%", and "<0.1%" for a part too small to
// show; "-" when whole is 0.
std::string share_text(std::uint64_t part, std::uint64_t whole);

// The change from old_size to new_size in bytes: "+1000", "-24", "0".
std::string size_growth(std::uint64_t old_size, std::uint64_t new_size);

// What is left of the budget at size, or by how much size passes it: "58873 bytes (57.5 KiB)
// left of 65536 bytes (64.0 KiB)" or "53 bytes over the budget of 983040 bytes (960.0 KiB)".
std::string budget_words(std::uint64_t size, std::uint64_t budget);

// --diff: what changed in the pair or stretch of entry, in a few words: "added", "removed",
// "moved", "changed: firmware changed", "moved, changed: same content", "padding changed".
std::string change_words(const DiffEntry& entry);

// --diff: the bytes entry's old and new node take in their images; has_old and has_new tell
// whether there is one (a removed node has no new one).
void entry_sizes(const DiffEntry& entry, bool* has_old, std::uint64_t* old_size, bool* has_new,
                 std::uint64_t* new_size);

// --diff: the name of entry's node, escaped as the listing shows it, or what the bytes after the
// nodes are.
std::string entry_name(const DiffEntry& entry);
