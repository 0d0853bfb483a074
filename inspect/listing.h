// The plain listing: a header, one aligned line per node, when the package was made (when it
// holds firmware), with --against the command that rebuilds it (when it matches), and a summary
// line, always the last. With --diff: a line per difference (see diff_line), under a pair of
// texts whose content changed the lines that did, when each image was made, and a summary line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report.h"
#include "report_form.h"
#include "text_diff.h"

// The listing as a form of the report: the header, a line per node, the summary line.
extern const ReportForm LISTING_REPORT;

// The listing of --diff: a line per difference, when each image was made, the summary line.
extern const DiffForm LISTING_DIFF;

// The column titles; with extracting, the column that says what each node was written as; with
// long_listing, the column of each node's SHA-256.
std::string listing_header(bool extracting, bool long_listing = false);

// One line for a node: index, offset, name, "upgrade" when flagged, payload_size, the stored
// checksum, whether it matches ("ok", "BAD", or "-" when the payload is not all there), the
// session key when it is not 0, with --long the SHA-256 of the file the device gets (or "-"),
// and with --extract the file written or "(not extracted)".
std::string listing_line(const NodeReport& report);

// With --against, when the image matches its inputs: "rebuilt byte for byte by: COMMAND" ("by
// (bash):" for a line only bash runs as printed), and for an image without firmware that any
// SOURCE_DATE_EPOCH, or none, does as well. When no line can say every argument, or shown is
// false (standard output would not show the line as it is), no command is printed: the line says
// what rebuilds the image and why the command is not there. An image that ends in padding is not
// what corvane writes: only its nodes are rebuilt, and the line says so.
std::string rebuild_line(const Against& against, bool shown, std::uint64_t padding = 0);

// "padding: N bytes of 0xff at offset O" when the image ends in erased bytes, or "".
std::string padding_line(const Padding& padding);

// The last line, which calls the image valid only when it was read to its end without a
// problem, and says so when it differs from its inputs:
//   "N nodes, S bytes, valid" or "N nodes, S bytes, P problems";
//   "N nodes read[, P problems], the image could not be read to its end";
// then with --against ", differs from its inputs in D places" and ", I inputs could not be
// read" where there are any.
std::string summary_line(const RunVerdict& verdict);

// With --diff: "LABEL: " and when image was made, or that it has no firmware node to date it by.
std::string diff_made_line(const char* label, const DiffImage& image, std::int64_t now);

// With --diff, under the line of a pair of texts whose content changed: its unified diff, or
// that it has too many changes to show, each line indented by two spaces.
std::string text_diff_lines(const TextDiff& diff);

// The size of the images, old to new: "228 -> 233 bytes (+5)", "233 -> 228 bytes (-5)", or
// "228 bytes each".
std::string size_change(std::uint64_t old_size, std::uint64_t new_size);

// With --diff, the last line: "old N nodes, new M nodes, ", their sizes as size_change says them,
// then "the same nodes with the same bytes" or "D differences", then ", P problems" when either
// image has any.
std::string diff_summary_line(const DiffImage& old_image, const DiffImage& new_image,
                              std::size_t difference_count);
