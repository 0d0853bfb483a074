#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "byte_order.h"
#include "console_texts.h"
#include "text_output.h"
#include "utf8_text.h"

namespace {

std::string quoted_name(const NodeDescriptor* const descriptor) {
  return "\"" + escaped_name(*descriptor) + "\"";
}

// Bytes as two hexadecimal digits each, apart: "65 64 6f 6e".
std::string byte_list(const std::uint8_t* const bytes, const std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += formatted(i == 0 ? "%02x" : " %02x", bytes[i]);
  return text;
}

// The first count bytes of an image, kept big-endian in value.
std::string byte_list(const std::uint64_t value, const std::size_t count) {
  std::uint8_t bytes[8];
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
  }
  return byte_list(bytes, count);
}

std::string sentence(const std::string& place, const ProblemText& t, const char* consequence) {
  return place + ": " + t.field + ": expected " + t.expected + ", found " + t.found + consequence;
}

}  // namespace

std::size_t problem_count(const ProblemList& problems) {
  return problems.format.size() + problems.inspector.size();
}

std::string shown_path(const NativeString& path) {
  const std::string text = lossless_bytes(path);
  switch (message_text()) {
    case MESSAGE_BYTES:
      return shown_text(text);
    case MESSAGE_UTF8:
      return shown_characters(text);
  }
  return shown_text(text);
}

std::string shown_characters(const std::string& text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t point = 0;
    const std::size_t length = utf8_character(text, at, &point);
    char escape[16] = "";
    if (length == 0 || (point < 0x80 && is_control_character(point))) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
    } else if (is_control_character(point) || is_surrogate(point)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
    } else {
      shown.append(text, at, length);
      at += length;
      continue;
    }
    shown += escape;
    at += length == 0 ? 1 : length;
  }
  return shown;
}

std::string counted(const std::uint64_t count, const char* const thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string hex32(const std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08" PRIx64, value);
  return text;
}

std::string escaped_name(const NodeDescriptor& descriptor) {
  return escape_bytes(descriptor.name, node_name_length(descriptor));
}

ProblemText describe_problem(const ImageProblem& problem, const NodeDescriptor* const descriptor) {
  const std::string expected = std::to_string(problem.expected);
  const std::string found = std::to_string(problem.found);
  const char* consequence = "";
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
           quoted_name(descriptor), ""};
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
      put_le32(magic, NODE_MAGIC);
      t = {"not_a_package", "magic", byte_list(magic, sizeof magic),
           byte_list(problem.found, static_cast<std::size_t>(problem.expected)), ""};
      t.text = "not a corvane package: it begins with " + t.found +
               ", where a package begins with " + t.expected;
      return t;
    }
    case RULE_AFTER_PADDING:
      t = {
          "after_padding", "padding",
          formatted("0x%02x", static_cast<unsigned>(problem.expected)) + " to the end of the image",
          counted(problem.found, "byte") + " from offset " + std::to_string(problem.offset) +
              " on that are not",
          ""};
      t.text = sentence("image", t, "");
      return t;
  }
  t.text = sentence(node_place(problem.node_index, problem.offset), t, consequence);
  return t;
}

ProblemText describe_problem(const InspectProblem& problem,
                             const NodeDescriptor* const descriptor) {
  ProblemText t{"", "", "", "", ""};
  switch (problem.rule) {
    case RULE_UNSAFE_NAME:
      t = {"unsafe_name", "name", "a plain file name or such names joined by \"/\"",
           quoted_name(descriptor), ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    case RULE_NOT_A_FOLDER: {
      const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(problem.expected),
                                                       node_name_length(*descriptor));
      const bool link = problem.found == static_cast<std::uint64_t>(FolderBlock::BY_LINK);
      t = {"not_a_folder", "name",
           "\"" + escape_bytes(descriptor->name, length) + "\" to be a folder",
           link ? "a link" : "a file", ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    }
    case RULE_IMAGE_ITSELF:
      t = {"image_itself", "name", "a file other than the image",
           quoted_name(descriptor) + ", the image itself", ""};
      t.text = sentence(node_place(problem.node_index, problem.offset), t, "; not extracted");
      break;
    case RULE_MAX_SIZE:
      t = {"max_size", "size", "at most " + counted(problem.expected, "byte") + " (--max-size)",
           counted(problem.found, "byte") + ", " +
               counted(problem.found - problem.expected, "byte") + " over",
           ""};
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
