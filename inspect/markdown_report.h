// The size report as Markdown, which a CI step summary or a merge-request comment shows as it is:
//
// ### Size of examples/package.img
//
// | index | node | kind | size | share of the image | share of the budget |
// |---:|:---|:---|---:|---:|---:|
// | 0 | upgrade | firmware | 6196 bytes (6.1 KiB) | 93.0% | 9.5% |
// | 1 | config.txt | file | 83 bytes (83 B) | 1.2% | 0.1% |
// ...
// | | **total** | 4 nodes | **6663 bytes (6.5 KiB)** | 100.0% | 10.2% |
//
// Budget (--max-size): 58873 bytes (57.5 KiB) left of 65536 bytes (64.0 KiB)
//
// made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)
//
// - problem: node 1 at offset 6196 "config.txt": checksum: ...
// - note: the package holds no firmware node
//
// **4 nodes, 6663 bytes, valid**
//
// The share of the budget only with --max-size; padding and other bytes after the nodes have a
// row of their own, so the rows add up to the image. With --diff, a row per difference: the
// node, what changed, its old and new size and the growth ("+1000", "-24"), then the images'
// totals, what is left of the budget, when each was made, and the verdict. Every row is written
// as its node is read; the problems are listed after the table, the first LISTED_PROBLEMS of them
// by name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "node_diff.h"
#include "report_form.h"
#include "size_report.h"

// The Markdown as the forms of the report of one image and of --diff: output->tally holds what
// it keeps, its image set.
extern const ReportForm MARKDOWN_REPORT;
extern const DiffForm MARKDOWN_DIFF;

// The heading and the table's head.
std::string markdown_start(const SizeImage& image);

// The row of one node.
std::string markdown_node(const SizeNode& node, const SizeImage& image);

// After the last node: the rows of the padding and of other bytes after the nodes, the total,
// and what is left of the budget. tally holds the nodes' sums.
std::string markdown_nodes_end(const SizeTally& tally, const Padding& padding);

// The list under the table: each problem, the count of those not listed, each note; "" when
// there are none.
std::string markdown_list(const std::vector<std::string>& problems, std::size_t unlisted,
                          const std::vector<std::string>& notes);

// A paragraph of text, escaped.
std::string markdown_paragraph(const std::string& text);

// --diff: the heading and the table's head.
std::string markdown_diff_start(const DiffImage& old_image, const DiffImage& new_image);

// --diff: the row of one difference.
std::string markdown_difference(const DiffEntry& entry);

// --diff: the total, the budget (has_budget, budget), when each image was made, the problems of
// each, the verdict. unchanged counts the pairs that neither moved nor changed.
std::string markdown_diff_end(const DiffImage& old_image, const DiffImage& new_image,
                              std::size_t difference_count, std::size_t unchanged,
                              const SizeImage& budget, std::int64_t now);
