/*
 * Writes the report as one JSON document through functions bound into the JSON_REPORT and
 * JSON_DIFF tables. Each writer adds one piece of text with put_report_text, and the pieces form
 * valid JSON only when called in this order: begin_document, write_node for each node,
 * end_node_list, write_made, write_against, write_notes, end_document. begin_document leaves the
 * node list open, and each later piece starts with the comma that follows the one before it.
 * Values are built as ordered_json, so keys keep the order they are written in, and are then
 * dumped on one line. In the --diff form the opening is written with the first difference, or by
 * end_diff_document when there is none.
 */
#include "json_report.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "inspect_text.h"
#include "shown_text.h"
#include "utc_time.h"
#include "utf8_text.h"

namespace {

using Json = nlohmann::ordered_json;

// The document is ASCII whatever its strings hold: a character of a path beyond ASCII (on
// Windows, where paths are shown as typed) is written as \uXXXX, which reaches any reader
// exactly. Strings are UTF-8 by then, so no replacement ever happens; asking for it removes the
// one path on which dumping could throw.
std::string dump(const Json& value) {
  // An indent of -1 puts each object on a single line, which list_item relies on to give each node
  // or problem a line of its own.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// An argument as a string when it is text, else as the list of its code units (bytes on POSIX,
// UTF-16 units on Windows), which no string could hold exactly.
Json argument_json(const NativeString& argument) {
  const std::string text = lossless_bytes(argument);
  // Text that is already valid UTF-8 stays a string. Any other argument falls through to its code
  // units.
  if (is_utf8_text(text)) return text;
  Json units = Json::array();
  for (const NativeString::value_type unit : argument) {
    // The unsigned cast keeps units non-negative: a POSIX byte 0xFF becomes 255 rather than -1
    // where char is signed.
    units.push_back(static_cast<std::make_unsigned_t<NativeString::value_type>>(unit));
  }
  return units;
}

Json problem_json(const ProblemText& text, const Json& node, const std::uint64_t offset) {
  // Every problem, whether it comes from the format or from the inspector, gets the same seven
  // keys in the same order.
  return Json{
      {"rule", text.rule},         {"node", node},        {"offset", offset}, {"field", text.field},
      {"expected", text.expected}, {"found", text.found}, {"text", text.text}};
}

// The problems of a node, or of no node when descriptor is nullptr.
Json problems_json(const ProblemList& problems, const NodeDescriptor* const descriptor) {
  Json list = Json::array();
  for (const ImageProblem& problem : problems.format) {
    // A file that is no package has no node to point at.
    const Json node = problem.rule == RULE_NOT_A_PACKAGE ? Json() : Json(problem.node_index);
    list.push_back(problem_json(describe_problem(problem, descriptor), node, problem.offset));
  }
  for (const InspectProblem& problem : problems.inspector) {
    // The size is the image's, at no node.
    const Json node = problem.rule == RULE_MAX_SIZE ? Json() : Json(problem.node_index);
    list.push_back(problem_json(describe_problem(problem, descriptor), node, problem.offset));
  }
  return list;
}

Json key_draw_json(const KeyDraw draw) {
  switch (draw) {
    case KEY_NOT_DRAWN:
      // A key that was not drawn is null rather than a string, so readers can test for its
      // absence.
      return Json();
    case KEY_BEGINS_RUN:
      return "begins_run";
    case KEY_DRAWN_NEXT:
      return "drawn_next";
    case KEY_DRAWN_LATER:
      return "drawn_later";
    case KEY_ANOTHER_RUN:
      return "another_run";
    case KEY_NO_SEED:
      return "no_seed";
  }
  // Reached only by a value outside the enumeration; it also yields null.
  return Json();
}

Json made_json(const KeyChain& chain, const std::int64_t now) {
  // A package with no firmware key cannot be dated, so "made" is null.
  if (chain.firmware_count == 0) return Json();
  Json candidates = Json::array();
  for (const std::uint32_t seed : package_seeds(chain)) {
    candidates.push_back({{"source_date_epoch", seed},
                          {"utc", utc_text(seed)},
                          {"not_later_than_now", seed <= now}});
  }
  // one_run is the inverse of chain.broken.
  return {{"one_run", !chain.broken},
          {"skipped_keys", chain.skipped_keys},
          {"candidates", candidates},
          {"text", made_text(chain, now)}};
}

Json diff_image_json(const DiffImage& image, const std::int64_t now) {
  return {{"image", image.name},
          {"image_size", image.size},
          {"node_count", image.nodes.size()},
          {"problem_count", image.problem_count},
          {"made", made_json(image.chain, now)}};
}

Json diff_node_json(const DiffNode* const node, const std::size_t index) {
  // With no node on that side (added or removed), the side is null.
  if (node == nullptr) return Json();
  return {
      {"index", index},       {"offset", node->offset},     {"payload_size", node->payload_size},
      {"flags", node->flags}, {"checksum", node->checksum}, {"session_key", node->session_key}};
}

Json padding_json(const Padding& padding) {
  // A zero length means no erased bytes, so it gives null rather than an empty object.
  if (padding.length == 0) return Json();
  return {{"offset", padding.offset}, {"length", padding.length}, {"byte", padding.value}};
}

Json content_json(const ContentChange change) {
  // This is three-valued: unknown is null, an unchanged payload is false, and a changed one is
  // true.
  switch (change) {
    case CONTENT_UNKNOWN:
      return Json();
    case CONTENT_SAME:
      return false;
    case CONTENT_CHANGED:
      return true;
  }
  return Json();
}

Json text_lines_json(const TextDiff* const text) {
  if (text == nullptr) return Json();
  return {{"old", text->old_lines}, {"new", text->new_lines}};
}

Json text_diff_json(const TextDiff* const text) {
  // Texts whose diff was not shown, for example past the edit limit, get null even though
  // text_lines may still be set.
  if (text == nullptr || !text->shown) return Json();
  return text->lines;
}

// Each piece of a JSON list on a line of its own, indented under its key.
std::string list_item(const std::string& item, const bool first) {
  // The first item has no leading comma. Items x and y give "\n    x,\n    y".
  return (first ? "\n    " : ",\n    ") + item;
}

std::string list_end(const bool empty) {
  // An empty list closes on its own line as "[]". A non-empty one closes on a new line indented by
  // two spaces.
  return empty ? "]" : "\n  ]";
}

const char* boolean(const bool value) {
  return value ? "true" : "false";
}

void begin_document(const ImageFacts& image, ReportOutput* const output) {
  std::string text = "{\n  \"image_size\": " + std::to_string(image.size) + ",\n";
  // max_size appears only when a maximum was given. Every other key of the opening is always
  // present.
  if (image.has_max_size) text += "  \"max_size\": " + std::to_string(image.max_size) + ",\n";
  // The node list is left open. end_node_list closes it.
  put_report_text(output, text + "  \"nodes\": [");
}

// One node object with every descriptor field, the checksum result and its problems.
void write_node(const NodeReport& report, ReportOutput* const output) {
  const ImageNode& node = *report.node;
  const NodeDescriptor& d = node.descriptor;
  Json name_field = Json::array();
  // Each raw byte is cast through unsigned char so that 0xC3 is written as 195, not -61.
  for (const char byte : d.name) name_field.push_back(static_cast<unsigned char>(byte));
  // A node cut short before its checksum could be compared gets null for payload_sum and
  // checksum_matches rather than a verdict.
  const bool checked = node.checksum_result != CHECKSUM_UNCHECKED;
  Json object = {
      {"index", node.index},
      {"offset", node.offset},
      {"magic", d.magic},
      {"version", d.version},
      {"flags", d.flags},
      {"node_size", d.node_size},
      {"file_size", d.file_size},
      {"header_size", d.header_size},
      {"checksum", d.checksum},
      {"payload_size", d.payload_size},
      {"session_key", d.session_key},
      {"name", shown_text(name_bytes(d.name), Shown::READ_BACK)},
      {"name_field", name_field},
      {"upgrade", (d.flags & NODE_FLAG_UPGRADE) != 0},
      {"payload_sum", checked ? Json(node.payload_sum) : Json()},
      {"checksum_matches", checked ? Json(node.checksum_result == CHECKSUM_MATCHES) : Json()},
      {"session_key_draw", key_draw_json(report.key_draw)},
      {"sha256", report.sha256.empty() ? Json() : Json(report.sha256)},
      {"problems", problems_json(report.problems, &d)}};
  // extracted_as exists only when extracting. It is null for a node that was not put in place.
  if (report.extracting) {
    object["extracted_as"] = report.extracted_as.empty()
                                 ? Json()
                                 : Json(shown_text(report.extracted_as, Shown::READ_BACK));
  }
  // The comma decision depends on the first node having index 0.
  put_report_text(output, list_item(dump(object), node.index == 0));
}

// The end of the list of nodes, the problems of no node, the padding and the image's SHA-256.
void end_node_list(const NodesEnd& end, ReportOutput* const output) {
  // This closes the node list. A document with no nodes gets "[]" here.
  std::string text = list_end(end.node_count == 0) + ",\n  \"image_problems\": [";
  const Json problems = problems_json(end.image_problems, nullptr);
  for (std::size_t i = 0; i < problems.size(); ++i) text += list_item(dump(problems[i]), i == 0);
  // The object is left open with no trailing comma. write_made and the writers after it add their
  // own leading comma.
  put_report_text(output,
                  text + list_end(problems.empty()) +
                      ",\n  \"padding\": " + dump(padding_json(end.padding)) +
                      ",\n  \"sha256\": " + dump(end.sha256.empty() ? Json() : Json(end.sha256)));
}

void write_made(const KeyChain& chain, const std::int64_t now, ReportOutput* const output) {
  put_report_text(output, ",\n  \"made\": " + dump(made_json(chain, now)));
}

Json input_json(const CheckedInput& input) {
  return {{"path", shown_path(input.native_path)},
          {"node", input.matched ? Json(input.node_index) : Json()},
          {"verdict", verdict_name(input.verdict)},
          {"detail", input.verdict == VERDICT_MATCHES ? Json() : Json(input.detail)}};
}

// What "against" ends in: whether the image matches its inputs, and only for a valid match (see
// are_nodes_rebuilt_by_inputs) the seed and the command that rebuild its nodes, given as the
// command that rebuilds the image when it is its nodes alone.
std::string against_verdict(const Against& against, const RunVerdict& verdict) {
  // The seed, shell and arguments are given only when the inputs rebuild the nodes. Otherwise they
  // are null.
  const bool nodes_rebuilt = are_nodes_rebuilt_by_inputs(verdict);
  const Json seed = nodes_rebuilt && against.seeded ? Json(against.seed) : Json();
  const RebuildCommand& rebuild = against.rebuild;
  // An empty line means no shell line can state every argument, so the command is null even for a
  // match.
  const Json line = rebuild.line.empty() ? Json() : Json(rebuild.line);
  const Json shell = nodes_rebuilt ? Json(shell_name(rebuild.shell)) : Json();
  Json arguments;
  if (nodes_rebuilt) {
    // The program name comes first, followed by each argument as a string or a list of units.
    arguments = Json::array({"corvane"});
    for (const NativeString& argument : against.arguments) {
      arguments.push_back(argument_json(argument));
    }
  }
  return ",\n    \"difference_count\": " + std::to_string(against.difference_count) +
         ",\n    \"matches\": " + boolean(matches_inputs(verdict)) +
         ",\n    \"source_date_epoch\": " + dump(seed) +
         ",\n    \"nodes_rebuild_command\": " + dump(nodes_rebuilt ? line : Json()) +
         ",\n    \"rebuild_command\": " + dump(is_rebuilt_by_inputs(verdict) ? line : Json()) +
         ",\n    \"rebuild_shell\": " + dump(shell) +
         ",\n    \"rebuild_arguments\": " + dump(arguments) + "\n  }";
}

// Piece by piece: millions of unmatched nodes are a long list.
void write_against(const Against& against, const RunVerdict& verdict, ReportOutput* const output) {
  put_report_text(output, ",\n  \"against\": {\n    \"inputs\": [");
  for (std::size_t i = 0; i < against.inputs.size(); ++i) {
    put_report_text(output,
                    (i == 0 ? "\n      " : ",\n      ") + dump(input_json(against.inputs[i])));
  }
  put_report_text(output, std::string(against.inputs.empty() ? "]" : "\n    ]") +
                              ",\n    \"unmatched_nodes\": [");
  bool first = true;
  for (const NodeRun& nodes : against.unmatched_nodes) {
    // Runs are inclusive at both ends: a run with first 3 and last 4 writes "3, 4". Each index is
    // written as it is reached, so the whole list is never held in memory.
    for (std::size_t index = nodes.first; index <= nodes.last; ++index) {
      put_report_text(output, (first ? "" : ", ") + std::to_string(index));
      first = false;
    }
  }
  put_report_text(output, "]" + against_verdict(against, verdict));
}

void write_notes(const std::vector<std::string>& notes, ReportOutput* const output) {
  put_report_text(output, ",\n  \"notes\": " + dump(Json(notes)));
}

void end_document(const RunVerdict& verdict, ReportOutput* const output) {
  // "valid" comes from is_valid(verdict) and is not stored in the verdict, so an incomplete image
  // cannot be called valid here.
  std::string text = ",\n  \"node_count\": " + std::to_string(verdict.node_count) +
                     ",\n  \"problem_count\": " + std::to_string(verdict.problem_count) +
                     ",\n  \"complete\": " + boolean(verdict.complete) +
                     ",\n  \"valid\": " + boolean(is_valid(verdict));
  // matches_inputs repeats against.matches and appears only with --against.
  if (verdict.against) {
    text += std::string(",\n  \"matches_inputs\": ") + boolean(matches_inputs(verdict));
  }
  // This closes the top-level object and ends the document with a newline.
  put_report_text(output, text + "\n}\n");
}

// The opening of the --diff document, both images, up to the first difference.
std::string diff_opening(const DiffReport& report) {
  return "{\n  \"old\": " + dump(diff_image_json(*report.old_image, report.now)) +
         ",\n  \"new\": " + dump(diff_image_json(*report.new_image, report.now)) +
         ",\n  \"differences\": [";
}

Json difference_json(const DiffEntry& entry) {
  // A tail entry describes the bytes after the last node. It has no name or node fields, but it
  // carries every key a node difference has, plus from_byte.
  if (entry.kind == DIFF_TAIL) {
    const DiffTail& tail = entry.tail;
    return {{"change", diff_kind_name(entry.kind)},
            {"name", Json()},
            {"old",
             {{"offset", tail.old_offset},
              {"length", tail.old_length},
              {"padding", padding_json(tail.old_padding)}}},
            {"new",
             {{"offset", tail.new_offset},
              {"length", tail.new_length},
              {"padding", padding_json(tail.new_padding)}}},
            {"differs", Json::array()},
            {"payload_from_byte", Json()},
            {"content_changed", Json()},
            {"text_lines", Json()},
            {"text_diff", Json()},
            {"from_byte", tail.first_difference},
            {"text", diff_line(entry)}};
  }
  const bool paired = entry.old_node != nullptr && entry.new_node != nullptr;
  // An added node exists only on the new side and a removed one only on the old, so the name comes
  // from whichever side is present.
  const DiffNode& named = entry.new_node != nullptr ? *entry.new_node : *entry.old_node;
  Json differs = Json::array();
  // Differing fields are listed only for a pair. An added or removed node gets an empty list.
  if (paired) {
    for (const char* const field : field_names(entry.fields)) differs.push_back(field);
  }
  return {{"change", diff_kind_name(entry.kind)},
          {"name", shown_text(name_bytes(named.name), Shown::READ_BACK)},
          {"old", diff_node_json(entry.old_node, entry.old_index)},
          {"new", diff_node_json(entry.new_node, entry.new_index)},
          {"differs", differs},
          {"payload_from_byte",
           paired && entry.fields.payload ? Json(entry.new_node->first_difference) : Json()},
          {"content_changed", content_json(content_change(entry))},
          {"text_lines", text_lines_json(entry.text)},
          {"text_diff", text_diff_json(entry.text)},
          {"text", diff_line(entry)}};
}

void write_difference(const DiffReport& report, const DiffEntry& entry,
                      ReportOutput* const output) {
  // A difference count of 0 is taken to mean this is the first entry, so the opening of the
  // document is written just before it.
  const bool first = report.difference_count == 0;
  put_report_text(
      output, (first ? diff_opening(report) : "") + list_item(dump(difference_json(entry)), first));
}

void end_diff_document(const DiffReport& report, ReportOutput* const output) {
  const std::uint64_t old_size = report.old_image->size;
  const std::uint64_t new_size = report.new_image->size;
  // The subtraction always runs from the larger size to the smaller, so the unsigned values never
  // wrap. Old 6663 and new 6424 give "-239".
  const std::string size_difference = new_size >= old_size
                                          ? std::to_string(new_size - old_size)
                                          : "-" + std::to_string(old_size - new_size);
  const bool none = report.difference_count == 0;
  // With no differences, nothing has written the opening yet, so it is written here, followed by
  // an empty "differences": [] and "same": true.
  put_report_text(output,
                  (none ? diff_opening(report) : "") + list_end(none) +
                      ",\n  \"size_difference\": " + size_difference +
                      ",\n  \"difference_count\": " + std::to_string(report.difference_count) +
                      ",\n  \"same\": " + boolean(none) + "\n}\n");
}

}  // namespace

const ReportForm JSON_REPORT = {begin_document, write_node,  end_node_list, write_made,
                                write_against,  write_notes, end_document};

const DiffForm JSON_DIFF = {write_difference, end_diff_document};
