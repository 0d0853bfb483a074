/*
 * Builds the size report and the --diff report as one HTML page, through the callbacks that
 * HTML_REPORT and HTML_DIFF gather. Map blocks are written as each node is read, while each node's
 * table row is spooled; end_page_nodes closes the map, starts the table and only then copies the
 * spooled rows, so the table follows the map in node order. The callbacks share output->tally: the
 * image and budget, the sums the footer shows, the problems page_notes lists, and the complete
 * flag the last callback sets. For --diff, both maps and the table head are written just before
 * the first difference, or at the end when there is none.
 */
#include "html_report.h"

#include <algorithm>

#include "inspect_status.h"
#include "inspect_text.h"
#include "listing.h"
#include "markup_text.h"
#include "page_file.h"
#include "storage_map.h"

namespace {

void put(ReportOutput* const output, const std::string& text) {
  put_page_text(output, text);
}

// Text given to put goes to the page at once; spooled text waits until copy_spooled_text, which is
// how rows written during the map end up after it.
void spool(ReportOutput* const output, const std::string& text) {
  spool_page_text(output, text);
}

// When classes is not empty it becomes the class attribute. The text goes in unescaped, so callers
// pass it through html_text wherever it may hold markup.
std::string cell(const std::string& text, const char* classes = "") {
  return std::string("<td") + (*classes != 0 ? " class=\"" + std::string(classes) + "\"" : "") +
         ">" + text + "</td>";
}

// Class n aligns right in figures of equal width (see PAGE_STYLE).
std::string number_cell(const std::string& text) {
  return cell(text, "n");
}

// The line under the heading: the image's size, and the budget.
std::string overview(const SizeImage& image) {
  std::string text = size_words(image.size);
  if (image.has_budget) text += "; budget (--max-size): " + budget_words(image.size, image.budget);
  return text;
}

// A row for bytes that belong to no node: empty index, offset and kind cells, then its size and
// its share of the image (and of the budget only when there is one), then empty check and sha256
// cells, so it keeps the 8 or 9 columns of page_table_start.
std::string stretch_row(const std::string& what, const std::uint64_t length,
                        const SizeImage& image) {
  std::string row = "<tr class=\"stretch\">" + cell("") + cell("") + cell(html_text(what)) +
                    cell("") + number_cell(size_words(length)) +
                    number_cell(share_text(length, image.size));
  if (image.has_budget) row += number_cell(share_text(length, image.budget));
  return row + cell("") + cell("") + "</tr>\n";
}

// The map's blocks of the bytes after the nodes, which end at nodes_end: other bytes, the
// padding, other bytes after it.
std::string map_after_nodes(const MapScale& scale, const std::uint64_t nodes_end,
                            const std::uint64_t image_size, const Padding& padding) {
  // other_bytes fills before and after with the bytes on either side of the padding, between
  // nodes_end and image_size.
  SizeStretch before{};
  SizeStretch after{};
  other_bytes(nodes_end, image_size, padding, &before, &after);
  return map_stretch(scale, before, "bytes after the nodes") +
         map_stretch(scale, {padding.offset, padding.length}, "padding") +
         map_stretch(scale, after, "bytes after the padding");
}

// The scale comes from the image's size and budget, as in page_node and end_page_nodes, so every
// block and the budget line are drawn to one scale.
void begin_page(const ImageFacts&, ReportOutput* const output) {
  const SizeImage& image = output->tally->image;
  put(output, page_start(image.name, overview(image)));
  put(output, "<figure>\n" + map_start(map_scale(image.size, image.has_budget, image.budget), image,
                                       "storage map of " + image.name));
}

// The node's map block is written now, with the problem mark when it has any problem, and its row
// is spooled; tally_node then adds it to the tally.
void page_node(const NodeReport& report, ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  const SizeNode node = size_node(report);
  const MapScale scale = map_scale(tally.image.size, tally.image.has_budget, tally.image.budget);
  put(output, map_node(scale, node, tally.image.size,
                       node.problems.empty() ? MapMark::NONE : MapMark::PROBLEM));
  spool(output, page_node_row(node, tally.image));
  tally_node(&tally, node);
}

void end_page_nodes(const NodesEnd& end, ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  const SizeImage& image = tally.image;
  const MapScale scale = map_scale(image.size, image.has_budget, image.budget);
  // The map ends with the bytes after tally.node_bytes, where the nodes end, then the legend
  // without the --diff marks closes the figure and the table head follows; the spooled rows are
  // copied only after that.
  put(output, map_after_nodes(scale, tally.node_bytes, image.size, end.padding) +
                  map_end(scale, image) + map_legend(false) + "</figure>\n" +
                  page_table_start(image));
  copy_spooled_text(output);
  put(output, page_table_end(tally, end.padding));
  // Only when there is a sha256; class sha sets it in small monospace.
  if (!end.sha256.empty()) put(output, page_paragraph("image sha256: " + end.sha256, "sha"));
  list_image_problems(&tally, end.image_problems);
}

// Nothing is written when made_text gives no text.
void page_made(const KeyChain& chain, const std::int64_t now, ReportOutput* const output) {
  const std::string text = made_text(chain, now);
  if (!text.empty()) put(output, page_paragraph(text));
}

// Written only when the verdict says the inputs rebuild the nodes; pop_back drops the last
// character of the line before it goes into a paragraph.
void page_against(const Against& against, const RunVerdict& verdict, ReportOutput* const output) {
  if (!are_nodes_rebuilt_by_inputs(verdict)) return;
  std::string line = rebuild_line(against, true, verdict.padding);
  line.pop_back();
  put(output, page_paragraph(line));
}

// A copy of the tally's problems, with one more line counting those not listed when there are any;
// page_list leaves out either list when it is empty.
void page_notes(const std::vector<std::string>& notes, ReportOutput* const output) {
  const SizeTally& tally = *output->tally;
  std::vector<std::string> problems = tally.problems;
  if (tally.unlisted_problems > 0) {
    problems.push_back(counted(tally.unlisted_problems, "more problem") +
                       ", each named on standard error");
  }
  put(output, page_list("Problems of the image", problems) + page_list("Notes", notes));
}

// Setting complete after the closing tags are written marks the page as whole.
void end_page(const RunVerdict& verdict, ReportOutput* const output) {
  std::string line = summary_line(verdict);
  line.pop_back();
  put(output, page_end(line));
  output->tally->complete = true;
}

// start_pair_count readies the tally for new_image, whose image then gives the budget. Both maps
// share one span, taken from the larger size: with 1000 bytes old and 1500 new, both are drawn to
// the scale of 1500, so equal byte counts are equal widths in each.
void begin_page_diff(const DiffImage& old_image, const DiffImage& new_image, std::int64_t,
                     ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  start_pair_count(&tally, new_image);
  const SizeImage& budget = tally.image;
  std::string text = size_growth(old_image.size, new_image.size) +
                     " bytes: " + size_words(old_image.size) + " -> " + size_words(new_image.size);
  if (budget.has_budget) {
    text += "; budget (--max-size): old " + budget_words(old_image.size, budget.budget) + ", new " +
            budget_words(new_image.size, budget.budget);
  }
  const std::uint64_t span =
      map_scale(std::max(old_image.size, new_image.size), budget.has_budget, budget.budget).span;
  put(output, page_start(old_image.name + " -> " + new_image.name, text) +
                  page_diff_map("old", old_image, new_image, false, budget, span) +
                  page_diff_map("new", new_image, old_image, true, budget, span) +
                  map_legend(true) + page_diff_table_start());
}

void page_diff_row(const DiffEntry& entry, bool, ReportOutput* const output) {
  count_difference(output->tally, entry);
  put(output, page_difference(entry));
}

void end_page_diff(const DiffImage& old_image, const DiffImage& new_image,
                   const std::size_t difference_count, const std::int64_t now,
                   ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  const std::string growth = size_growth(old_image.size, new_image.size);
  // The footer counts the differences and the nodes left the same. The growth cell gets class grew
  // or shrank by the sign at growth[0], which PAGE_STYLE colours red or green.
  std::string text = "</tbody>\n<tfoot><tr><th>total</th>" +
                     cell(html_text(counted(difference_count, "difference") + ", " +
                                    counted(tally.unchanged_pairs, "node") + " the same")) +
                     number_cell(size_words(old_image.size)) +
                     number_cell(size_words(new_image.size)) +
                     cell(growth, growth[0] == '+'   ? "n grew"
                                  : growth[0] == '-' ? "n shrank"
                                                     : "n") +
                     "</tr></tfoot>\n</table>\n";
  std::vector<std::string> facts;
  // One made line each for old and new, in that order, its last character dropped.
  for (const auto& image : {std::make_pair("old", &old_image), std::make_pair("new", &new_image)}) {
    std::string made = diff_made_line(image.first, *image.second, now);
    made.pop_back();
    facts.push_back(made);
  }
  // A problem line only for an image that has problems.
  for (const auto& image : {std::make_pair("old", &old_image), std::make_pair("new", &new_image)}) {
    if (image.second->problem_count == 0) continue;
    facts.push_back(std::string(image.first) + ": " +
                    counted(image.second->problem_count, "problem") +
                    ", each named on standard error");
  }
  std::string summary = diff_summary_line(old_image, new_image, difference_count);
  summary.pop_back();
  put(output, text + page_list("When each was made", facts) + page_end(summary));
  tally.complete = true;
}

// --diff: the maps come before the first difference, or before the end where there is none.
void page_difference_row(const DiffReport& report, const DiffEntry& entry,
                         ReportOutput* const output) {
  // While report.difference_count is still zero the maps and the table head have not been written
  // yet, so they go before this first row.
  if (report.difference_count == 0) {
    begin_page_diff(*report.old_image, *report.new_image, report.now, output);
  }
  page_diff_row(entry, report.difference_count == 0, output);
}

void end_page_report_diff(const DiffReport& report, ReportOutput* const output) {
  // With no difference written the maps and table head are written here, so the page still has
  // them above an empty table.
  if (report.difference_count == 0) {
    begin_page_diff(*report.old_image, *report.new_image, report.now, output);
  }
  end_page_diff(*report.old_image, *report.new_image, report.difference_count, report.now, output);
}

}  // namespace

// The report's callbacks, in the order of ReportForm's fields.
const ReportForm HTML_REPORT = {begin_page,   page_node,  end_page_nodes, page_made,
                                page_against, page_notes, end_page};

const DiffForm HTML_DIFF = {page_difference_row, end_page_report_diff};

// The print rules keep the map's colours on paper and keep a table row from splitting across
// pages.
const char PAGE_STYLE[] =
    "body{font:15px/1.4 system-ui,sans-serif;color:#222;background:#fff;margin:2em auto;"
    "max-width:72em;padding:0 1em}"
    "h1{font-size:1.4em;word-break:break-all}h2{font-size:1.1em}"
    "figure{margin:1em 0}figure>svg.map{width:100%;height:auto}"
    "figcaption{font-size:.85em;margin:.3em 0 1em}"
    "figcaption span{margin-right:1.2em;white-space:nowrap}"
    ".swatch{width:1em;height:1em;vertical-align:-.15em}"
    "table{border-collapse:collapse;width:100%;font-size:.9em}"
    "th,td{border-bottom:1px solid #ddd;padding:.25em .5em;text-align:left;vertical-align:top}"
    ".n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "td.sha,p.sha{font-family:monospace;font-size:.8em;word-break:break-all}td.sha{min-width:32ch}"
    "tr.problems td,.problem{color:#a00}tr.stretch td{color:#555}"
    "tfoot th,tfoot td{border-top:2px solid #222;font-weight:bold}"
    ".grew{color:#a00}.shrank{color:#070}.summary{font-weight:bold;font-size:1.1em}"
    "@media print{body{margin:0;max-width:none;font-size:10pt}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}tr{break-inside:avoid}}";

// Title and overview are escaped; both style sheets go inline, so the page loads nothing from
// elsewhere.
std::string page_start(const std::string& title, const std::string& overview) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         html_text(title) + " - corvane-inspect</title>\n<style>" + PAGE_STYLE + MAP_STYLE +
         "</style>\n</head>\n<body>\n<h1>" + html_text(title) + "</h1>\n<p>" + html_text(overview) +
         "</p>\n";
}

// Each key is a swatch whose rect carries the class of the map's blocks, so the legend takes its
// colours from the same style; --diff adds its three marks, and the budget line comes last.
std::string map_legend(const bool diff) {
  struct Key {
    const char* classes;
    const char* words;
  };
  static const Key LISTING[] = {{"node firmware", "firmware"},
                                {"node", "file"},
                                {"node odd", "file (the next)"},
                                {"problem", "a node with a problem"},
                                {"padding", "padding"},
                                {"other", "other bytes"},
                                {"free", "free up to the budget"},
                                {"over", "past the budget"}};
  static const Key DIFF[] = {{"added", "added"}, {"removed", "removed"}, {"changed", "changed"}};
  std::string text = "<figcaption>";
  const auto add = [&text](const Key& key) {
    text += std::string("<span><svg class=\"map swatch\" viewBox=\"0 0 12 12\"><rect class=\"") +
            key.classes + "\" x=\"0.5\" y=\"0.5\" width=\"11\" height=\"11\"/></svg> " + key.words +
            "</span>";
  };
  for (const Key& key : LISTING) add(key);
  if (diff) {
    for (const Key& key : DIFF) add(key);
  }
  text +=
      "<span><svg class=\"map swatch\" viewBox=\"0 0 12 12\"><line class=\"budget\" x1=\"6\" "
      "y1=\"0\" x2=\"6\" y2=\"12\"/></svg> the budget (--max-size)</span>";
  return text + "</figcaption>\n";
}

// The budget column appears only with a budget, giving 8 or 9 columns; every other row must match
// that count.
std::string page_table_start(const SizeImage& image) {
  return std::string(
             "<table>\n<thead><tr><th class=\"n\">index</th><th class=\"n\">offset</th>"
             "<th>node</th><th>kind</th><th class=\"n\">size</th>"
             "<th class=\"n\">of the image</th>") +
         (image.has_budget ? "<th class=\"n\">of the budget</th>" : "") +
         "<th>check</th><th>sha256</th></tr></thead>\n<tbody>\n";
}

// The check cell gets class problem unless it reads ok, and the sha256 cell shows - when there is
// none. Each problem is escaped and the problems are joined by <br>.
std::string page_node_row(const SizeNode& node, const SizeImage& image) {
  std::string row = "<tr>" + number_cell(std::to_string(node.index)) +
                    number_cell(std::to_string(node.offset)) + cell(html_text(node.name)) +
                    cell(node.firmware ? "firmware" : "file") + number_cell(size_words(node.size)) +
                    number_cell(share_text(node.size, image.size));
  if (image.has_budget) row += number_cell(share_text(node.size, image.budget));
  row += cell(node.check, std::string(node.check) == "ok" ? "" : "problem") +
         cell(node.sha256.empty() ? "-" : node.sha256, "sha") + "</tr>\n";
  if (node.problems.empty()) return row;
  std::string problems;
  for (const std::string& problem : node.problems) {
    problems += (problems.empty() ? "" : "<br>") + html_text("problem: " + problem);
  }
  // The problems row leaves the index cell empty and spans the rest: with a budget 9 columns, so
  // colspan 8; without, colspan 7.
  const int columns = image.has_budget ? 9 : 8;
  return row + "<tr class=\"problems\"><td></td><td colspan=\"" + std::to_string(columns - 1) +
         "\">" + problems + "</td></tr>\n";
}

// The stretch rows after the last node come first, then the footer with the node count, the
// image's size, and its share of itself and of the budget.
std::string page_table_end(const SizeTally& tally, const Padding& padding) {
  const SizeImage& image = tally.image;
  std::string text;
  for (const StretchRow& stretch : stretch_rows(tally, padding)) {
    text += stretch_row(stretch.what, stretch.length, image);
  }
  text += "</tbody>\n<tfoot><tr><th></th><th></th><th>total</th>" +
          cell(counted(tally.node_count, "node")) + number_cell(size_words(image.size)) +
          number_cell(share_text(image.size, image.size));
  if (image.has_budget) text += number_cell(share_text(image.size, image.budget));
  return text + cell("") + cell("") + "</tr></tfoot>\n</table>\n";
}

std::string page_list(const char* const heading, const std::vector<std::string>& items) {
  // An empty list writes nothing at all, not even its heading.
  if (items.empty()) return "";
  std::string text = "<h2>" + html_text(heading) + "</h2>\n<ul>\n";
  for (const std::string& item : items) text += "<li>" + html_text(item) + "</li>\n";
  return text + "</ul>\n";
}

std::string page_paragraph(const std::string& text, const char* const classes) {
  return std::string("<p") + (*classes != 0 ? " class=\"" + std::string(classes) + "\"" : "") +
         ">" + html_text(text) + "</p>\n";
}

std::string page_end(const std::string& summary) {
  return page_paragraph(summary, "summary") + "</body>\n</html>\n";
}

std::string page_diff_table_start() {
  return "<table>\n<thead><tr><th>node</th><th>change</th><th class=\"n\">old size</th>"
         "<th class=\"n\">new size</th><th class=\"n\">growth</th></tr></thead>\n<tbody>\n";
}

// entry_sizes tells which sides the entry has; a missing side leaves its size cell empty and
// counts as 0 in the growth, so an added node grows by its whole size.
std::string page_difference(const DiffEntry& entry) {
  bool has_old = false;
  bool has_new = false;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  entry_sizes(entry, &has_old, &old_size, &has_new, &new_size);
  const std::string growth = size_growth(old_size, new_size);
  return "<tr>" + cell(html_text(entry_name(entry))) + cell(html_text(change_words(entry))) +
         number_cell(has_old ? size_words(old_size) : "") +
         number_cell(has_new ? size_words(new_size) : "") +
         cell(growth, growth[0] == '+'   ? "n grew"
                      : growth[0] == '-' ? "n shrank"
                                         : "n") +
         "</tr>\n";
}

std::string page_diff_map(const char* const label, const DiffImage& image, const DiffImage& other,
                          const bool is_new, const SizeImage& budget, const std::uint64_t span) {
  // shown pairs this image's name and size with the shared budget; the scale is built from the
  // span passed in, not from this image's size, so both maps line up.
  const SizeImage shown{image.name, image.size, budget.has_budget, budget.budget};
  const MapScale scale{span};
  std::string text =
      "<figure>\n<figcaption>" + html_text(std::string(label) + ": " + image.name) +
      "</figcaption>\n" +
      map_start(scale, shown, std::string("storage map of ") + label + ", " + image.name);
  for (std::size_t i = 0; i < image.nodes.size(); ++i) {
    const DiffNode& node = image.nodes[i];
    MapMark mark = MapMark::NONE;
    // A node without a partner is marked added on the new map and removed on the old; a paired
    // node is marked changed when differing_fields names any field, always called with the old
    // node first.
    if (node.partner == NO_PARTNER) {
      mark = is_new ? MapMark::ADDED : MapMark::REMOVED;
    } else {
      const DiffNode& partner = other.nodes[static_cast<std::size_t>(node.partner)];
      const DiffFields fields =
          is_new ? differing_fields(partner, node) : differing_fields(node, partner);
      if (!field_names(fields).empty()) mark = MapMark::CHANGED;
    }
    text += map_node(scale, size_node(node, i), image.size, mark);
  }
  // The bytes after the nodes start at tail_offset.
  return text + map_after_nodes(scale, image.tail_offset, image.size, image.padding) +
         map_end(scale, shown) + "</figure>\n";
}
