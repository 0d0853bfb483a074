// corvane-inspect --diff OLD NEW: two package images compared node by node (see node_diff.h for
// what is compared and how nodes are paired). Both images are walked once as streams, in pieces
// of at most IMAGE_BUFFER_SIZE bytes, and every node is verified as without --diff. Pairing needs
// every node's name before the first difference can be placed, so one DiffNode is kept per node;
// the descriptors and payloads of each pair, and the bytes after the nodes, are then read again
// at their offsets and compared a piece at a time, never held whole. A second reading that finds
// other bytes than the first, or an image written meanwhile, gives no verdict. The payloads of a
// pair of texts whose content changed are read a third time, whole (they are small), as its
// difference is written, to show the lines that changed; bytes that differ from the first
// reading then stop the report there, before its verdict.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_source.h"
#include "options.h"
#include "report_form.h"

// Compares options.image (OLD) with options.new_image (NEW), either of them "-" for standard
// input, and dates each by its firmware keys as seen at now. The differences go to out, as the
// listing, the JSON document or the Markdown, and with --html to the page too; the problems of
// either image (one longer than --max-size among them), and failures, to errors. Returns
// INSPECT_OK when both hold the same bytes and neither has a problem, INSPECT_PROBLEMS when they
// differ or one has a problem, INSPECT_FAILED when an image cannot be read to its end (or changed
// while it was read, the report then ending where that was found) or the report cannot be
// written.
int diff_images(const InspectOptions& options, std::int64_t now, std::FILE* out, std::FILE* errors);

// One image of a comparison, opened.
struct DiffSource {
  const ImageSource* source;
  std::string name;  // as messages name it
};

// Where a comparison is reported, and what it holds a problem besides the images' own.
struct DiffOutputs {
  const DiffForm* form;        // on standard output
  SizeTally* tally = nullptr;  // what the form keeps (the Markdown), or nullptr
  bool has_budget = false;     // --max-size: an image longer than budget is a problem
  std::uint64_t budget = 0;
  const DiffForm* page = nullptr;  // with --html, the page, written to page_out; or nullptr
  ReportOutput* page_out = nullptr;
};

// diff_images for two images already open, reported as outputs says.
int compare_images(const DiffSource& old_image, const DiffSource& new_image,
                   const DiffOutputs& outputs, std::int64_t now, std::FILE* out, std::FILE* errors);
