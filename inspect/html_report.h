// The size report as one HTML page that stands alone: no script, nothing loaded from elsewhere,
// its style and its pictures (inline SVG) in the page itself, readable on screen and printed.
// Under a heading and the image's size against the budget comes the storage map (see
// storage_map.h), then the listing as a table, each node's share of the image and of the budget,
// its check and the SHA-256 of its file, each problem under its node; then the image's SHA-256,
// when it was made, notes, and the verdict. With --diff, both images' maps one above the other to
// one scale, and a table of what changed and how much each node grew.
//
// The map is drawn as the nodes are read, and each row of the table, which comes after it, waits
// in an anonymous temporary file meanwhile, so the page costs no memory per node. The page is
// written through the replace-file module: beside its target, renamed over it once whole, removed
// on any failure or interruption.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "node_diff.h"
#include "platform.h"
#include "report_form.h"
#include "size_report.h"

// The page as the forms of the report of one image and of --diff, written to the file
// output->tally holds (see open_page).
extern const ReportForm HTML_REPORT;
extern const DiffForm HTML_DIFF;

// The page's style, besides the map's.
extern const char PAGE_STYLE[];

// From the document's start to its heading and the line under it, as text (escaped here).
std::string page_start(const std::string& title, const std::string& overview);

// What the map's colours and the budget line stand for; diff adds the marks of --diff.
std::string map_legend(bool diff);

// The listing's table up to its first row.
std::string page_table_start(const SizeImage& image);

// A node's row, and a row of its problems under it when it has any.
std::string page_node_row(const SizeNode& node, const SizeImage& image);

// The rows after the last node (padding, other bytes) and the total; tally holds the sums.
std::string page_table_end(const SizeTally& tally, const Padding& padding);

// A heading and a list of items, escaped; "" without items.
std::string page_list(const char* heading, const std::vector<std::string>& items);

// A paragraph of text, escaped; classes for its class attribute, or "".
std::string page_paragraph(const std::string& text, const char* classes = "");

// The verdict and the document's end.
std::string page_end(const std::string& summary);

// --diff: the table of differences up to its first row, and one row.
std::string page_diff_table_start();
std::string page_difference(const DiffEntry& entry);

// --diff: the map of one image, to scale, its nodes marked added or removed against the other's,
// and changed where a pair differs (other: the other image's nodes, for the pairs).
std::string page_diff_map(const char* label, const DiffImage& image, const DiffImage& other,
                          bool is_new, const SizeImage& budget, std::uint64_t span);
