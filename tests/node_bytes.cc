/*
 * Builds node bytes the way a packer writes them, so that tests can craft images, and reads images
 * back as the inspector reads them. node_bytes encrypts a copy of the payload first, then passes
 * its stored size and checksum to descriptor_bytes, which serialises a descriptor to go in front
 * of it. put_number and piece_of patch or cut such an image at chosen offsets. walk_image gathers
 * what the walker's visitor callbacks hand over, node by node, into one WalkedImage.
 */
#include "node_bytes.h"

#include <algorithm>
#include <iterator>

#include "byte_order.h"
#include "node_descriptor.h"
#include "node_walk.h"
#include "payload.h"
#include "session_keys.h"

std::string descriptor_bytes(const std::string& name, const std::uint32_t size,
                             const std::uint32_t checksum, const std::uint32_t flags,
                             const std::uint32_t key) {
  NodeDescriptor descriptor;
  // The fields set after make_node_descriptor replace what it filled in, so a test can give any
  // flags, key or checksum, even one that does not match the payload.
  make_node_descriptor(&descriptor, name.c_str(), size);
  descriptor.flags = flags;
  descriptor.session_key = key;
  set_node_payload_size(&descriptor, size);
  descriptor.checksum = checksum;
  std::uint8_t header[NODE_DESCRIPTOR_SIZE];
  serialise_node_descriptor(descriptor, header);
  return std::string(std::begin(header), std::end(header));
}

std::string node_bytes(const std::string& name, const std::string& payload,
                       const std::uint32_t flags, const std::uint32_t key) {
  std::string stored = payload;
  auto* const bytes = reinterpret_cast<std::uint8_t*>(stored.data());
  // The checksum is taken over the bytes after crypt_payload, that is, over what is stored, not
  // over the plain payload.
  crypt_payload(bytes, stored.size(), key);
  return descriptor_bytes(name, static_cast<std::uint32_t>(stored.size()),
                          payload_checksum(bytes, stored.size()), flags, key) +
         stored;
}

std::vector<std::uint32_t> keys_drawn(const std::uint32_t seed, const std::size_t count) {
  SessionKeys generator;
  seed_session_keys(&generator, seed);
  std::vector<std::uint32_t> keys;
  while (keys.size() < count) keys.push_back(next_session_key(&generator));
  return keys;
}

void put_number(std::string* const bytes, const std::size_t offset, const std::uint32_t value) {
  put_le32(reinterpret_cast<std::uint8_t*>(&(*bytes)[offset]), value);
}

std::vector<std::uint8_t> piece_of(const std::string& image, const std::uint64_t offset,
                                   const std::size_t length) {
  // Nothing is bounds-checked here: offset plus length must lie within image.
  const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
  return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length));
}

WalkedImage walk_image(const std::string& image, const std::size_t piece) {
  WalkedImage walked{};
  // in_step starts true and can only turn false. Each node's offset is compared with the sum of
  // every earlier descriptor and payload piece, so with two nodes the second must begin at
  // NODE_DESCRIPTOR_SIZE plus the first payload's length.
  walked.in_step = true;
  std::uint64_t position = 0;  // where the walk stands in the image
  NodeVisitor visitor;
  visitor.begins = [&](const ImageNode& node) {
    walked.in_step = walked.in_step && position == node.offset;
    position += NODE_DESCRIPTOR_SIZE;
    // Each node gets an empty string, which the payload callback then extends one piece at a time.
    walked.payloads.emplace_back();
  };
  visitor.payload = [&](const ImageNode&, const std::uint8_t* const bytes, const std::size_t length,
                        std::uint64_t) {
    walked.payloads.back().append(reinterpret_cast<const char*>(bytes), length);
    position += length;
  };
  visitor.ends = [&](const ImageNode& node) {
    walked.nodes.push_back(node);
    walked.problems.insert(walked.problems.end(), node.problems,
                           node.problems + node.problem_count);
  };
  const ImageSource source = memory_image_source(image);
  const WalkResult result = walk_image_nodes(source, visitor, piece);
  walked.has_tail_problem = result.has_tail_problem;
  walked.tail_problem = result.tail_problem;
  // The tail problem is also kept in problems, after every node's problems.
  if (result.has_tail_problem) walked.problems.push_back(result.tail_problem);
  return walked;
}
