/*
 * Gathers the figures for the size report: one SizeNode per node, the stretches of bytes after the
 * nodes, the tally of nodes, bytes and listed problems, and the wording of sizes, shares and
 * changes. Nodes from an inspected image and from a --diff image both become SizeNode rows, but
 * only the inspected ones carry a checksum word, a digest and problem texts. The tally is filled
 * node by node and then read by stretch_rows, and with --diff start_pair_count must run before
 * count_difference, which counts the pairs down.
 */
#include "size_report.h"

#include <algorithm>

#include "console_texts.h"
#include "inspect_text.h"
#include "shown_text.h"

SizeNode size_node(const NodeReport& report) {
  const ImageNode& node = *report.node;
  SizeNode shown{node.index,
                 shown_text(name_bytes(node.descriptor.name), Shown::READ_BACK),
                 (node.descriptor.flags & NODE_FLAG_UPGRADE) != 0,
                 node.offset,
                 NODE_DESCRIPTOR_SIZE + std::uint64_t{node.payload_length},
                 checksum_word(node.checksum_result),
                 report.sha256,
                 {}};
  // Problem texts follow ProblemList's order: the format's problems, then the inspector's.
  for (const ImageProblem& problem : report.problems.format) {
    shown.problems.push_back(describe_problem(problem, &node.descriptor).text);
  }
  for (const InspectProblem& problem : report.problems.inspector) {
    shown.problems.push_back(describe_problem(problem, &node.descriptor).text);
  }
  return shown;
}

SizeNode size_node(const DiffNode& node, const std::size_t index) {
  return {index,
          shown_text(name_bytes(node.name), Shown::READ_BACK),
          (node.flags & NODE_FLAG_UPGRADE) != 0,
          node.offset,
          NODE_DESCRIPTOR_SIZE + std::uint64_t{node.payload_length},
          "-",
          "",
          {}};
}

void other_bytes(const std::uint64_t nodes_end, const std::uint64_t image_size,
                 const Padding& padding, SizeStretch* const before, SizeStretch* const after) {
  // Taking the larger value keeps end - nodes_end from going negative when the nodes reach past
  // the measured image size.
  const std::uint64_t end = std::max(nodes_end, image_size);
  if (padding.length == 0) {
    *before = {nodes_end, end - nodes_end};
    *after = {end, 0};
    return;
  }
  const std::uint64_t padding_end = padding.offset + padding.length;
  *before = {nodes_end, padding.offset > nodes_end ? padding.offset - nodes_end : 0};
  *after = {padding_end, end > padding_end ? end - padding_end : 0};
}

void list_problem(SizeTally* const tally, const std::string& problem) {
  // Only the first LISTED_PROBLEMS texts are kept; each later one is only counted, so the list
  // stays bounded.
  if (tally->problems.size() < LISTED_PROBLEMS) {
    tally->problems.push_back(problem);
  } else {
    ++tally->unlisted_problems;
  }
}

void list_image_problems(SizeTally* const tally, const ProblemList& problems) {
  for (const ImageProblem& problem : problems.format) {
    // Image problems belong to no node, so no descriptor is passed.
    list_problem(tally, describe_problem(problem, nullptr).text);
  }
  for (const InspectProblem& problem : problems.inspector) {
    list_problem(tally, describe_problem(problem, nullptr).text);
  }
}

void tally_node(SizeTally* const tally, const SizeNode& node) {
  ++tally->node_count;
  tally->node_bytes += node.size;
}

std::vector<StretchRow> stretch_rows(const SizeTally& tally, const Padding& padding) {
  SizeStretch before{};
  SizeStretch after{};
  // The sum of the node sizes serves as the offset where the nodes end.
  other_bytes(tally.node_bytes, tally.image.size, padding, &before, &after);
  std::vector<StretchRow> rows;
  // Rows with no bytes are left out, so an image that is nothing but its nodes gives no rows.
  if (before.length > 0) rows.push_back({"bytes after the nodes", before.length});
  if (padding.length > 0) {
    rows.push_back(
        {"padding (" + std::string(padding.value == 0 ? "0x00" : "0xff") + ")", padding.length});
  }
  if (after.length > 0) rows.push_back({"bytes after the padding", after.length});
  return rows;
}

void start_pair_count(SizeTally* const tally, const DiffImage& new_image) {
  std::size_t pairs = 0;
  // Every new node with a partner starts out counted as an unchanged pair.
  for (const DiffNode& node : new_image.nodes) pairs += node.partner != NO_PARTNER ? 1 : 0;
  tally->unchanged_pairs = pairs;
}

void count_difference(SizeTally* const tally, const DiffEntry& entry) {
  // Each move or change takes one pair off that count; the guard keeps the unsigned count from
  // going below zero.
  if ((entry.kind == DIFF_MOVED || entry.kind == DIFF_CHANGED) && tally->unchanged_pairs > 0) {
    --tally->unchanged_pairs;
  }
}

std::string human_size(const std::uint64_t bytes) {
  static const char* const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Below 1024 the exact count is shown with no decimal.
  if (bytes < 1024) return std::to_string(bytes) + " B";
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1023.95 and above would be shown as 1024.0 of the smaller unit.
  while (value >= 1023.95 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
    value /= 1024;
    ++unit;
  }
  return formatted("%.1f %s", value, UNITS[unit]);
}

std::string size_words(const std::uint64_t bytes) {
  return counted(bytes, "byte") + " (" + human_size(bytes) + ")";
}

std::string share_text(const std::uint64_t part, const std::uint64_t whole) {
  // An empty whole has no share, so "-" is shown instead of dividing by zero.
  if (whole == 0) return "-";
  const double percent = static_cast<double>(part) * 100 / static_cast<double>(whole);
  // A part that is nonzero but would round to 0.0% is shown as "<0.1%": 1 byte of 10000 is 0.01%.
  if (part > 0 && percent < 0.05) return "<0.1%";
  return formatted("%.1f%%", percent);
}

std::string size_growth(const std::uint64_t old_size, const std::uint64_t new_size) {
  // Each difference is subtracted in the direction that keeps it positive, so unsigned values
  // never wrap.
  if (new_size > old_size) return "+" + std::to_string(new_size - old_size);
  if (new_size < old_size) return "-" + std::to_string(old_size - new_size);
  return "0";
}

std::string budget_words(const std::uint64_t size, const std::uint64_t budget) {
  // Over the budget the overshoot is shown in bytes alone; otherwise the room left and the budget
  // both get human sizes.
  if (size > budget) {
    return counted(size - budget, "byte") + " over the budget of " + size_words(budget);
  }
  return size_words(budget - size) + " left of " + size_words(budget);
}

std::string change_words(const DiffEntry& entry) {
  switch (entry.kind) {
    case DIFF_REMOVED:
      return "removed";
    case DIFF_ADDED:
      return "added";
    case DIFF_TAIL:
      return is_padding_only(entry.tail) ? "padding changed" : "changed";
    case DIFF_MOVED:
    case DIFF_CHANGED:
      break;
  }
  const bool moved = entry.kind == DIFF_MOVED;
  // A move with no changed field is only a move; otherwise the content words follow, when there
  // are any.
  if (moved && field_names(entry.fields).empty()) return "moved";
  const std::string content = content_words(entry);
  return std::string(moved ? "moved, changed" : "changed") +
         (content.empty() ? "" : ": " + content);
}

void entry_sizes(const DiffEntry& entry, bool* const has_old, std::uint64_t* const old_size,
                 bool* const has_new, std::uint64_t* const new_size) {
  // The bytes after the nodes exist on both sides of a diff, so both sizes come from the tail's
  // lengths.
  if (entry.kind == DIFF_TAIL) {
    *has_old = true;
    *has_new = true;
    *old_size = entry.tail.old_length;
    *new_size = entry.tail.new_length;
    return;
  }
  *has_old = entry.old_node != nullptr;
  *has_new = entry.new_node != nullptr;
  *old_size = *has_old ? NODE_DESCRIPTOR_SIZE + std::uint64_t{entry.old_node->payload_length} : 0;
  *new_size = *has_new ? NODE_DESCRIPTOR_SIZE + std::uint64_t{entry.new_node->payload_length} : 0;
}

std::string entry_name(const DiffEntry& entry) {
  if (entry.kind == DIFF_TAIL) return "bytes after the nodes";
  // The new node's name is preferred, and a removed node, which has only an old side, falls back
  // to the old one.
  const DiffNode& node = entry.new_node != nullptr ? *entry.new_node : *entry.old_node;
  return shown_text(name_bytes(node.name), Shown::READ_BACK);
}
