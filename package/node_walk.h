// The one walk over the nodes of a package image, for every reader of one: the listing and its
// verification, the extraction, the check against the inputs, the comparison of two images, the
// fuzzer and the tests. The image is read once, in order, through its source, a buffer at a
// time, so that memory stays that of one buffer whatever the image's size and a walk of millions
// of tiny nodes costs few reads. Each descriptor is checked by the image reader, each payload is
// handed over piece by piece and summed, and so are the bytes after the last node that no node
// holds; the walk then makes sure that the source ends where it was measured and did not change
// while it was read, so that a walk that completes has read one image, whole, as it stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "image_reader.h"
#include "image_source.h"

// Bytes read from the source at a time, at the most.
constexpr std::size_t IMAGE_BUFFER_SIZE = std::size_t{1} << 20;

// What a reader does with the image as the walk meets it. Any member may be left empty.
struct NodeVisitor {
  // The node's descriptor was read and checked; its payload follows when the node is whole.
  std::function<void(const ImageNode& node)> begins;
  // The next piece of the node's payload, as stored, offset counted from the payload's start.
  std::function<void(const ImageNode& node, const std::uint8_t* piece, std::size_t length,
                     std::uint64_t offset)>
      payload;
  // The node was read: whole, with finish_node done, or as far as the source could be read (its
  // checksum then stays unchecked).
  std::function<void(const ImageNode& node)> ends;
  // The next piece of the bytes after the nodes, which no node holds, offset counted from the
  // image's start.
  std::function<void(const std::uint8_t* piece, std::size_t length, std::uint64_t offset)> tail;
};

// How a walk ended.
enum class WalkEnd {
  COMPLETE,     // every byte read once; the source ended where measured and did not change
  UNREADABLE,   // reading failed
  ENDED_EARLY,  // the source ended before the size measured: it shrank
  GREW,         // the source yields more than the size measured
  CHANGED,      // the source was written while it was read
};

struct WalkResult {
  WalkEnd end;
  std::string reason;         // with UNREADABLE: the system's words
  std::uint64_t read;         // with ENDED_EARLY: the bytes the source yielded
  std::size_t node_count;     // nodes whose descriptor was read
  bool has_trailing_problem;  // the nodes end in bytes too few for a descriptor
  ImageProblem trailing_problem;
  std::uint64_t tail_offset;  // the first byte after the nodes; the image's size when none
};

// Walks the image of source, handing payloads and the tail to visitor in pieces of at most
// piece_limit bytes (at least 1).
WalkResult walk_image_nodes(const ImageSource& source, const NodeVisitor& visitor,
                            std::size_t piece_limit = IMAGE_BUFFER_SIZE);
