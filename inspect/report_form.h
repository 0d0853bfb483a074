// The report of one run in the forms the command line chose (the listing, the JSON document or
// the Markdown on standard output, and with --html the page besides), behind records of
// functions that each form fills in, every one of them: a ReportForm for the report of one
// image, a DiffForm for that of --diff. The forms are chosen once (see output_form.h), and
// called for every part of the report, in this order:
//   begin, node (once per node, in image order), end_nodes, made, against (with --against), notes,
//   end
// and with --diff:
//   difference (once per difference), end
// A new form is a record of each; a new part of a report is one more function in its record,
// which every form then has to fill in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "against.h"
#include "key_chain.h"
#include "node_diff.h"
#include "node_walk.h"
#include "report.h"

struct SizeTally;

// Where a report goes: standard output, as a rule.
struct ReportOutput {
  std::FILE* file;             // nullptr for the page, which goes to tally's file
  bool failed;                 // a write failed: nothing more is written
  std::string reason;          // the system's words for that failure
  SizeTally* tally = nullptr;  // what the Markdown and the page keep from start to end
};

// Writes text to output as the platform writes messages (see write_text), unless a write failed
// before; the first failure is kept with its reason.
void put_report_text(ReportOutput* output, const std::string& text);

// Writes bytes to output as they are, never as text (a node's file is no message: on Windows
// write_text would take it for UTF-8 and rewrite it), unless a write failed before. The caller
// puts output in binary mode first (set_binary_output).
void put_report_bytes(ReportOutput* output, const std::uint8_t* bytes, std::size_t length);

// Flushes output and returns status, or INSPECT_FAILED with a message on errors when the report
// did not reach its reader: that is a failure too.
int end_report(int status, ReportOutput* output, std::FILE* errors);

// What is known of the image before its first node is read.
struct ImageFacts {
  std::uint64_t size;         // bytes, as measured when the image was opened
  bool extracting;            // --extract was given
  bool has_max_size;          // --max-size was given
  std::uint64_t max_size;     // its limit, in bytes
  bool long_listing = false;  // --long: the listing shows each node's SHA-256
};

// What follows the last node.
struct NodesEnd {
  std::size_t node_count;
  ProblemList image_problems;  // the problems of no node: the bytes after the nodes, the size
  Padding padding;             // erased bytes after the nodes
  std::string sha256;          // of the whole image, once read whole; empty otherwise
  bool long_listing;           // --long
};

// What the run found, once the last node has been read.
struct RunVerdict {
  std::uint64_t image_size;
  std::size_t node_count;          // nodes listed, the last perhaps not read whole
  std::size_t problem_count;       // of the nodes and of the image
  bool complete;                   // the image was read to its end
  bool against;                    // --against was given
  std::size_t difference_count;    // with --against: differences from the inputs
  std::size_t unread_input_count;  // with --against: inputs that could not be read to compare
  std::uint64_t padding = 0;       // erased bytes after the nodes, which corvane never writes
};

// True when the image was read to its end and has no problem.
bool is_valid(const RunVerdict& verdict);

// True when the image was read to its end, every input was read, and no difference was found.
bool matches_inputs(const RunVerdict& verdict);

// True when the image is valid and matches its inputs: corvane run on them makes its nodes again,
// byte for byte (with the seed of its keys as SOURCE_DATE_EPOCH when it holds firmware).
bool are_nodes_rebuilt_by_inputs(const RunVerdict& verdict);

// True when, besides, the image is nothing but those nodes: corvane makes the image again.
bool is_rebuilt_by_inputs(const RunVerdict& verdict);

// The report of one image.
struct ReportForm {
  void (*begin)(const ImageFacts& image, ReportOutput* output);
  void (*node)(const NodeReport& report, ReportOutput* output);
  // After the last node: the bytes after the nodes, the problems of no node.
  void (*end_nodes)(const NodesEnd& end, ReportOutput* output);
  // When the package was made, as its firmware keys tell, seen at the moment now.
  void (*made)(const KeyChain& chain, std::int64_t now, ReportOutput* output);
  void (*against)(const Against& against, const RunVerdict& verdict, ReportOutput* output);
  // What is surely a mistake though the format allows it: no node, no firmware, ...
  void (*notes)(const std::vector<std::string>& notes, ReportOutput* output);
  void (*end)(const RunVerdict& verdict, ReportOutput* output);
};

// What the report of --diff is about: both images, once read and compared.
struct DiffReport {
  const DiffImage* old_image;
  const DiffImage* new_image;
  std::int64_t now;              // when each was made is told as seen at this moment
  std::size_t difference_count;  // the differences written so far: at the end, all of them
};

// The report of --diff. Nothing comes before the first difference: a form that opens with both
// images (the JSON document) opens with the first difference, or with the end where there is
// none, which difference_count tells.
struct DiffForm {
  void (*difference)(const DiffReport& report, const DiffEntry& entry, ReportOutput* output);
  // After the last difference: when each image was made, and the verdict.
  void (*end)(const DiffReport& report, ReportOutput* output);
};
