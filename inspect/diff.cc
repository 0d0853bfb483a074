#include "diff.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image_file.h"
#include "inspect_status.h"
#include "json_report.h"
#include "listing.h"
#include "node_walk.h"
#include "payload.h"
#include "report.h"
#include "report_form.h"

namespace {

// One image of the comparison, and what was read of it.
struct DiffSide {
  const ImageSource* source;
  DiffImage image;      // what was read
  std::string failure;  // why it could not be read, once it could not
};

// Reads a piece of one image at any offset, for the second reading.
struct PieceReader {
  const DiffSide* side;
  bool ahead;  // fills its buffer from where it is asked on: for what is read in image order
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
    const std::int64_t got = side.source->read_at(reader->buffer.data(),
                                                  static_cast<std::size_t>(count), offset, failure);
    if (got <= 0) {
      if (got == 0) *failure = ended_early(offset, side.image.size);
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

// Copies the length bytes of the image at offset to bytes. Returns INSPECT_OK, or INSPECT_FAILED
// with failure set.
int read_exactly(PieceReader* const reader, const std::uint64_t offset, std::uint8_t* const bytes,
                 const std::size_t length, std::string* const failure) {
  for (std::size_t done = 0; done < length;) {
    const std::uint8_t* piece = nullptr;
    std::size_t got = 0;
    if (piece_at(reader, offset + done, length - done, &piece, &got, failure) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    std::copy(piece, piece + got, bytes + done);
    done += got;
  }
  return INSPECT_OK;
}

void name_problem(const DiffSide& side, const std::string& text, std::FILE* const errors) {
  std::fprintf(errors, "%s: %s: %s\n", PROGRAM, side.image.name.c_str(), text.c_str());
}

// Walks the image of side once: keeps a record of each node, follows its key, verifies it, and
// names each problem on errors. Returns INSPECT_OK, or INSPECT_FAILED with side->failure set.
int read_nodes(DiffSide* const side, std::FILE* const errors) {
  DiffImage& image = side->image;
  image.size = side->source->size;
  image.chain = start_key_chain();
  NodeVisitor visitor;
  visitor.begins = [&image](const ImageNode& node) {
    follow_key(&image.chain, node.index, node.descriptor);
  };
  // Summed only: the payloads are compared at the second reading.
  visitor.ends = [side, errors, &image](const ImageNode& node) {
    for (std::size_t i = 0; i < node.problem_count; ++i) {
      name_problem(*side, describe_problem(node.problems[i], &node.descriptor).text, errors);
    }
    image.problem_count += node.problem_count;
    image.nodes.push_back(diff_node(node));
  };
  visitor.tail = [&image](const std::uint8_t* const piece, const std::size_t length,
                          std::uint64_t) { image.tail_sum += payload_checksum(piece, length); };
  const WalkResult walked = walk_image_nodes(*side->source, visitor);
  if (walked.end != WalkEnd::COMPLETE) {
    side->failure = walk_failure(walked, image.size);
    return INSPECT_FAILED;
  }
  if (walked.has_trailing_problem) {
    name_problem(*side, describe_problem(walked.trailing_problem, nullptr).text, errors);
    ++image.problem_count;
  }
  image.tail_offset = walked.tail_offset;
  return INSPECT_OK;
}

// The second reading of both images, a piece at a time.
struct Comparison {
  DiffSide* old_side;
  DiffSide* new_side;
  PieceReader old_in_order;  // OLD's nodes of pairs in order, which come in image order
  PieceReader old_moved;     // OLD's nodes of moved pairs, anywhere
  PieceReader new_in_order;
  std::vector<std::uint8_t> old_plain;
  std::vector<std::uint8_t> new_plain;
};

// Marks side as changed since its first reading. Returns INSPECT_FAILED.
int changed(DiffSide* const side) {
  side->failure = CHANGED_WHILE_READ;
  return INSPECT_FAILED;
}

// Reads both descriptors of a pair again: each must be what the first reading recorded, and
// new_node->other_fields says in which fields not recorded they differ. Returns INSPECT_OK, or
// INSPECT_FAILED with the failing side's failure set.
int compare_descriptors(Comparison* const c, PieceReader* const old_reader,
                        const DiffNode& old_node, DiffNode* const new_node) {
  std::uint8_t old_bytes[NODE_DESCRIPTOR_SIZE];
  std::uint8_t new_bytes[NODE_DESCRIPTOR_SIZE];
  if (read_exactly(old_reader, old_node.offset, old_bytes, NODE_DESCRIPTOR_SIZE,
                   &c->old_side->failure) != INSPECT_OK ||
      read_exactly(&c->new_in_order, new_node->offset, new_bytes, NODE_DESCRIPTOR_SIZE,
                   &c->new_side->failure) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  const NodeDescriptor old_descriptor = parse_node_descriptor(old_bytes);
  const NodeDescriptor new_descriptor = parse_node_descriptor(new_bytes);
  if (!is_recorded(old_node, old_descriptor)) return changed(c->old_side);
  if (!is_recorded(*new_node, new_descriptor)) return changed(c->new_side);
  note_other_fields(old_descriptor, new_descriptor, new_node);
  return INSPECT_OK;
}

// The payloads of one pair, read again and compared a piece at a time, each decrypted with its
// own key; new_node->first_difference says where they first differ. Returns INSPECT_OK, or
// INSPECT_FAILED with the failing side's failure set when an image cannot be read or no longer
// holds what it held at the first reading.
int compare_payloads(Comparison* const c, PieceReader* const old_reader, const DiffNode& old_node,
                     DiffNode* const new_node) {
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
  if (old_sum != old_node.payload_sum) return changed(c->old_side);
  if (new_sum != new_node->payload_sum) return changed(c->new_side);
  return INSPECT_OK;
}

// The bytes after the nodes of both images, read again and compared; each must sum to what the
// first reading found. Returns INSPECT_OK, or INSPECT_FAILED with the failing side's failure set.
int compare_tails(Comparison* const c, DiffTail* const tail) {
  const DiffImage& old_image = c->old_side->image;
  const DiffImage& new_image = c->new_side->image;
  *tail = {old_image.tail_offset,
           old_image.size - old_image.tail_offset,
           new_image.tail_offset,
           new_image.size - new_image.tail_offset,
           false,
           0};
  const std::uint64_t common = std::min(tail->old_length, tail->new_length);
  std::uint32_t sums[2] = {0, 0};
  bool found = false;
  for (std::uint64_t at = 0; at < std::max(tail->old_length, tail->new_length);) {
    const std::uint8_t* old_piece = nullptr;
    const std::uint8_t* new_piece = nullptr;
    std::size_t old_length = 0;
    std::size_t new_length = 0;
    const std::uint64_t end = at < common ? common : std::max(tail->old_length, tail->new_length);
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - at, IMAGE_BUFFER_SIZE));
    if (at < tail->old_length &&
        piece_at(&c->old_in_order, tail->old_offset + at, wanted, &old_piece, &old_length,
                 &c->old_side->failure) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    if (at < tail->new_length &&
        piece_at(&c->new_in_order, tail->new_offset + at, at < common ? old_length : wanted,
                 &new_piece, &new_length, &c->new_side->failure) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    std::size_t length = at < tail->old_length ? old_length : new_length;
    if (at < common) {
      length = new_length;
      const auto differing = std::mismatch(old_piece, old_piece + length, new_piece);
      if (!found && differing.first != old_piece + length) {
        found = true;
        tail->first_difference = at + static_cast<std::uint64_t>(differing.first - old_piece);
      }
    }
    if (old_piece != nullptr) sums[0] += payload_checksum(old_piece, length);
    if (new_piece != nullptr) sums[1] += payload_checksum(new_piece, length);
    at += length;
  }
  if (sums[0] != old_image.tail_sum) return changed(c->old_side);
  if (sums[1] != new_image.tail_sum) return changed(c->new_side);
  if (!found && tail->old_length != tail->new_length) {
    found = true;
    tail->first_difference = common;
  }
  tail->differs = found;
  return INSPECT_OK;
}

// Compares the descriptors and payloads of every pair and the bytes after the nodes, and makes
// sure neither image was written meanwhile.
int compare_pairs(DiffSide* const old_side, DiffSide* const new_side, DiffTail* const tail) {
  Comparison c{old_side,
               new_side,
               piece_reader(*old_side, true),
               piece_reader(*old_side, false),
               piece_reader(*new_side, true),
               {},
               {}};
  for (DiffNode& new_node : new_side->image.nodes) {
    if (new_node.partner == NO_PARTNER) continue;
    const DiffNode& old_node = old_side->image.nodes[static_cast<std::size_t>(new_node.partner)];
    PieceReader* const old_reader = new_node.moved ? &c.old_moved : &c.old_in_order;
    if (compare_descriptors(&c, old_reader, old_node, &new_node) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    if (old_node.is_whole && new_node.is_whole &&
        compare_payloads(&c, old_reader, old_node, &new_node) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
  }
  if (compare_tails(&c, tail) != INSPECT_OK) return INSPECT_FAILED;
  // A file that was written meanwhile, even at the same size, may have given the two readings
  // different bytes.
  for (DiffSide* const side : {old_side, new_side}) {
    if (side->source->has_changed()) return changed(side);
  }
  return INSPECT_OK;
}

// Names the side that could not be read on errors.
int failed(const DiffSide* const sides, const std::size_t count, std::FILE* const errors) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sides[i].failure.empty()) continue;
    std::fprintf(errors, "%s: cannot read %s: %s\n", PROGRAM, sides[i].image.name.c_str(),
                 shown_text(sides[i].failure).c_str());
  }
  return INSPECT_FAILED;
}

}  // namespace

int compare_images(const DiffSource& old_source, const DiffSource& new_source, const bool json,
                   const std::int64_t now, std::FILE* const out, std::FILE* const errors) {
  DiffSide sides[2] = {{old_source.source, {}, ""}, {new_source.source, {}, ""}};
  sides[0].image.name = old_source.name;
  sides[1].image.name = new_source.name;
  for (DiffSide& side : sides) {
    if (read_nodes(&side, errors) != INSPECT_OK) return failed(sides, 2, errors);
  }
  DiffImage& old_image = sides[0].image;
  DiffImage& new_image = sides[1].image;
  pair_nodes(&old_image.nodes, &new_image.nodes);
  DiffTail tail{};
  if (compare_pairs(&sides[0], &sides[1], &tail) != INSPECT_OK) return failed(sides, 2, errors);

  const ReportForm& form = json ? JSON_REPORT : LISTING_REPORT;
  ReportOutput output{out, false, ""};
  form.diff_begin(old_image, new_image, now, &output);
  std::size_t count = 0;
  DiffWalk walk{};
  DiffEntry entry;
  while (next_difference(old_image.nodes, new_image.nodes, &walk, &entry)) {
    form.diff_entry(entry, count++ == 0, &output);
  }
  if (tail.differs) form.diff_entry(tail_entry(tail), count++ == 0, &output);
  form.diff_end(old_image, new_image, count, now, &output);
  const bool differs = count > 0 || old_image.problem_count > 0 || new_image.problem_count > 0;
  return end_report(differs ? INSPECT_PROBLEMS : INSPECT_OK, &output, errors);
}

int diff_images(const InspectOptions& options, const std::int64_t now, std::FILE* const out,
                std::FILE* const errors) {
  ImageFile files[2];
  const NativeString* const paths[2] = {&options.image, &options.new_image};
  for (std::size_t i = 0; i < 2; ++i) {
    std::string error;
    if (open_image(*paths[i], &files[i], &error) != INSPECT_OK) {
      std::fprintf(errors, "%s: %s\n", PROGRAM, error.c_str());
      if (i == 1) files[0].source.close();
      return INSPECT_FAILED;
    }
  }
  const int status = compare_images({&files[0].source, image_name(options.image)},
                                    {&files[1].source, image_name(options.new_image)}, options.json,
                                    now, out, errors);
  for (ImageFile& file : files) file.source.close();
  return status;
}
