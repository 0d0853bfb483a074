#include "node_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The source read in order, a buffer at a time.
struct Reader {
  const ImageSource* source;
  std::vector<std::uint8_t> buffer;
  std::size_t next;        // the first byte of buffer not handed out yet
  std::size_t end;         // the end of what buffer holds
  std::uint64_t position;  // bytes of the image handed out
  WalkResult* result;      // where a failure is said
};

// Sets piece and length to the next bytes, between 1 and most of them. Returns false, with the
// walk's end set, when the source cannot be read or has ended: the walk never asks for a byte
// past the size measured.
bool next_piece(Reader* const reader, const std::size_t most, const std::uint8_t** const piece,
                std::size_t* const length) {
  if (reader->next == reader->end) {
    const std::uint64_t left = reader->source->size - reader->position;
    const auto asked =
        static_cast<std::size_t>(std::min<std::uint64_t>(reader->buffer.size(), left));
    const std::int64_t got = reader->source->read_at(reader->buffer.data(), asked, reader->position,
                                                     &reader->result->reason);
    if (got <= 0) {
      reader->result->end = got < 0 ? WalkEnd::UNREADABLE : WalkEnd::ENDED_EARLY;
      reader->result->read = reader->position;
      return false;
    }
    reader->next = 0;
    reader->end = static_cast<std::size_t>(got);
  }
  *piece = reader->buffer.data() + reader->next;
  *length = std::min(most, reader->end - reader->next);
  reader->next += *length;
  reader->position += *length;
  return true;
}

bool read_bytes(Reader* const reader, std::uint8_t* const bytes, const std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const std::uint8_t* piece = nullptr;
    std::size_t got = 0;
    if (!next_piece(reader, length - done, &piece, &got)) return false;
    std::memcpy(bytes + done, piece, got);
    done += got;
  }
  return true;
}

// Reads the node's payload, summing it and handing it to the visitor. Returns false when the
// source could not be read to its end.
bool read_payload(Reader* const reader, ImageNode* const node, const NodeVisitor& visitor,
                  const std::size_t piece_limit) {
  for (std::uint64_t offset = 0; offset < node->payload_length;) {
    const std::uint8_t* piece = nullptr;
    std::size_t length = 0;
    const auto most = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece_limit, node->payload_length - offset));
    if (!next_piece(reader, most, &piece, &length)) return false;
    add_node_payload(node, piece, length);
    if (visitor.payload) visitor.payload(*node, piece, length, offset);
    offset += length;
  }
  return true;
}

// True when the source ends where it was measured and did not change while it was read.
bool ends_unchanged(const Reader& reader, WalkResult* const result) {
  std::uint8_t beyond = 0;
  const std::int64_t got = reader.source->read_at(&beyond, 1, reader.source->size, &result->reason);
  if (got != 0) {
    result->end = got < 0 ? WalkEnd::UNREADABLE : WalkEnd::GREW;
    return false;
  }
  if (reader.source->has_changed()) {
    result->end = WalkEnd::CHANGED;
    return false;
  }
  return true;
}

}  // namespace

WalkResult walk_image_nodes(const ImageSource& source, const NodeVisitor& visitor,
                            const std::size_t piece_limit) {
  WalkResult result{};
  result.end = WalkEnd::COMPLETE;
  // A small image needs no larger buffer than itself.
  Reader reader{&source,
                std::vector<std::uint8_t>(static_cast<std::size_t>(std::max<std::uint64_t>(
                    1, std::min<std::uint64_t>(IMAGE_BUFFER_SIZE, source.size)))),
                0,
                0,
                0,
                &result};
  const std::size_t limit = std::max<std::size_t>(piece_limit, 1);
  ImageWalk walk = start_image_walk(source.size);
  while (next_node_begins(&walk)) {
    std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
    if (!read_bytes(&reader, descriptor, sizeof descriptor)) return result;
    ImageNode node;
    read_node_descriptor(&walk, descriptor, &node);
    ++result.node_count;
    if (visitor.begins) visitor.begins(node);
    const bool read = !node.is_whole || read_payload(&reader, &node, visitor, limit);
    finish_node(&node);
    if (visitor.ends) visitor.ends(node);
    if (!read) return result;
  }
  result.has_trailing_problem = walk.has_trailing_problem;
  result.trailing_problem = walk.trailing_problem;
  result.tail_offset = reader.position;
  while (reader.position < source.size) {
    const std::uint8_t* piece = nullptr;
    std::size_t length = 0;
    const std::uint64_t offset = reader.position;
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit, source.size - offset));
    if (!next_piece(&reader, most, &piece, &length)) return result;
    if (visitor.tail) visitor.tail(piece, length, offset);
  }
  ends_unchanged(reader, &result);
  return result;
}
