// libFuzzer target: any bytes as a package image, through the streaming image reader and
// verifier, and through the inspector as the command runs it (the image read from a file in
// pieces), with its listing, its JSON document, a check against an input, and --diff of the image
// with itself and with an empty one. Beyond what the sanitizers catch (a read outside what the
// reader was handed, a leak, undefined behaviour) and what libFuzzer catches (a hang, a crash, an
// allocation out of proportion), it requires what the tool promises of every input.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diff.h"
#include "extract.h"
#include "image_file.h"
#include "image_reader.h"
#include "inspector.h"
#include "node_name.h"
#include "node_walk.h"

namespace {

void require(const bool condition, const char* const what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// Walks the image as every reader does, handing each payload over in pieces of at most piece
// bytes. Nodes run back to back from offset 0, each descriptor inside the image, each payload
// exactly the bytes between its descriptor and the next node, the bytes after the nodes handed
// over to the end, and there are never more nodes than descriptors fit.
// What a walk found: its nodes, and how many bytes after them no node holds.
struct Walked {
  std::size_t count;
  std::size_t tail_length;
};

Walked check_walk(const std::uint8_t* const data, const std::size_t size, const std::size_t piece) {
  std::size_t count = 0;
  std::size_t position = 0;
  FileNames names;
  NodeVisitor visitor;
  visitor.begins = [&](const ImageNode& node) {
    require(node.offset == position, "the next node begins where the last one ended");
    require(size - position >= NODE_DESCRIPTOR_SIZE, "the descriptor is inside the image");
    require(node.index == count++, "indexes count from 0");
    require(node.problem_count <= RULE_COUNT, "each rule at most once per node");
    require(node.is_whole || node.payload_length == 0, "only a whole node has a payload");
    position += NODE_DESCRIPTOR_SIZE;
    require(node.payload_length <= size - position, "the payload is inside the image");
  };
  visitor.payload = [&](const ImageNode&, const std::uint8_t* const bytes, const std::size_t length,
                        std::uint64_t) {
    require(length >= 1 && length <= piece, "a piece is of 1 to piece bytes");
    require(std::memcmp(bytes, data + position, length) == 0, "a piece is the image's bytes");
    position += length;
  };
  visitor.ends = [&](const ImageNode& node) {
    require(node.is_whole == (node.checksum_result != CHECKSUM_UNCHECKED),
            "a checksum is checked exactly when the payload is all there");
    for (std::size_t i = 1; i < node.problem_count; ++i) {
      require(node.problems[i - 1].rule < node.problems[i].rule, "problems in rule order");
    }
    const std::string name(node.descriptor.name, node_name_length(node.descriptor));
    if (node.problem_count == 0 && check_node_name(name) == STATUS_OK) {
      const std::filesystem::path directory = "out";
      const std::string file = take_file_name(name, &names);
      for (const std::string& part : node_name_parts(file)) {
        require(
            !part.empty() && part != "." && part != ".." && part.find('\\') == std::string::npos,
            "an extracted file name is a path of plain names");
      }
      const std::string below =
          (directory / file).lexically_normal().lexically_relative(directory).generic_string();
      require(!below.empty() && below != "." && below != ".." && below.rfind("../", 0) != 0,
              "an extracted file stays in DIR");
    }
  };
  std::size_t tail_offset = 0;
  visitor.tail = [&](const std::uint8_t* const bytes, const std::size_t length,
                     const std::uint64_t offset) {
    require(offset == position, "the tail follows the nodes");
    if (tail_offset == 0) tail_offset = position;
    require(std::memcmp(bytes, data + position, length) == 0, "the tail is the image's bytes");
    position += length;
  };
  const WalkResult walked =
      walk_image_nodes(memory_image_source(std::string(data, data + size)), visitor, piece);
  require(walked.end == WalkEnd::COMPLETE, "bytes in memory are read to their end");
  require(position == size, "every byte is handed over once");
  require(walked.node_count == count, "every node counted");
  require(count <= size / NODE_DESCRIPTOR_SIZE, "no more nodes than descriptors fit");
  const ImageRule tail_rule = walked.tail_problem.rule;
  require(!walked.has_tail_problem || tail_rule != RULE_TRAILING_BYTES ||
              size - walked.tail_offset < NODE_DESCRIPTOR_SIZE,
          "trailing bytes are too few for a descriptor");
  require(!walked.has_tail_problem || tail_rule != RULE_NOT_A_PACKAGE ||
              (count == 0 && walked.tail_offset == 0),
          "an image that is no package has no node");
  const Padding& padding = walked.padding;
  require(padding.length == 0 || (padding.offset == walked.tail_offset &&
                                  padding.offset + padding.length <= size &&
                                  is_erased_value(padding.value) &&
                                  std::all_of(data + padding.offset,
                                              data + padding.offset + padding.length,
                                              [&](const std::uint8_t b) { return b == padding.value; })),
          "padding is erased bytes right after the nodes");
  require(!walked.has_tail_problem || tail_rule != RULE_AFTER_PADDING ||
              (padding.length > 0 &&
               walked.tail_problem.offset == padding.offset + padding.length &&
               data[padding.offset + padding.length] != padding.value),
          "bytes after padding begin where it ends, with another value");
  return {count, static_cast<std::size_t>(size - walked.tail_offset)};
}

// The moment every check is made at, in seconds since 1970: fixed, so that a finding repeats.
constexpr std::int64_t NOW = 1797088936;

// Calls run(out, errors) with two streams in memory for its output and its errors, and keeps what
// it writes to them. Returns what run returns.
template <typename Run>
int captured(const Run& run, std::string* const output, std::string* const errors) {
  char* out_text = nullptr;
  char* error_text = nullptr;
  std::size_t out_size = 0;
  std::size_t error_size = 0;
  std::FILE* const out = open_memstream(&out_text, &out_size);
  std::FILE* const err = open_memstream(&error_text, &error_size);
  require(out != nullptr && err != nullptr, "memory streams open");
  const int status = run(out, err);
  std::fclose(out);
  std::fclose(err);
  output->assign(out_text, out_size);
  errors->assign(error_text, error_size);
  std::free(out_text);
  std::free(error_text);
  return status;
}

// Runs the inspector as the command would on a file holding the image, keeping what it writes.
// The file lives in memory (memfd), and is opened by its name as IMAGE is.
int run_inspector_on(const std::uint8_t* const data, const std::size_t size,
                     const InspectOptions& options, std::string* const output,
                     std::string* const errors) {
  const int memory = memfd_create("image", MFD_CLOEXEC);
  require(memory >= 0 && write(memory, data, size) == static_cast<ssize_t>(size),
          "the image file is made");
  ImageFile image;
  std::string error;
  require(open_image("/proc/self/fd/" + std::to_string(memory), &image, &error) == INSPECT_OK,
          "the image file opens");
  const int status = captured(
      [&](std::FILE* const out, std::FILE* const err) {
        return inspect_image(image, options, open_measured_input, NOW, out, err);
      },
      output, errors);
  image.source.close();
  close(memory);
  return status;
}

// Runs corvane-inspect [--json] --diff old_path new_path as the command would, keeping what it
// writes.
int run_diff(const std::string& old_path, const std::string& new_path, const bool json,
             std::string* const output, std::string* const errors) {
  InspectOptions options{};
  options.diff = true;
  options.json = json;
  options.image = old_path;
  options.new_image = new_path;
  return captured([&](std::FILE* const out,
                      std::FILE* const err) { return diff_images(options, NOW, out, err); },
                  output, errors);
}

bool is_terminal_safe(const std::string& text) {
  for (const char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* const data, const std::size_t size) {
  // Pieces from one byte to whole payloads, chosen by the input so that every size gets tried.
  const Walked walked = check_walk(data, size, SIZE_MAX);
  const std::size_t count = walked.count;
  const Walked in_pieces = check_walk(data, size, size == 0 ? 1 : 1 + data[size - 1] % 61);
  require(in_pieces.count == count && in_pieces.tail_length == walked.tail_length,
          "pieces of any size give the same walk");

  std::string listing;
  std::string errors;
  const int status = run_inspector_on(data, size, InspectOptions{}, &listing, &errors);
  require(status == INSPECT_OK || status == INSPECT_PROBLEMS, "only 0 or 1 without extraction");
  require((status == INSPECT_OK) == errors.empty(), "problems are named exactly when found");
  require(is_terminal_safe(listing) && is_terminal_safe(errors), "no byte disturbs a terminal");

  // Against an input that does not exist, every node is one that no input accounts for.
  std::string document;
  InspectOptions against{};
  against.json = true;
  against.against = true;
  against.inputs = {"/nonexistent/corvane-fuzz"};
  const int checked = run_inspector_on(data, size, against, &document, &errors);
  require(checked == INSPECT_PROBLEMS, "an input that cannot be packed is a difference");
  require(is_terminal_safe(errors), "no byte of a difference disturbs a terminal");
  const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
  require(!parsed.is_discarded(), "the JSON document is valid JSON");
  require(parsed["node_count"] == count && parsed["nodes"].size() == count, "every node listed");
  require(parsed["valid"] == (status == INSPECT_OK), "JSON and exit status agree");
  require(parsed["complete"] == true, "a file that does not change is read to its end");
  require(parsed["matches_inputs"] == false, "an input that cannot be packed is no match");
  require(parsed["against"]["unmatched_nodes"].size() == count, "every node is unmatched");
  // Each firmware key that breaks the run of keys before it is one more difference.
  std::size_t breaks = 0;
  bool firmware = false;
  for (const nlohmann::json& node : parsed["nodes"]) {
    firmware = firmware || node["upgrade"] == true;
    require(node["session_key_draw"].is_null() == (node["upgrade"] == false),
            "every firmware node's key is followed, and no other's");
    breaks += node["session_key_draw"] == "another_run" || node["session_key_draw"] == "no_seed";
  }
  require(parsed["made"].is_null() != firmware, "a package is dated exactly when it has firmware");
  require(!firmware || parsed["made"]["one_run"] == (breaks == 0),
          "one run drew the keys exactly when no key breaks the run");
  require(parsed["against"]["difference_count"] == count + 1 + breaks, "every difference counted");
  require(parsed["against"]["rebuild_command"].is_null(), "no rebuild of what does not match");

  // Compared with itself the image holds the same nodes with the same bytes; compared with an
  // empty image every node was added.
  const int memory = memfd_create("image", MFD_CLOEXEC);
  const int empty = memfd_create("empty", MFD_CLOEXEC);
  require(memory >= 0 && empty >= 0 && write(memory, data, size) == static_cast<ssize_t>(size),
          "the image files are made");
  const std::string image_path = "/proc/self/fd/" + std::to_string(memory);
  const std::string empty_path = "/proc/self/fd/" + std::to_string(empty);
  std::string same;
  const int compared = run_diff(image_path, image_path, false, &same, &errors);
  require(compared == (status == INSPECT_OK ? INSPECT_OK : INSPECT_PROBLEMS),
          "an image is the same as itself, and fine exactly when it is valid");
  require(same.find("the same nodes with the same bytes") != std::string::npos,
          "an image holds the same nodes with the same bytes as itself");
  require(is_terminal_safe(same) && is_terminal_safe(errors),
          "no byte of a diff disturbs a terminal");
  std::string added;
  run_diff(empty_path, image_path, true, &added, &errors);
  const nlohmann::json diff = nlohmann::json::parse(added, nullptr, false);
  require(!diff.is_discarded(), "the JSON document of a diff is valid JSON");
  const std::size_t tail = walked.tail_length > 0 ? 1 : 0;
  require(diff["difference_count"] == count + tail && diff["new"]["node_count"] == count,
          "every node of an image is added to an empty one, and so are the bytes after them");
  for (std::size_t i = 0; i < count; ++i) {
    require(diff["differences"][i]["change"] == "added", "each node is added to an empty image");
  }
  require(tail == 0 || diff["differences"][count]["change"] == "tail",
          "the bytes after the nodes differ last");

  // Compared with itself but one byte, chosen by the input, the image is never the same, and
  // nothing said of the difference (the lines of a text among it) disturbs a terminal.
  if (size > 0) {
    std::vector<std::uint8_t> other(data, data + size);
    other[(data[0] * 2654435761u) % size] ^= 0x01;
    const int changed = memfd_create("changed", MFD_CLOEXEC);
    require(changed >= 0 && write(changed, other.data(), size) == static_cast<ssize_t>(size),
            "the changed image file is made");
    const std::string changed_path = "/proc/self/fd/" + std::to_string(changed);
    std::string listed;
    const int listed_status = run_diff(image_path, changed_path, false, &listed, &errors);
    require(listed_status == INSPECT_PROBLEMS, "an image with another byte is not the same");
    require(is_terminal_safe(listed) && is_terminal_safe(errors),
            "no line of a changed image's diff disturbs a terminal");
    std::string document_of_change;
    run_diff(image_path, changed_path, true, &document_of_change, &errors);
    const nlohmann::json change = nlohmann::json::parse(document_of_change, nullptr, false);
    require(!change.is_discarded() && change["same"] == false && change["size_difference"] == 0,
            "the JSON document of a changed image is valid, and not the same");
    close(changed);
  }
  close(memory);
  close(empty);
  return 0;
}
