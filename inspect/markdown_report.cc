/*
 * Renders the report and the --diff output as Markdown tables, exposed as MARKDOWN_REPORT and
 * MARKDOWN_DIFF for the same driver as the plain listing. Unlike the listing, it keeps state
 * between callbacks in output->tally. Each node row is also counted there, and the counts, the
 * collected problems and the image facts later feed the totals row, the stretch rows, the bullet
 * list and the budget paragraph. Lines shared with the listing are borrowed from listing.h. Their
 * trailing newline is removed before they are escaped and wrapped in Markdown.
 */
#include "markdown_report.h"

#include "inspect_text.h"
#include "listing.h"
#include "markup_text.h"

namespace {

// A row of cells, each already escaped.
std::string row(const std::vector<std::string>& cells) {
  // Produces "| a | b |". row escapes nothing, so callers pass cells already escaped or built from
  // numbers.
  std::string line = "|";
  for (const std::string& cell : cells) line += " " + cell + " |";
  return line + "\n";
}

std::string bold(const std::string& text) {
  return "**" + text + "**";
}

// The row of bytes that are no node's: padding or other bytes.
std::string stretch_row(const std::string& what, const std::uint64_t length,
                        const SizeImage& image) {
  // The index and kind cells stay empty, since these bytes belong to no node. The budget cell
  // appears only with a budget, matching markdown_start's columns.
  std::vector<std::string> cells = {"", markdown_text(what), "", size_words(length),
                                    share_text(length, image.size)};
  if (image.has_budget) cells.push_back(share_text(length, image.budget));
  return row(cells);
}

std::string budget_paragraph(const std::string& text) {
  return markdown_paragraph("Budget (--max-size): " + text);
}

void put(ReportOutput* const output, const std::string& text) {
  put_report_text(output, text);
}

void begin_markdown(const ImageFacts&, ReportOutput* const output) {
  // output->tally must already hold the image, since the table title and the budget column both
  // come from it rather than from ImageFacts.
  put(output, markdown_start(output->tally->image));
}

void markdown_row(const NodeReport& report, ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  const SizeNode node = size_node(report);
  // The row is written from tally.image. The node is counted afterwards, and its problems go to
  // the tally's list, which markdown_notes prints later.
  put(output, markdown_node(node, tally.image));
  tally_node(&tally, node);
  for (const std::string& problem : node.problems) list_problem(&tally, problem);
}

void end_markdown_rows(const NodesEnd& end, ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  // The totals use the counts the rows built up. The image's own problems are added after the
  // table, so they appear only in the list below it.
  put(output, markdown_nodes_end(tally, end.padding));
  list_image_problems(&tally, end.image_problems);
}

void markdown_made(const KeyChain& chain, const std::int64_t now, ReportOutput* const output) {
  const std::string text = made_text(chain, now);
  // An empty made_text writes no paragraph.
  if (!text.empty()) put(output, markdown_paragraph(text));
}

void markdown_against(const Against& against, const RunVerdict& verdict,
                      ReportOutput* const output) {
  if (!are_nodes_rebuilt_by_inputs(verdict)) return;
  // shown is passed as true, so an existing command is always printed. The newline is popped
  // because markdown_paragraph adds its own spacing.
  std::string line = rebuild_line(against, true, verdict.padding);
  line.pop_back();
  put(output, markdown_paragraph(line));
}

void markdown_notes(const std::vector<std::string>& notes, ReportOutput* const output) {
  const SizeTally& tally = *output->tally;
  // The collected problems, the count of those left unlisted, and the notes form one bullet list,
  // or nothing when all three are empty.
  put(output, markdown_list(tally.problems, tally.unlisted_problems, notes));
}

void end_markdown(const RunVerdict& verdict, ReportOutput* const output) {
  std::string line = summary_line(verdict);
  // The newline is dropped before escaping so that the bold markers close on the same line.
  line.pop_back();
  put(output, bold(markdown_text(line)) + "\n");
}

void begin_markdown_diff(const DiffImage& old_image, const DiffImage& new_image, std::int64_t,
                         ReportOutput* const output) {
  // The tally is started from the new image before any difference is counted into it.
  start_pair_count(output->tally, new_image);
  put(output, markdown_diff_start(old_image, new_image));
}

void markdown_diff_row(const DiffEntry& entry, bool, ReportOutput* const output) {
  count_difference(output->tally, entry);
  put(output, markdown_difference(entry));
}

void end_markdown_diff(const DiffImage& old_image, const DiffImage& new_image,
                       const std::size_t difference_count, const std::int64_t now,
                       ReportOutput* const output) {
  const SizeTally& tally = *output->tally;
  put(output, markdown_diff_end(old_image, new_image, difference_count, tally.unchanged_pairs,
                                tally.image, now));
}

// --diff: the table opens with its first difference, or with its end where there is none.
void markdown_difference_row(const DiffReport& report, const DiffEntry& entry,
                             ReportOutput* const output) {
  // difference_count still at 0 marks the first entry, so the table header is written just once,
  // directly before the first row.
  if (report.difference_count == 0) {
    begin_markdown_diff(*report.old_image, *report.new_image, report.now, output);
  }
  markdown_diff_row(entry, report.difference_count == 0, output);
}

void end_markdown_report_diff(const DiffReport& report, ReportOutput* const output) {
  // When no entry came at all, the header is written here, so the totals row still sits under
  // column titles.
  if (report.difference_count == 0) {
    begin_markdown_diff(*report.old_image, *report.new_image, report.now, output);
  }
  end_markdown_diff(*report.old_image, *report.new_image, report.difference_count, report.now,
                    output);
}

}  // namespace

// Positional, like the listing's table: member order decides which callback is which.
const ReportForm MARKDOWN_REPORT = {begin_markdown, markdown_row,     end_markdown_rows,
                                    markdown_made,  markdown_against, markdown_notes,
                                    end_markdown};

const DiffForm MARKDOWN_DIFF = {markdown_difference_row, end_markdown_report_diff};

std::string markdown_start(const SizeImage& image) {
  std::vector<std::string> titles = {"index", "node", "kind", "size", "share of the image"};
  // Each title needs one alignment cell, so the budget column adds both together.
  std::vector<std::string> alignment = {"---:", ":---", ":---", "---:", "---:"};
  if (image.has_budget) {
    titles.push_back("share of the budget");
    alignment.push_back("---:");
  }
  return "### Size of " + markdown_text(image.name) + "\n\n" + row(titles) + row(alignment);
}

std::string markdown_node(const SizeNode& node, const SizeImage& image) {
  std::string kind = node.firmware ? "firmware" : "file";
  // Example: a firmware node with two problems shows as "firmware, 2 problems".
  if (!node.problems.empty()) kind += ", " + counted(node.problems.size(), "problem");
  std::vector<std::string> cells = {std::to_string(node.index), markdown_text(node.name), kind,
                                    size_words(node.size), share_text(node.size, image.size)};
  if (image.has_budget) cells.push_back(share_text(node.size, image.budget));
  return row(cells);
}

std::string markdown_nodes_end(const SizeTally& tally, const Padding& padding) {
  const SizeImage& image = tally.image;
  std::string text;
  for (const StretchRow& stretch : stretch_rows(tally, padding)) {
    text += stretch_row(stretch.what, stretch.length, image);
  }
  // The total's share of the image is the image against itself, which is the whole.
  std::vector<std::string> cells = {"", bold("total"), counted(tally.node_count, "node"),
                                    bold(size_words(image.size)),
                                    share_text(image.size, image.size)};
  if (image.has_budget) cells.push_back(share_text(image.size, image.budget));
  // The blank line ends the table before any budget paragraph.
  text += row(cells) + "\n";
  if (image.has_budget) text += budget_paragraph(budget_words(image.size, image.budget));
  return text;
}

std::string markdown_list(const std::vector<std::string>& problems, const std::size_t unlisted,
                          const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& problem : problems) text += "- problem: " + markdown_text(problem) + "\n";
  if (unlisted > 0) {
    text += "- " + counted(unlisted, "more problem") + ", each named on standard error\n";
  }
  for (const std::string& note : notes) text += "- note: " + markdown_text(note) + "\n";
  // A trailing blank line is added only when the list has items.
  return text.empty() ? "" : text + "\n";
}

std::string markdown_paragraph(const std::string& text) {
  return markdown_text(text) + "\n\n";
}

std::string markdown_diff_start(const DiffImage& old_image, const DiffImage& new_image) {
  return "### Size of " + markdown_text(old_image.name) + " -> " + markdown_text(new_image.name) +
         "\n\n" + row({"node", "change", "old size", "new size", "growth"}) +
         row({":---", ":---", "---:", "---:", "---:"});
}

std::string markdown_difference(const DiffEntry& entry) {
  bool has_old = false;
  bool has_new = false;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  // entry_sizes sets only the sides the entry has. A missing side keeps size 0 and an empty size
  // cell.
  entry_sizes(entry, &has_old, &old_size, &has_new, &new_size);
  const std::string name = markdown_text(entry_name(entry));
  // Entries of kind DIFF_TAIL are set in italics.
  return row({entry.kind == DIFF_TAIL ? "*" + name + "*" : name, markdown_text(change_words(entry)),
              has_old ? size_words(old_size) : "", has_new ? size_words(new_size) : "",
              size_growth(old_size, new_size)});
}

std::string markdown_diff_end(const DiffImage& old_image, const DiffImage& new_image,
                              const std::size_t difference_count, const std::size_t unchanged,
                              const SizeImage& budget, const std::int64_t now) {
  // The middle cell reads like "2 differences, 5 nodes the same", using the unchanged pairs
  // counted in the tally.
  std::string text = row({bold("total"),
                          counted(difference_count, "difference") + ", " +
                              counted(unchanged, "node") + " the same",
                          size_words(old_image.size), bold(size_words(new_image.size)),
                          bold(size_growth(old_image.size, new_image.size))}) +
                     "\n";
  if (budget.has_budget) {
    text += budget_paragraph("old: " + budget_words(old_image.size, budget.budget) +
                             "; new: " + budget_words(new_image.size, budget.budget));
  }
  std::string list;
  // The listing's made lines are reused, with their newline popped so each becomes one bullet.
  for (const auto& image : {std::make_pair("old", &old_image), std::make_pair("new", &new_image)}) {
    std::string made = diff_made_line(image.first, *image.second, now);
    made.pop_back();
    list += "- " + markdown_text(made) + "\n";
  }
  for (const auto& image : {std::make_pair("old", &old_image), std::make_pair("new", &new_image)}) {
    // Only an image with problems gets a bullet naming how many.
    if (image.second->problem_count == 0) continue;
    list += "- " +
            markdown_text(std::string(image.first) + ": " +
                          counted(image.second->problem_count, "problem") +
                          ", each named on standard error") +
            "\n";
  }
  std::string summary = diff_summary_line(old_image, new_image, difference_count);
  // The summary loses its newline before escaping and bolding, as in end_markdown.
  summary.pop_back();
  return text + list + "\n" + bold(markdown_text(summary)) + "\n";
}
