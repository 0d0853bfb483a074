/*
 * Renders the plain-text listing and the plain-text --diff output, and hands them to the report
 * driver as the callback tables LISTING_REPORT and LISTING_DIFF. The callbacks only forward to the
 * public line builders below it, which the Markdown report and the tests also call. Most builders
 * return text that ends in a newline, or an empty string when there is nothing to say, so callers
 * can write the result unconditionally. Column alignment lives only in join_columns.
 * listing_header and listing_line feed it columns of the same widths, so each value lines up under
 * its title.
 */
#include "listing.h"

#include <vector>

#include "inspect_text.h"
#include "shown_text.h"
#include "text_output.h"

namespace {

// The width of a SHA-256 in hexadecimal digits.
constexpr std::size_t SHA256_WIDTH = 64;

// One cell of an aligned line. width is the least it is padded to, and right puts the padding
// before the text instead of after it. A width of 0 never pads, which the variable last column
// relies on.
struct Column {
  std::string text;
  std::size_t width;
  bool right;  // numbers are right-aligned
};

// Columns two spaces apart, each padded to its width; a text longer than its column pushes the
// rest along rather than being cut. Empty columns at the end are left out, and so is the padding
// of the last one, so no line ends in spaces.
std::string join_columns(const std::vector<Column>& columns) {
  // Trailing empty columns are dropped first. For example, a node with no session key and no
  // extraction column ends at its check word. Empty columns in the middle, such as the flag, stay.
  std::size_t count = columns.size();
  while (count > 0 && columns[count - 1].text.empty()) --count;
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    const Column& column = columns[i];
    // Example: "ok" in the 5-wide check column gets 3 spaces. A 17-character name in the 15-wide
    // name column gets none, and every later column moves right by 2.
    const std::size_t padding =
        column.text.size() < column.width ? column.width - column.text.size() : 0;
    if (i > 0) line += "  ";
    if (column.right) line.append(padding, ' ');
    line += column.text;
    // The last kept column is never padded after its text, so no line ends in spaces. An empty
    // middle column is padded in full, which keeps the columns after it aligned.
    if (!column.right && i + 1 < count) line.append(padding, ' ');
  }
  return line + "\n";
}

// The header depends only on whether extraction and the long listing are on, so it can be written
// before any node is read.
void begin_listing(const ImageFacts& image, ReportOutput* const output) {
  put_report_text(output, listing_header(image.extracting, image.long_listing));
}

void list_node(const NodeReport& report, ReportOutput* const output) {
  put_report_text(output, listing_line(report));
}

// The image's own problems go to standard error only.
void end_node_lines(const NodesEnd& end, ReportOutput* const output) {
  // padding_line is empty when there is no padding, so then nothing is written.
  put_report_text(output, padding_line(end.padding));
  // The image hash appears only in the long listing, and only when one was computed.
  if (end.long_listing && !end.sha256.empty()) {
    put_report_text(output, "image sha256: " + end.sha256 + "\n");
  }
}

void list_made(const KeyChain& chain, const std::int64_t now, ReportOutput* const output) {
  // An empty made_text writes nothing, not even an empty line.
  const std::string text = made_text(chain, now);
  if (!text.empty()) put_report_text(output, text + "\n");
}

// Each difference went to standard error; the summary line counts them.
void list_against(const Against& against, const RunVerdict& verdict, ReportOutput* const output) {
  // Without a verdict that the nodes are rebuilt by the inputs, no line at all is written.
  if (!are_nodes_rebuilt_by_inputs(verdict)) return;
  // shown says whether the output file writes the command line exactly. When it cannot,
  // rebuild_line gives the reason instead of the command.
  put_report_text(output, rebuild_line(against, writes_exactly(output->file, against.rebuild.line),
                                       verdict.padding));
}

void list_notes(const std::vector<std::string>& notes, ReportOutput* const output) {
  for (const std::string& note : notes) put_report_text(output, "note: " + note + "\n");
}

void end_listing(const RunVerdict& verdict, ReportOutput* const output) {
  put_report_text(output, summary_line(verdict));
}

void list_difference(const DiffReport&, const DiffEntry& entry, ReportOutput* const output) {
  // The DiffReport is not needed here. Each difference is one line, followed by the indented text
  // diff when the entry carries one.
  put_report_text(output, diff_line(entry) + "\n");
  if (entry.text != nullptr) put_report_text(output, text_diff_lines(*entry.text));
}

void end_diff(const DiffReport& report, ReportOutput* const output) {
  // The two made lines come old first, then new, and then the summary line that closes --diff.
  put_report_text(
      output, diff_made_line("old", *report.old_image, report.now) +
                  diff_made_line("new", *report.new_image, report.now) +
                  diff_summary_line(*report.old_image, *report.new_image, report.difference_count));
}

}  // namespace

// Aggregate initialisation is positional: each function fills ReportForm's members in their
// declared order, so reordering here rebinds the callbacks.
const ReportForm LISTING_REPORT = {begin_listing, list_node,  end_node_lines, list_made,
                                   list_against,  list_notes, end_listing};

const DiffForm LISTING_DIFF = {list_difference, end_diff};

std::string listing_header(const bool extracting, const bool long_listing) {
  // These widths must match listing_line's columns one for one. A title as wide as its column,
  // such as "index" at 5, fills it exactly.
  std::vector<Column> columns = {{"index", 5, true},  {"offset", 10, true}, {"name", 15, false},
                                 {"flag", 7, false},  {"size", 10, true},   {"checksum", 10, false},
                                 {"check", 5, false}, {"key", 10, false}};
  if (long_listing) columns.push_back({"sha256", SHA256_WIDTH, false});
  // Without extracting, this last column is empty with width 0. join_columns drops it, and the
  // header ends at "key".
  columns.push_back({extracting ? "extracted as" : "", 0, false});
  return join_columns(columns);
}

std::string listing_line(const NodeReport& report) {
  const ImageNode& node = *report.node;
  const NodeDescriptor& descriptor = node.descriptor;
  std::string extraction;
  if (report.extracting) {
    // An empty extracted_as shows "(not extracted)". Names are passed through shown_text, which
    // escapes bytes as the test's third node shows.
    extraction = report.extracted_as.empty() ? "(not extracted)"
                                             : shown_text(report.extracted_as, Shown::READ_BACK);
  }
  // A session key of 0 shows as empty, so a key column left last is dropped. Checksums are printed
  // by hex32 as 10 characters, e.g. "0x000003fc".
  std::vector<Column> columns = {
      {std::to_string(node.index), 5, true},
      {std::to_string(node.offset), 10, true},
      {shown_text(name_bytes(descriptor.name), Shown::READ_BACK), 15, false},
      {(descriptor.flags & NODE_FLAG_UPGRADE) != 0 ? "upgrade" : "", 7, false},
      {std::to_string(descriptor.payload_size), 10, true},
      {hex32(descriptor.checksum), 10, false},
      {checksum_word(node.checksum_result), 5, false},
      {descriptor.session_key != 0 ? hex32(descriptor.session_key) : "", 10, false}};
  if (report.long_listing) {
    // A missing hash prints "-" rather than nothing, so an extraction column after it keeps its
    // place.
    columns.push_back({report.sha256.empty() ? "-" : report.sha256, SHA256_WIDTH, false});
  }
  columns.push_back({extraction, 0, false});
  return join_columns(columns);
}

std::string rebuild_line(const Against& against, const bool shown, const std::uint64_t padding) {
  const RebuildCommand& command = against.rebuild;
  // For an unseeded match, the line adds that any SOURCE_DATE_EPOCH, or none, rebuilds the image
  // as well.
  const std::string any_seed =
      against.seeded ? "" : ", with any SOURCE_DATE_EPOCH or none (no firmware, no session key)";
  // corvane never writes padding: only the nodes of such an image are its own.
  const std::string what = padding == 0 ? "" : "nodes ";
  // A nonzero padding makes the line speak of the nodes only and name the padding. Example: 16
  // gives "nodes rebuilt ..." and "; not the image, whose 16 bytes of padding ...".
  const std::string not_padding = padding == 0
                                      ? ""
                                      : "; not the image, whose " + counted(padding, "byte") +
                                            " of padding corvane does not write";
  // The command is printed only when one exists and the output shows it exactly. Otherwise the
  // fallback below describes the rebuild instead.
  if (!command.line.empty() && shown) {
    return what + "rebuilt byte for byte by" + (command.shell == REBUILD_BASH ? " (bash)" : "") +
           ": " + command.line + any_seed + not_padding + "\n";
  }
  // The fallback cannot show the command, so it spells out the seed instead. Example: seed 7 gives
  // " and SOURCE_DATE_EPOCH=7".
  const std::string seed =
      against.seeded ? " and SOURCE_DATE_EPOCH=" + std::to_string(against.seed) : "";
  // An empty command line means it was refused, and refusal says why. A non-empty line reaching
  // this point only failed to be shown.
  const std::string why = !command.line.empty() ? "standard output is no console, and its code "
                                                  "page cannot hold every character of it "
                                                  "(--json gives it)"
                                                : command.refusal;
  return what + "rebuilt byte for byte by corvane with the arguments given to --against" + seed +
         any_seed + not_padding + "; the command is not printed: " + why + "\n";
}

std::string padding_line(const Padding& padding) {
  if (padding.length == 0) return "";
  return "padding: " + padding_text(padding) + "\n";
}

std::string summary_line(const RunVerdict& verdict) {
  std::string line = counted(verdict.node_count, "node");
  // A complete read gives the byte count. An incomplete read says "read" instead of giving a size.
  line += verdict.complete ? ", " + counted(verdict.image_size, "byte") : " read";
  // "valid" is written only for a complete read with zero problems. A problem count takes its
  // place otherwise.
  if (verdict.problem_count > 0) {
    line += ", " + counted(verdict.problem_count, "problem");
  } else if (verdict.complete) {
    line += ", valid";
  }
  if (!verdict.complete) line += ", the image could not be read to its end";
  // The --against clauses appear only when their counts are nonzero. Example: 3 differences and 2
  // unread inputs add both clauses, in that order.
  if (verdict.against && verdict.difference_count > 0) {
    line += ", differs from its inputs in " + counted(verdict.difference_count, "place");
  }
  if (verdict.against && verdict.unread_input_count > 0) {
    line += ", " + counted(verdict.unread_input_count, "input") + " could not be read";
  }
  return line + "\n";
}

std::string diff_made_line(const char* const label, const DiffImage& image,
                           const std::int64_t now) {
  const std::string made = made_text(image.chain, now);
  return std::string(label) + ": " + (made.empty() ? "no firmware node to date it by" : made) +
         "\n";
}

std::string text_diff_lines(const TextDiff& diff) {
  // A diff too large to show collapses to the single indented line from unshown_diff_line.
  if (!diff.shown) return "  " + unshown_diff_line(diff) + "\n";
  std::string text;
  for (const std::string& line : diff.lines) text += "  " + line + "\n";
  return text;
}

std::string size_change(const std::uint64_t old_size, const std::uint64_t new_size) {
  if (old_size == new_size) return counted(new_size, "byte") + " each";
  // The larger size minus the smaller is taken, so the unsigned subtraction never wraps. Example:
  // 233 then 228 gives "-5".
  const std::string difference = new_size > old_size ? "+" + std::to_string(new_size - old_size)
                                                     : "-" + std::to_string(old_size - new_size);
  return std::to_string(old_size) + " -> " + std::to_string(new_size) + " bytes (" + difference +
         ")";
}

std::string diff_summary_line(const DiffImage& old_image, const DiffImage& new_image,
                              const std::size_t difference_count) {
  std::string line = "old " + counted(old_image.nodes.size(), "node") + ", new " +
                     counted(new_image.nodes.size(), "node") + ", " +
                     size_change(old_image.size, new_image.size) + ", ";
  line += difference_count == 0 ? "the same nodes with the same bytes"
                                : counted(difference_count, "difference");
  // Both images' problems are summed, and the clause is left out when the sum is 0.
  const std::size_t problems = old_image.problem_count + new_image.problem_count;
  if (problems > 0) line += ", " + counted(problems, "problem");
  return line + "\n";
}
