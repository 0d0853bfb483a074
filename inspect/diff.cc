#include "diff.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image_file.h"
#include "image_stream.h"
#include "inspect_status.h"
#include "json_report.h"
#include "listing.h"
#include "payload.h"
#include "report.h"
#include "report_form.h"

namespace {

constexpr char CHANGED_WHILE_READ[] = "it changed while it was read";

// One image of the comparison: its file, and what was read of it.
struct DiffSide {
  NativeString path;    // as given; "-" for standard input
  bool open;            // file is open
  InputFile file;       // the image, or the copy of standard input
  std::int64_t origin;  // where the image begins in file
  DiffImage image;      // what was read
  std::string failure;  // why it could not be read, once it could not
};

// Reads a piece of one image at any offset, for the second reading of the payloads.
struct PieceReader {
  const DiffSide* side;
  bool ahead;  // fills its buffer from where it is asked on: for payloads read in image order
  std::vector<std::uint8_t> buffer;
  std::uint64_t start;  // the image offset of buffer's first byte
  std::size_t length;   // the bytes buffer holds
};

PieceReader piece_reader(const DiffSide& side, const bool ahead) {
  const auto size = static_cast<std::size_t>(
      std::min<std::uint64_t>(IMAGE_BUFFER_SIZE, std::max<std::uint64_t>(side.image.size, 1)));
  return {&side, ahead, std::vector<std::uint8_t>(size), 0, 0};
}

// Sets piece and length to between 1 and wanted bytes of the image at offset, which is inside
// it. Returns INSPECT_OK, or INSPECT_FAILED with failure set.
int piece_at(PieceReader* const reader, const std::uint64_t offset, const std::size_t wanted,
             const std::uint8_t** const piece, std::size_t* const length,
             std::string* const failure) {
  if (offset < reader->start || offset >= reader->start + reader->length) {
    const DiffSide& side = *reader->side;
    const std::uint64_t left = side.image.size - offset;
    const std::uint64_t count = std::min<std::uint64_t>(
        reader->buffer.size(), reader->ahead ? left : std::min<std::uint64_t>(wanted, left));
    const std::int64_t got =
        read_input_at(side.file, reader->buffer.data(), static_cast<std::size_t>(count),
                      side.origin + static_cast<std::int64_t>(offset));
    if (got <= 0) {
      *failure = got < 0 ? system_reason() : ended_early(offset, side.image.size);
      return INSPECT_FAILED;
    }
    reader->start = offset;
    reader->length = static_cast<std::size_t>(got);
  }
  const auto at = static_cast<std::size_t>(offset - reader->start);
  *piece = reader->buffer.data() + at;
  *length = std::min(wanted, reader->length - at);
  return INSPECT_OK;
}

// Opens the image of side. Returns INSPECT_OK, or INSPECT_FAILED with a message on errors.
int open_side(DiffSide* const side, std::FILE* const errors) {
  std::string error;
  if (open_image(side->path, &side->file, &error) != INSPECT_OK ||
      input_position(side->file, &side->origin) != PLATFORM_OK) {
    if (error.empty()) {
      error = "cannot read " + side->image.name + ": " + shown_text(system_reason());
      close_input(side->file);
    }
    print_message(errors, error);
    return INSPECT_FAILED;
  }
  side->open = true;
  return INSPECT_OK;
}

void name_problem(const DiffSide& side, const std::string& text, std::FILE* const errors) {
  print_message(errors, side.image.name + ": " + text);
}

// Reads the image of side once, in order: keeps a record of each node, follows its key,
// verifies it, and names each problem on errors. Returns INSPECT_OK, or INSPECT_FAILED with
// side->failure set.
int read_nodes(DiffSide* const side, std::FILE* const errors) {
  ImageStream stream;
  start_image_stream(side->file, &stream);
  DiffImage& image = side->image;
  image.size = stream.size;
  image.chain = start_key_chain();
  ImageWalk walk = start_image_walk(stream.size);
  while (next_node_begins(&walk)) {
    std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
    if (read_image_bytes(&stream, descriptor, sizeof descriptor) != INSPECT_OK) {
      side->failure = stream.failure;
      return INSPECT_FAILED;
    }
    ImageNode node;
    read_node_descriptor(&walk, descriptor, &node);
    follow_key(&image.chain, node.index, node.descriptor);
    // Summed only: the payloads are compared at the second reading.
    const auto sum_only = [](const std::uint8_t*, std::size_t, std::uint64_t) {};
    if (node.is_whole && read_node_payload(&stream, &node, sum_only) != INSPECT_OK) {
      side->failure = stream.failure;
      return INSPECT_FAILED;
    }
    finish_node(&node);
    for (std::size_t i = 0; i < node.problem_count; ++i) {
      name_problem(*side, describe_problem(node.problems[i], &node.descriptor).text, errors);
    }
    image.problem_count += node.problem_count;
    image.nodes.push_back(diff_node(node));
  }
  if (walk.has_trailing_problem) {
    name_problem(*side, describe_problem(walk.trailing_problem, nullptr).text, errors);
    ++image.problem_count;
  }
  // Read to its measured end, the image must end there: one that grew was not read whole.
  if (stream.position == stream.size && !image_ends_here(&stream)) {
    side->failure = stream.failure;
    return INSPECT_FAILED;
  }
  return INSPECT_OK;
}

// The payloads of one pair, read again and compared a piece at a time, each decrypted with its
// own key; new_node->first_difference says where they first differ. Returns INSPECT_OK, or
// INSPECT_FAILED with the failing side's failure set when an image cannot be read or no longer
// holds what it held at the first reading.
struct Comparison {
  DiffSide* old_side;
  DiffSide* new_side;
  PieceReader old_in_order;  // OLD's payloads of pairs in order, which come in image order
  PieceReader old_moved;     // OLD's payloads of moved pairs, anywhere
  PieceReader new_in_order;
  std::vector<std::uint8_t> old_plain;
  std::vector<std::uint8_t> new_plain;
};

int compare_payloads(Comparison* const c, const DiffNode& old_node, DiffNode* const new_node) {
  PieceReader* const old_reader = new_node->moved ? &c->old_moved : &c->old_in_order;
  const std::uint64_t common = std::min(old_node.payload_length, new_node->payload_length);
  const bool same_key = old_node.session_key == new_node->session_key;
  std::uint32_t old_sum = 0;
  std::uint32_t new_sum = 0;
  for (std::uint64_t at = 0; at < common;) {
    const std::uint8_t* new_piece = nullptr;
    const std::uint8_t* old_piece = nullptr;
    std::size_t new_length = 0;
    std::size_t length = 0;
    if (piece_at(&c->new_in_order, new_node->offset + NODE_DESCRIPTOR_SIZE + at,
                 static_cast<std::size_t>(std::min<std::uint64_t>(common - at, IMAGE_BUFFER_SIZE)),
                 &new_piece, &new_length, &c->new_side->failure) != INSPECT_OK ||
        piece_at(old_reader, old_node.offset + NODE_DESCRIPTOR_SIZE + at, new_length, &old_piece,
                 &length, &c->old_side->failure) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    const std::uint8_t* old_bytes = old_piece;
    const std::uint8_t* new_bytes = new_piece;
    // Under one key the stored bytes differ where the plain bytes do.
    if (!same_key) {
      c->old_plain.assign(old_piece, old_piece + length);
      c->new_plain.assign(new_piece, new_piece + length);
      crypt_payload(c->old_plain.data(), length, session_key_at(old_node.session_key, at));
      crypt_payload(c->new_plain.data(), length, session_key_at(new_node->session_key, at));
      old_bytes = c->old_plain.data();
      new_bytes = c->new_plain.data();
    }
    const auto differing = std::mismatch(old_bytes, old_bytes + length, new_bytes);
    if (differing.first != old_bytes + length) {
      new_node->first_difference =
          static_cast<std::uint32_t>(at + static_cast<std::uint64_t>(differing.first - old_bytes));
      return INSPECT_OK;
    }
    old_sum += payload_checksum(old_piece, length);
    new_sum += payload_checksum(new_piece, length);
    at += length;
  }
  if (old_node.payload_length != new_node->payload_length) {
    new_node->first_difference = static_cast<std::uint32_t>(common);
    return INSPECT_OK;
  }
  // Both were read whole again, and the same: they must be what the first reading summed.
  DiffSide* const changed = old_sum != old_node.payload_sum    ? c->old_side
                            : new_sum != new_node->payload_sum ? c->new_side
                                                               : nullptr;
  if (changed == nullptr) return INSPECT_OK;
  changed->failure = CHANGED_WHILE_READ;
  return INSPECT_FAILED;
}

// Compares the payloads of every pair whose nodes are whole in both images.
int compare_pairs(DiffSide* const old_side, DiffSide* const new_side) {
  Comparison c{old_side,
               new_side,
               piece_reader(*old_side, true),
               piece_reader(*old_side, false),
               piece_reader(*new_side, true),
               {},
               {}};
  std::vector<DiffNode>& new_nodes = new_side->image.nodes;
  for (DiffNode& new_node : new_nodes) {
    if (new_node.partner == NO_PARTNER) continue;
    const DiffNode& old_node = old_side->image.nodes[static_cast<std::size_t>(new_node.partner)];
    if (!old_node.is_whole || !new_node.is_whole) continue;
    if (compare_payloads(&c, old_node, &new_node) != INSPECT_OK) return INSPECT_FAILED;
  }
  // A file named on the command line that was written meanwhile, even at the same size, may
  // have given the two readings different bytes.
  for (DiffSide* const side : {old_side, new_side}) {
    if (!is_standard_input(side->path) && input_has_changed(side->file)) {
      side->failure = CHANGED_WHILE_READ;
      return INSPECT_FAILED;
    }
  }
  return INSPECT_OK;
}

void close_sides(DiffSide* const sides, const std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sides[i].open) close_input(sides[i].file);
    sides[i].open = false;
  }
}

// Names the side that could not be read on errors.
int failed(DiffSide* const sides, const std::size_t count, std::FILE* const errors) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sides[i].failure.empty()) continue;
    print_message(errors,
                  "cannot read " + sides[i].image.name + ": " + shown_text(sides[i].failure));
  }
  close_sides(sides, count);
  return INSPECT_FAILED;
}

}  // namespace

int diff_images(const InspectOptions& options, const std::int64_t now, std::FILE* const out,
                std::FILE* const errors) {
  DiffSide sides[2] = {};
  sides[0].path = options.image;
  sides[1].path = options.new_image;
  for (DiffSide& side : sides) side.image.name = image_name(side.path);
  for (DiffSide& side : sides) {
    if (open_side(&side, errors) != INSPECT_OK) {
      close_sides(sides, 2);
      return INSPECT_FAILED;
    }
  }
  for (DiffSide& side : sides) {
    if (read_nodes(&side, errors) != INSPECT_OK) return failed(sides, 2, errors);
  }
  DiffImage& old_image = sides[0].image;
  DiffImage& new_image = sides[1].image;
  pair_nodes(&old_image.nodes, &new_image.nodes);
  if (compare_pairs(&sides[0], &sides[1]) != INSPECT_OK) return failed(sides, 2, errors);
  close_sides(sides, 2);

  const ReportForm& form = options.json ? JSON_REPORT : LISTING_REPORT;
  ReportOutput output{out, false, ""};
  form.diff_begin(old_image, new_image, now, &output);
  std::size_t count = 0;
  DiffWalk walk{};
  DiffEntry entry;
  while (next_difference(old_image.nodes, new_image.nodes, &walk, &entry)) {
    form.diff_entry(entry, count++ == 0, &output);
  }
  form.diff_end(old_image, new_image, count, now, &output);
  const bool differs = count > 0 || old_image.problem_count > 0 || new_image.problem_count > 0;
  return end_report(differs ? INSPECT_PROBLEMS : INSPECT_OK, &output, errors);
}
