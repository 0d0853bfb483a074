/*
 * Turns the problems found in an image into words, each as a ProblemText that names the rule, the
 * field checked, what was expected and what was found, plus one assembled sentence.
 * describe_problem has one overload for the format's rules and one for the inspector's; both place
 * most sentences with node_place, while problems of the whole image use "image" or a wording of
 * their own. walk_failure maps each way a walk over the image can stop short to a reason, using
 * ended_early, grew and CHANGED_WHILE_READ, and gives an empty string when the walk completed.
 */
#include "report.h"

#include <cstdio>

#include "byte_order.h"
#include "console_texts.h"
#include "inspect_text.h"

namespace {

// Bytes as two hexadecimal digits each, apart: "65 64 6f 6e".
std::string byte_list(const std::uint8_t* const bytes, const std::size_t count) {
  std::string text;
  // Only the first byte goes without a leading space, so three bytes 0x01 0x02 0x03 give "01 02
  // 03" with no trailing space.
  for (std::size_t i = 0; i < count; ++i) text += formatted(i == 0 ? "%02x" : " %02x", bytes[i]);
  return text;
}

// The first count bytes of an image, kept big-endian in value.
std::string byte_list(const std::uint64_t value, const std::size_t count) {
  // Eight bytes hold a whole 64-bit value, so count must be at most 8.
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < count; ++i) {
    // The most significant of the count bytes comes first: value 0x0102 with count 2 gives bytes
    // 01 then 02, shown as "01 02".
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
  }
  return byte_list(bytes, count);
}

std::string sentence(const std::string& place, const ProblemText& t, const char* consequence) {
  // consequence is appended directly after the found value, so it carries its own leading "; " or
  // space, or is empty.
  return place + ": " + t.field + ": expected " + t.expected + ", found " + t.found + consequence;
}

}  // namespace

std::size_t problem_count(const ProblemList& problems) {
  return problems.format.size() + problems.inspector.size();
}

ProblemText describe_problem(const ImageProblem& problem, const NodeDescriptor* const descriptor) {
  // Decimal forms of both numbers, used by the cases that show plain counts; the cases that need
  // hexadecimal call hex32 instead.
  const std::string expected = std::to_string(problem.expected);
  const std::string found = std::to_string(problem.found);
  const char* consequence = "";
  // Every case overwrites t; its text stays empty until a sentence is built from the other fields.
  ProblemText t{"", "", "", "", ""};
  switch (problem.rule) {
    case RULE_MAGIC:
      t = {"magic", "magic", hex32(problem.expected), hex32(problem.found), ""};
      break;
    case RULE_VERSION:
      t = {"version", "version", expected, found, ""};
      break;
    case RULE_FLAGS:
      t = {"flags", "flags", hex32(0) + " or " + hex32(NODE_FLAG_UPGRADE), hex32(problem.found),
           ""};
      break;
    case RULE_NODE_TOO_SHORT:
      t = {"node_too_short", "node_size", "at least " + expected, found, ""};
      // A node that is too short or runs past the end leaves no size from which to step to the
      // next node, so the sentence says so.
      consequence = "; no node after it can be found";
      break;
    case RULE_NODE_PAST_END:
      t = {"node_past_end", "node_size", "at most " + expected + " (the bytes left in the image)",
           found, ""};
      consequence = "; no node after it can be found";
      break;
    case RULE_NODE_SIZE:
      t = {"node_size", "node_size", expected + " (file_size + 52)", found, ""};
      break;
    case RULE_HEADER_SIZE:
      t = {"header_size", "header_size", expected, found, ""};
      break;
    case RULE_CHECKSUM:
      t = {"checksum", "checksum", hex32(problem.expected), hex32(problem.found), ""};
      consequence = " (the sum of the stored payload)";
      break;
    case RULE_PAYLOAD_SIZE:
      t = {"payload_size", "payload_size", expected + " (file_size)", found, ""};
      break;
    case RULE_SESSION_KEY:
      t = {"session_key", "session_key", hex32(0) + " without the upgrade flag",
           hex32(problem.found), ""};
      break;
    case RULE_NAME_UNTERMINATED:
      t = {"name_unterminated", "name", "a NUL within its 16 bytes", "none", ""};
      break;
    case RULE_NAME_EMPTY:
      t = {"name_empty", "name", "at least one character", "an empty name", ""};
      break;
    case RULE_UPGRADE_NAME:
      t = {"upgrade_name", "name",
           std::string("\"") + FIRMWARE_NODE_NAME + "\" for the upgrade node",
           quoted_name(name_bytes(descriptor->name)), ""};
      break;
    case RULE_FIRMWARE_TOO_BIG:
      t = {"firmware_too_big", "payload_size", "at most " + expected + " for the upgrade node",
           found, ""};
      break;
    case RULE_TRAILING_BYTES:
      t = {"trailing_bytes", "descriptor", std::to_string(NODE_DESCRIPTOR_SIZE) + " bytes",
           counted(problem.found, "byte") + " at the end of the image", ""};
      break;
    case RULE_NOT_A_PACKAGE: {
      // One line for a file that is no package, instead of one per field of a descriptor that
      // is none.
      std::uint8_t magic[4];
      // NODE_MAGIC is written in little-endian order, so the expected bytes are listed in the
      // order a package holds them in the file, comparable with the found bytes.
      put_le32(magic, NODE_MAGIC);
      t = {"not_a_package", "magic", byte_list(magic, sizeof magic),
           byte_list(problem.found, static_cast<std::size_t>(problem.expected)), ""};
      t.text = "not a corvane package: it begins with " + t.found +
               ", where a package begins with " + t.expected;
      // Returns early because this text has its own wording, not the "PLACE: FIELD: expected"
      // sentence.
      return t;
    }
    case RULE_AFTER_PADDING:
      t = {
          "after_padding", "padding",
          formatted("0x%02x", static_cast<unsigned>(problem.expected)) + " to the end of the image",
          counted(problem.found, "byte") + " from offset " + std::to_string(problem.offset) +
              " on that are not",
          ""};
      // Padding belongs to no node, so the sentence is placed at "image" and the offset goes into
      // the found text instead.
      t.text = sentence("image", t, "");
      return t;
  }
  // The shared path for every case that breaks: the node's place, then field, expected, found and
  // any consequence chosen above.
  t.text = sentence(node_place(problem.node_index, problem.offset), t, consequence);
  return t;
}

ProblemText describe_problem(const InspectProblem& problem,
                             const NodeDescriptor* const descriptor) {
  // Unlike the format's overload, each case here builds its own text, since the consequence and
  // the place differ by rule.
  ProblemText t{"", "", "", "", ""};
  switch (problem.rule) {
    case RULE_UNSAFE_NAME:
      t = {"unsafe_name", "name", "a plain file name or such names joined by \"/\"",
           quoted_name(name_bytes(descriptor->name)), ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    case RULE_NOT_A_FOLDER: {
      const std::string folder =
          name_bytes(descriptor->name).substr(0, static_cast<std::size_t>(problem.expected));
      const bool link = problem.found == static_cast<std::uint64_t>(FolderBlock::BY_LINK);
      t = {"not_a_folder", "name", quoted_name(folder) + " to be a folder",
           link ? "a link" : "a file", ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    }
    case RULE_IMAGE_ITSELF:
      t = {"image_itself", "name", "a file other than the image",
           quoted_name(name_bytes(descriptor->name)) + ", the image itself", ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    case RULE_MAX_SIZE:
      t = {"max_size", "size", "at most " + counted(problem.expected, "byte") + " (--max-size)",
           counted(problem.found, "byte") + ", " +
               counted(problem.found - problem.expected, "byte") + " over",
           ""};
      // The size limit applies to the whole image, so node_index is not used and the place is
      // "image".
      t.text = sentence("image", t, "");
      break;
  }
  return t;
}

std::string node_place(const std::size_t index, const std::uint64_t offset) {
  return "node " + std::to_string(index) + " at offset " + std::to_string(offset);
}

std::string ended_early(const std::uint64_t read, const std::uint64_t measured) {
  return "it ended after " + std::to_string(read) + " of its " + counted(measured, "byte");
}

std::string grew(const std::uint64_t measured) {
  return "it grew beyond its " + counted(measured, "byte");
}

std::string walk_failure(const WalkResult& walked, const std::uint64_t size) {
  switch (walked.end) {
    case WalkEnd::COMPLETE:
      // An empty string means the walk completed; every other end yields a non-empty reason.
      return "";
    case WalkEnd::UNREADABLE:
      return walked.reason;
    case WalkEnd::ENDED_EARLY:
      return ended_early(walked.read, size);
    case WalkEnd::GREW:
      return grew(size);
    case WalkEnd::CHANGED:
      return CHANGED_WHILE_READ;
  }
  return "";
}
