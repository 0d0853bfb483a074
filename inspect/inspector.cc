#include "inspector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "against.h"
#include "diff.h"
#include "extract.h"
#include "image_file.h"
#include "image_stream.h"
#include "json_report.h"
#include "listing.h"
#include "payload.h"
#include "report.h"
#include "report_form.h"
#include "text_output.h"
#include "version.h"

namespace {

constexpr char USAGE[] =
    "usage: corvane-inspect [--json] [--extract DIR] [--max-size BYTES] IMAGE\n"
    "                       [--against FILE_OR_DIR ...]\n"
    "       corvane-inspect [--json] --diff OLD NEW\n"
    "       corvane-inspect --help | --version\n";
constexpr char HELP[] =
    "\n"
    "Lists the nodes of the corvane package image IMAGE, verifies every one of them and\n"
    "says when the package was made. IMAGE - reads the image from standard input.\n"
    "  --json            print the listing as one JSON document\n"
    "  --extract DIR     write each node that passes verification to a file in DIR named\n"
    "                    after the node, the firmware decrypted; DIR is created if missing\n"
    "  --max-size BYTES  an image longer than BYTES is a problem; K, M or G after the\n"
    "                    number counts KiB, MiB or GiB\n"
    "  --against FILE_OR_DIR ...\n"
    "                    check that IMAGE holds exactly what corvane FILE_OR_DIR ... run\n"
    "                    now from this directory would write; every argument after\n"
    "                    --against is an input, as corvane takes it, and a match\n"
    "                    names the command that makes IMAGE again byte for byte\n"
    "  --diff OLD NEW    compare two images node by node: each node added, removed,\n"
    "                    moved or changed, and when each image was made\n"
    "  -h, --help        print this help\n"
    "  -V, --version     print the version\n"
    "Options come before or after IMAGE, up to --against; -- ends them, and the argument\n"
    "after it is IMAGE (the two after it OLD and NEW with --diff).\n"
    "\n"
    "Exit status: 0 the image is valid (and every node was extracted, and it holds exactly\n"
    "the inputs), 1 it has problems or differs from the inputs (each named on standard\n"
    "error), 2 a usage error, an image or input that cannot be read, or a file that cannot\n"
    "be written. With --diff: 0 the two hold the same nodes with the same bytes, 1 they\n"
    "differ or one has problems, 2 as above.\n";

// Everything one run owns, passed down to every step.
struct InspectRun {
  const InspectOptions* options;
  const ReportForm* form;  // the listing or the JSON document, chosen once
  ReportOutput out;
  std::FILE* errors;
  std::string image_name;  // as messages name the image
  ImageStream image;
  Extraction extraction;            // with --extract
  Against against;                  // with --against
  std::vector<std::uint8_t> plain;  // a piece of payload, decrypted
  KeyChain chain;                   // the firmware keys so far
  std::size_t node_count;
  std::size_t problem_count;
  bool failed;  // something could not be read or written: the run ends in INSPECT_FAILED
};

// Reads the node's payload piece by piece: sums each piece, and hands it decrypted with the
// node's own key to the extraction and the check. Returns INSPECT_OK, or INSPECT_FAILED when
// the image cannot be read.
int read_payload(InspectRun* const run, ImageNode* const node) {
  const std::uint32_t key = node->descriptor.session_key;
  const auto use = [run, key](const std::uint8_t* const piece, const std::size_t length,
                              const std::uint64_t offset) {
    if (!run->extraction.writing && !run->against.comparing) return;
    const std::uint8_t* plain = piece;
    if (key != 0) {
      std::copy(piece, piece + length, run->plain.begin());
      crypt_payload(run->plain.data(), length, session_key_at(key, offset));
      plain = run->plain.data();
    }
    if (run->options->extract) write_node_file(&run->extraction, plain, length);
    if (run->options->against) compare_node_piece(&run->against, plain, length);
  };
  return read_node_payload(&run->image, node, use);
}

// Each line to standard error, after what standard output holds so far, so that a terminal
// shows them in order.
void print_errors(const std::vector<std::string>& lines, InspectRun* const run) {
  if (lines.empty()) return;
  std::fflush(run->out.file);
  for (const std::string& line : lines) {
    print_message(run->errors, line);
  }
}

// Each problem's text; descriptor is the node's, or nullptr for the problems of no node.
std::vector<std::string> problem_texts(const ProblemList& problems,
                                       const NodeDescriptor* const descriptor) {
  std::vector<std::string> texts;
  for (const ImageProblem& problem : problems.format) {
    texts.push_back(describe_problem(problem, descriptor).text);
  }
  for (const InspectProblem& problem : problems.inspector) {
    texts.push_back(describe_problem(problem, descriptor).text);
  }
  return texts;
}

// Reads, checks, extracts and reports the node at the walk's offset. Returns INSPECT_OK, or
// INSPECT_FAILED when the image cannot be read (the node is reported as far as it was read).
int inspect_node(InspectRun* const run, ImageWalk* const walk) {
  const InspectOptions& options = *run->options;
  std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
  if (read_image_bytes(&run->image, descriptor, NODE_DESCRIPTOR_SIZE) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  ImageNode node;
  read_node_descriptor(walk, descriptor, &node);
  const KeyStep key = follow_key(&run->chain, node.index, node.descriptor);
  std::vector<std::string> differences;
  if (options.extract) begin_node_file(&run->extraction, node);
  if (options.against) {
    begin_node_check(&run->against, node, &differences);
    check_node_key(&run->against, node, key, &differences);
  }
  const int read = node.is_whole ? read_payload(run, &node) : INSPECT_OK;
  finish_node(&node);
  NodeReport report{&node,
                    {{node.problems, node.problems + node.problem_count}, {}},
                    options.extract,
                    "",
                    key.draw};
  if (options.extract &&
      end_node_file(&run->extraction, node, &report, run->errors) != INSPECT_OK) {
    run->failed = true;
  }
  if (options.against &&
      end_node_check(&run->against, node, &differences, run->errors) != INSPECT_OK) {
    run->failed = true;
  }
  run->form->node(report, &run->out);
  print_errors(problem_texts(report.problems, &node.descriptor), run);
  print_errors(differences, run);
  run->problem_count += problem_count(report.problems);
  ++run->node_count;
  return read;
}

// The problems of no node: bytes after the last node, and an image longer than --max-size.
ProblemList image_problems(const InspectRun& run, const ImageWalk& walk) {
  ProblemList problems;
  if (walk.has_trailing_problem) problems.format.push_back(walk.trailing_problem);
  const InspectOptions& options = *run.options;
  if (options.has_max_size && run.image.size > options.max_size) {
    problems.inspector.push_back(
        {RULE_MAX_SIZE, walk.index, options.max_size, options.max_size, run.image.size});
  }
  return problems;
}

}  // namespace

int inspect_image(const InputFile& image, const InspectOptions& options, const std::int64_t now,
                  std::FILE* const out, std::FILE* const errors) {
  InspectRun run{};
  run.options = &options;
  run.chain = start_key_chain();
  run.form = options.json ? &JSON_REPORT : &LISTING_REPORT;
  run.out = {out, false, ""};
  run.errors = errors;
  run.image_name = image_name(options.image);
  start_image_stream(image, &run.image);
  // Payloads are decrypted only to be written or compared, a piece of the stream at a time.
  if (options.extract || options.against) run.plain.resize(run.image.buffer.size());
  if (options.against) plan_against(options.inputs, &run.against);
  if (options.extract && open_extraction(options.directory, options.image, image.identity,
                                         &run.extraction, errors) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  run.form->begin({run.image.size, options.extract, options.has_max_size, options.max_size},
                  &run.out);
  ImageWalk walk = start_image_walk(run.image.size);
  bool complete = true;
  while (complete && next_node_begins(&walk)) complete = inspect_node(&run, &walk) == INSPECT_OK;
  // Read to its measured end, the image must end there: one that grew was not read whole.
  if (complete && run.image.position == run.image.size) complete = image_ends_here(&run.image);
  if (!complete) {
    print_errors({"cannot read " + run.image_name + ": " + shown_text(run.image.failure)}, &run);
    run.failed = true;
  }
  const ProblemList problems = image_problems(run, walk);
  print_errors(problem_texts(problems, nullptr), &run);
  run.problem_count += problem_count(problems);
  run.form->end_nodes(run.node_count, problems, &run.out);
  run.form->made(run.chain, now, &run.out);
  RunVerdict verdict{
      run.image.size, run.node_count, run.problem_count, complete, options.against, 0, 0};
  if (options.against) {
    std::vector<std::string> differences;
    end_against(&run.against, complete, &differences);
    plan_rebuild(&run.against, run.chain, now);
    print_errors(differences, &run);
    verdict.difference_count = run.against.difference_count;
    verdict.unread_input_count = run.against.unread_input_count;
    run.form->against(run.against, verdict, &run.out);
  }
  run.form->end(verdict, &run.out);
  if (options.extract) close_extraction(&run.extraction);
  const bool differs = verdict.problem_count > 0 || verdict.difference_count > 0;
  const int status = run.failed ? INSPECT_FAILED : differs ? INSPECT_PROBLEMS : INSPECT_OK;
  return end_report(status, &run.out, errors);
}

int run_inspector(const std::vector<NativeString>& arguments, const std::int64_t now) {
  InspectOptions options;
  std::string error;
  ReportOutput out{stdout, false, ""};
  switch (parse_options(arguments, &options, &error)) {
    case OPTIONS_HELP:
      put_report_text(&out, std::string(USAGE) + HELP);
      return end_report(INSPECT_OK, &out, stderr);
    case OPTIONS_VERSION:
      put_report_text(&out, std::string(PROGRAM) + " " + CORVANE_VERSION + "\n");
      return end_report(INSPECT_OK, &out, stderr);
    case OPTIONS_INVALID:
      print_message(stderr, error);
      write_text(stderr, USAGE);
      return INSPECT_FAILED;
    case OPTIONS_INSPECT:
      break;
  }
  if (options.diff) return diff_images(options, now, stdout, stderr);
  InputFile image;
  if (open_image(options.image, &image, &error) != INSPECT_OK) {
    print_message(stderr, error);
    return INSPECT_FAILED;
  }
  const int status = inspect_image(image, options, now, stdout, stderr);
  close_input(image);
  return status;
}
