#include "inspector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "against.h"
#include "cat.h"
#include "diff.h"
#include "extract.h"
#include "image_file.h"
#include "inspect_text.h"
#include "node_walk.h"
#include "notes.h"
#include "output_form.h"
#include "page_file.h"
#include "payload.h"
#include "report.h"
#include "report_form.h"
#include "sha256.h"
#include "shown_text.h"
#include "size_report.h"
#include "text_output.h"
#include "version.h"

namespace {

constexpr char USAGE[] =
    "usage: corvane-inspect [--json | --long | --markdown] [--html FILE] [--extract DIR]\n"
    "                       [--max-size BYTES] IMAGE [--against FILE_OR_DIR ...]\n"
    "       corvane-inspect [--json | --markdown] [--html FILE] [--max-size BYTES]\n"
    "                       --diff OLD NEW\n"
    "       corvane-inspect --cat NAME IMAGE\n"
    "       corvane-inspect --help | --version\n";
constexpr char HELP[] =
    "\n"
    "Lists the nodes of the corvane package image IMAGE, verifies every one of them and\n"
    "says when the package was made. IMAGE - reads the image from standard input.\n"
    "  --json            print the listing as one JSON document, SHA-256s included\n"
    "  -l, --long        show the SHA-256 of each node's file and of the image\n"
    "  --markdown        print the sizes as Markdown: a table of the nodes, their shares\n"
    "                    of the image and of the budget, problems and notes under it\n"
    "  --html FILE       write the sizes as one self-contained page to FILE as well: a\n"
    "                    storage map, the listing as a table, SHA-256s, problems, notes\n"
    "  --extract DIR     write each node that passes verification to a file in DIR named\n"
    "                    after the node, the firmware decrypted; DIR is created if missing\n"
    "  --max-size BYTES  an image longer than BYTES is a problem (with --diff, either\n"
    "                    image); K, M or G after the number counts KiB, MiB or GiB\n"
    "  --against FILE_OR_DIR ...\n"
    "                    check that IMAGE holds exactly what corvane FILE_OR_DIR ... run\n"
    "                    now from this directory would write; every argument after\n"
    "                    --against is an input, as corvane takes it, and a match\n"
    "                    names the command that makes IMAGE again byte for byte\n"
    "  --diff OLD NEW    compare two images node by node: each node added, removed,\n"
    "                    moved or changed, and when each image was made\n"
    "  --cat NAME        write the file of the node NAME (as --extract names it) to\n"
    "                    standard output, once it is verified\n"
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
  const ReportForm* form;  // the listing, the JSON document or the Markdown; nullptr with --cat
  ReportOutput out;
  const ReportForm* page;  // with --html, the page, or nullptr
  ReportOutput page_out;
  std::FILE* errors;
  std::string image_name;           // as messages name the image
  const ImageSource* image;         // what the image is read from
  Extraction extraction;            // with --extract
  Against against;                  // with --against
  std::vector<std::uint8_t> plain;  // a piece of payload, decrypted
  KeyChain chain;                   // the firmware keys so far
  NodeCat cat;                      // with --cat
  PackageFacts facts;               // what the notes are taken from
  std::size_t node_count;
  std::size_t problem_count;
  bool failed;         // something could not be read or written: the run ends in INSPECT_FAILED
  bool image_changed;  // the image was found changed before the walk's end
  bool hashing;        // the SHA-256s are shown: in JSON, on the page, and with --long
  Sha256 image_hash;
  // The node being read.
  KeyStep key;
  std::vector<std::string> differences;
  Sha256 node_hash;                         // of its file, as the device gets it
  std::uint8_t head[NODE_DESCRIPTOR_SIZE];  // its first bytes, as stored
  std::size_t head_length;
};

// Calls report(form, output) for the form on standard output, then for the page.
template <typename Report>
void report_all(InspectRun* const run, const Report& report) {
  if (run->form != nullptr) report(*run->form, &run->out);
  if (run->page != nullptr) report(*run->page, &run->page_out);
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

// The node's descriptor was read: follows its key, and starts its file and its check.
void begin_node(InspectRun* const run, const ImageNode& node) {
  run->key = follow_key(&run->chain, node.index, node.descriptor);
  run->differences.clear();
  run->head_length = 0;
  if (run->hashing) {
    std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
    serialise_node_descriptor(node.descriptor, descriptor);
    add_sha256(&run->image_hash, descriptor, sizeof descriptor);
    run->node_hash = start_sha256();
  }
  if (run->options->cat) begin_cat_node(&run->cat, node);
  if (run->options->extract) begin_node_file(&run->extraction, node);
  if (run->options->against) {
    begin_node_check(&run->against, node, &run->differences);
    check_node_key(&run->against, node, run->key, &run->differences);
  }
}

// Hands the next piece of the node's payload, decrypted with the node's own key, to the
// extraction, the check, --cat and the node's hash. Payloads are decrypted only where the file the
// device gets is wanted.
void use_payload(InspectRun* const run, const ImageNode& node, const std::uint8_t* const piece,
                 const std::size_t length, const std::uint64_t offset) {
  if (offset < sizeof run->head) {
    const std::size_t kept = std::min(length, sizeof run->head - run->head_length);
    std::copy(piece, piece + kept, run->head + run->head_length);
    run->head_length += kept;
  }
  if (run->hashing) add_sha256(&run->image_hash, piece, length);
  if (!run->extraction.writing && !run->against.comparing && !run->cat.spooling && !run->hashing) {
    return;
  }
  const std::uint32_t key = node.descriptor.session_key;
  const std::uint8_t* plain = piece;
  if (key != 0) {
    run->plain.assign(piece, piece + length);
    crypt_payload(run->plain.data(), length, session_key_at(key, offset));
    plain = run->plain.data();
  }
  if (run->options->extract) write_node_file(&run->extraction, plain, length);
  if (run->options->against) compare_node_piece(&run->against, plain, length);
  if (run->options->cat) write_cat_node(&run->cat, plain, length);
  if (run->hashing) add_sha256(&run->node_hash, plain, length);
}

// The node was read: completes its file and its check, and reports it.
void end_node(InspectRun* const run, const ImageNode& node) {
  const InspectOptions& options = *run->options;
  NodeReport report{&node,
                    {{node.problems, node.problems + node.problem_count}, {}},
                    options.extract,
                    "",
                    run->key.draw};
  const bool read_whole = node.is_whole && node.checksum_result != CHECKSUM_UNCHECKED;
  if (run->hashing && read_whole) report.sha256 = sha256_text(finish_sha256(run->node_hash));
  report.long_listing = options.long_listing;
  // The head as the device gets it: a firmware node's decrypted.
  crypt_payload(run->head, run->head_length, node.descriptor.session_key);
  note_node(&run->facts, node, run->head, read_whole ? run->head_length : 0);
  if (options.cat) end_cat_node(&run->cat, node);
  if (options.extract) {
    // A file is put in place only for bytes read from the image as it stood when it was opened.
    if (!run->image_changed && run->extraction.writing && run->image->has_changed()) {
      run->image_changed = true;
    }
    if (run->image_changed) stop_extraction(&run->extraction);
    if (end_node_file(&run->extraction, node, &report, run->errors) != INSPECT_OK) {
      run->failed = true;
    }
  }
  if (options.against &&
      end_node_check(&run->against, node, &run->differences, run->errors) != INSPECT_OK) {
    run->failed = true;
  }
  report_all(run, [&report](const ReportForm& form, ReportOutput* const output) {
    form.node(report, output);
  });
  print_errors(problem_texts(report.problems, &node.descriptor), run);
  print_errors(run->differences, run);
  run->problem_count += problem_count(report.problems);
  ++run->node_count;
}

// The problems of no node: bytes after the last node, and an image longer than --max-size.
ProblemList image_problems(const InspectRun& run, const WalkResult& walked) {
  ProblemList problems;
  if (walked.has_tail_problem) problems.format.push_back(walked.tail_problem);
  const InspectOptions& options = *run.options;
  if (options.has_max_size && run.image->size > options.max_size) {
    problems.inspector.push_back(
        {RULE_MAX_SIZE, walked.node_count, options.max_size, options.max_size, run.image->size});
  }
  return problems;
}

}  // namespace

int inspect_image(const ImageFile& image, const InspectOptions& options,
                  const InputOpener& open_input, const std::int64_t now, std::FILE* const out,
                  std::FILE* const errors) {
  InspectRun run{};
  run.options = &options;
  run.chain = start_key_chain();
  // --cat writes the bytes of one file, once they are known to be right, and no report.
  const OutputForm form = output_form(options);
  run.form = form.image;
  run.hashing = form.shows_sha256;
  run.image_hash = start_sha256();
  if (options.cat) start_cat(options.cat_name, &run.cat);
  run.out = {out, false, ""};
  run.errors = errors;
  run.image_name = image_name(options.image);
  run.image = &image.source;
  const SizeImage sized{run.image_name, image.source.size, options.has_max_size, options.max_size};
  SizeTally tally{};
  tally.image = sized;
  if (form.keeps_sizes) run.out.tally = &tally;
  SizeTally page_tally{};
  page_tally.image = sized;
  PageFile page{};
  if (form.page != nullptr) {
    std::string error;
    if (open_page(options.html_path, &image.identity, 1, &page, &page_tally, &error) !=
        INSPECT_OK) {
      print_message(errors, error);
      return INSPECT_FAILED;
    }
    run.page = form.page;
    run.page_out = {nullptr, false, "", &page_tally};
  }
  if (options.against) plan_against(options.inputs, open_input, &run.against);
  if (options.extract && open_extraction(options.directory, options.image, image.identity,
                                         &run.extraction, errors) != INSPECT_OK) {
    abandon_page(&page, &page_tally);
    return INSPECT_FAILED;
  }
  const ImageFacts facts{image.source.size, options.extract, options.has_max_size, options.max_size,
                         options.long_listing};
  report_all(&run, [&facts](const ReportForm& report_form, ReportOutput* const output) {
    report_form.begin(facts, output);
  });
  NodeVisitor visitor;
  visitor.begins = [&run](const ImageNode& node) { begin_node(&run, node); };
  visitor.payload = [&run](const ImageNode& node, const std::uint8_t* const piece,
                           const std::size_t length, const std::uint64_t offset) {
    use_payload(&run, node, piece, length, offset);
  };
  visitor.ends = [&run](const ImageNode& node) { end_node(&run, node); };
  visitor.tail = [&run](const std::uint8_t* const piece, const std::size_t length, std::uint64_t) {
    if (run.hashing) add_sha256(&run.image_hash, piece, length);
  };
  WalkResult walked = walk_image_nodes(image.source, visitor);
  if (run.image_changed && walked.end == WalkEnd::COMPLETE) walked.end = WalkEnd::CHANGED;
  const bool complete = walked.end == WalkEnd::COMPLETE;
  if (!complete) {
    print_errors({"cannot read " + run.image_name + ": " +
                  shown_text(walk_failure(walked, image.source.size))},
                 &run);
    run.failed = true;
  }
  const ProblemList problems = image_problems(run, walked);
  print_errors(problem_texts(problems, nullptr), &run);
  run.problem_count += problem_count(problems);
  const NodesEnd nodes_end{
      run.node_count, problems, walked.padding,
      complete && run.hashing ? sha256_text(finish_sha256(run.image_hash)) : "",
      options.long_listing};
  report_all(&run, [&nodes_end](const ReportForm& report_form, ReportOutput* const output) {
    report_form.end_nodes(nodes_end, output);
  });
  report_all(&run, [&run, now](const ReportForm& report_form, ReportOutput* const output) {
    report_form.made(run.chain, now, output);
  });
  RunVerdict verdict{
      image.source.size, run.node_count, run.problem_count, complete, options.against, 0, 0};
  verdict.padding = walked.padding.length;
  if (options.against) {
    std::vector<std::string> differences;
    end_against(&run.against, complete, &differences);
    plan_rebuild(&run.against, run.chain, now);
    print_errors(differences, &run);
    verdict.difference_count = run.against.difference_count;
    verdict.unread_input_count = run.against.unread_input_count;
    report_all(&run, [&run, &verdict](const ReportForm& report_form, ReportOutput* const output) {
      report_form.against(run.against, verdict, output);
    });
  }
  // Notes on what is no package, or was not read whole, would be guesses.
  const bool is_package =
      !(walked.has_tail_problem && walked.tail_problem.rule == RULE_NOT_A_PACKAGE);
  const std::vector<std::string> notes =
      complete && is_package ? package_notes(run.facts) : std::vector<std::string>{};
  report_all(&run, [&notes](const ReportForm& report_form, ReportOutput* const output) {
    report_form.notes(notes, output);
  });
  report_all(&run, [&verdict](const ReportForm& report_form, ReportOutput* const output) {
    report_form.end(verdict, output);
  });
  if (options.extract) close_extraction(&run.extraction);
  const bool differs = verdict.problem_count > 0 || verdict.difference_count > 0;
  int status = run.failed ? INSPECT_FAILED : differs ? INSPECT_PROBLEMS : INSPECT_OK;
  if (options.cat) status = std::max(status, finish_cat(&run.cat, complete, &run.out, errors));
  if (run.page != nullptr) status = std::max(status, finish_page(&page, &run.page_out, errors));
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
  ImageFile image;
  if (open_image(options.image, &image, &error) != INSPECT_OK) {
    print_message(stderr, error);
    return INSPECT_FAILED;
  }
  const int status = inspect_image(image, options, open_measured_input, now, stdout, stderr);
  image.source.close();
  return status;
}
