// The image file read from start to end in large pieces, so that memory stays that of one
// buffer whatever the image's size, and a walk of millions of tiny nodes costs few reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_reader.h"
#include "inspect_status.h"
#include "platform.h"

// Bytes read from the file at a time, at the most.
constexpr std::size_t IMAGE_BUFFER_SIZE = std::size_t{1} << 20;

struct ImageStream {
  InputFile file;                    // open, and owned by whoever opened it
  std::uint64_t size;                // the file's size measured when it was opened
  std::vector<std::uint8_t> buffer;  // up to IMAGE_BUFFER_SIZE bytes
  std::size_t next;                  // the first byte of buffer not handed out yet
  std::size_t end;                   // the end of what buffer holds
  std::uint64_t position;            // bytes of the file handed out
  std::string failure;               // why the file could not be read on, once it could not
};

// Starts reading file from its current position, which must be its start.
void start_image_stream(const InputFile& file, ImageStream* stream);

// Copies the next length bytes to bytes. Returns INSPECT_OK, or INSPECT_FAILED when reading
// fails or the file ends before them (failure then says why).
int read_image_bytes(ImageStream* stream, std::uint8_t* bytes, std::size_t length);

// Hands out the next bytes in place, between 1 and most of them (most at least 1): sets piece
// and length and returns INSPECT_OK, or returns INSPECT_FAILED when reading fails or the file
// has ended (failure then says why). The piece stays valid until the next call.
int next_image_piece(ImageStream* stream, std::size_t most, const std::uint8_t** piece,
                     std::size_t* length);

// True when the file ends where the stream stands: a file that still yields bytes, or fails to
// say, has changed since it was measured (failure then says why).
bool image_ends_here(ImageStream* stream);

// Reads the payload of node, which is whole and begins where the stream stands, a piece at a
// time: adds each piece to the node's checksum and hands it to use(piece, length, offset), offset
// counted from the payload's start. Returns INSPECT_OK, or INSPECT_FAILED when reading fails or
// the file ends before the payload does (the stream's failure then says why).
template <typename Use>
int read_node_payload(ImageStream* const stream, ImageNode* const node, const Use& use) {
  for (std::uint64_t offset = 0; offset < node->payload_length;) {
    const std::uint8_t* piece = nullptr;
    std::size_t length = 0;
    if (next_image_piece(stream, static_cast<std::size_t>(node->payload_length - offset), &piece,
                         &length) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    add_node_payload(node, piece, length);
    use(piece, length, offset);
    offset += length;
  }
  return INSPECT_OK;
}
