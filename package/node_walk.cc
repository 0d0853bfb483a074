#include "node_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_order.h"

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

// The bytes where a magic would be (as many as there are, up to its 4) are all one erased value:
// no node begins there.
bool begins_erased(const std::uint8_t* const bytes, const std::size_t length) {
  const std::size_t count = std::min<std::size_t>(length, 4);
  return count > 0 && is_erased_value(bytes[0]) &&
         std::all_of(bytes, bytes + count, [&](const std::uint8_t b) { return b == bytes[0]; });
}

// What the bytes after the nodes hold, as they are handed over.
struct TailScan {
  std::uint64_t length;   // bytes seen
  std::uint64_t run;      // how many of the first are all the first one's value
  bool run_ended;         // a byte of another value was seen
  std::uint8_t first[8];  // the first bytes
  std::size_t first_count;
};

void scan_tail(TailScan* const scan, const std::uint8_t* const piece, const std::size_t length) {
  for (std::size_t i = 0; i < length && scan->first_count < sizeof scan->first; ++i) {
    scan->first[scan->first_count++] = piece[i];
  }
  if (!scan->run_ended && length > 0) {
    const std::uint8_t value = scan->first[0];
    const std::uint8_t* const other =
        std::find_if(piece, piece + length, [value](const std::uint8_t b) { return b != value; });
    scan->run += static_cast<std::uint64_t>(other - piece);
    scan->run_ended = other != piece + length;
  }
  scan->length += length;
}

// Hands the bytes after the nodes to the visitor and scans them: first the held bytes, already
// read, then the rest of the source. Returns false when the source could not be read.
bool read_tail(Reader* const reader, const std::uint8_t* const held, const std::size_t held_length,
               const NodeVisitor& visitor, const std::size_t limit, TailScan* const scan) {
  const std::uint64_t start = reader->position - held_length;
  for (std::size_t done = 0; done < held_length;) {
    const std::size_t length = std::min(limit, held_length - done);
    scan_tail(scan, held + done, length);
    if (visitor.tail) visitor.tail(held + done, length, start + done);
    done += length;
  }
  while (reader->position < reader->source->size) {
    const std::uint8_t* piece = nullptr;
    std::size_t length = 0;
    const std::uint64_t offset = reader->position;
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit, reader->source->size - offset));
    if (!next_piece(reader, most, &piece, &length)) return false;
    scan_tail(scan, piece, length);
    if (visitor.tail) visitor.tail(piece, length, offset);
  }
  return true;
}

// True when bytes, as many as there are, begin as a node's magic does on disk.
bool begins_as_magic(const TailScan& scan) {
  std::uint8_t magic[4];
  put_le32(magic, NODE_MAGIC);
  const std::size_t count = std::min<std::size_t>(scan.first_count, sizeof magic);
  return std::equal(scan.first, scan.first + count, magic);
}

// Says what the bytes after the nodes are: padding, and a problem when they hold one. The image
// reader has set walk's problem of bytes too few for a descriptor; after_whole_nodes tells that
// the tail begins where another node would have.
void judge_tail(const ImageWalk& walk, const TailScan& scan, const bool after_whole_nodes,
                WalkResult* const result) {
  const std::uint64_t offset = result->tail_offset;
  if (scan.length == 0) return;
  if (offset == 0 && !begins_erased(scan.first, scan.first_count) && !begins_as_magic(scan)) {
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < scan.first_count; ++i) first = first << 8 | scan.first[i];
    result->has_tail_problem = true;
    result->tail_problem = {RULE_NOT_A_PACKAGE, 0, 0, scan.first_count, first};
    return;
  }
  if (after_whole_nodes && begins_erased(scan.first, scan.first_count)) {
    result->padding = {offset, scan.run, scan.first[0]};
    if (scan.run < scan.length) {
      result->has_tail_problem = true;
      result->tail_problem = {RULE_AFTER_PADDING, walk.index, offset + scan.run, scan.first[0],
                              scan.length - scan.run};
    }
    return;
  }
  result->has_tail_problem = walk.has_trailing_problem;
  result->tail_problem = walk.trailing_problem;
}

}  // namespace

bool is_erased_value(const std::uint8_t value) {
  return value == 0xFF || value == 0x00;
}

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
  std::uint8_t descriptor[NODE_DESCRIPTOR_SIZE];
  std::size_t held = 0;  // bytes of descriptor that begin the tail instead of a node
  bool after_whole_nodes = true;
  while (next_node_begins(&walk)) {
    if (!read_bytes(&reader, descriptor, sizeof descriptor)) return result;
    // Erased flash, or a file that is no package at all: no node begins here.
    if (begins_erased(descriptor, sizeof descriptor) ||
        (walk.index == 0 && get_le32(descriptor) != NODE_MAGIC)) {
      held = sizeof descriptor;
      break;
    }
    ImageNode node;
    read_node_descriptor(&walk, descriptor, &node);
    ++result.node_count;
    after_whole_nodes = node.is_whole;
    if (visitor.begins) visitor.begins(node);
    const bool read = !node.is_whole || read_payload(&reader, &node, visitor, limit);
    finish_node(&node);
    if (visitor.ends) visitor.ends(node);
    if (!read) return result;
  }
  result.tail_offset = reader.position - held;
  TailScan scan{};
  if (!read_tail(&reader, descriptor, held, visitor, limit, &scan)) return result;
  judge_tail(walk, scan, after_whole_nodes, &result);
  ends_unchanged(reader, &result);
  return result;
}
