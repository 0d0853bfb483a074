// Two package images compared node by node: the record kept of each node until both images are
// known, how nodes are paired and which pairs count as moved, and what each difference says.
//
// Nodes are paired by name occurrence: the k-th node of a name in OLD with the k-th node of that
// name in NEW. Nodes left without a pair were removed (OLD) or added (NEW). Among the pairs, the
// fewest are called moved: those outside a longest run of pairs whose order is the same in both
// images. A pair differs in any of the 52 bytes of its descriptors and in its payload bytes, the
// payloads compared decrypted, each under its own key, so that firmware encrypted under a new key
// alone differs in its key (and checksum), not in its bytes: its content, what the device gets, is
// the same. Two images are the same only when they hold the same bytes: a pair that differs in
// nothing, and the same bytes after the nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_reader.h"
#include "key_chain.h"
#include "node_walk.h"
#include "text_diff.h"

// No pair, in DiffNode::partner.
constexpr std::uint64_t NO_PARTNER = UINT64_MAX;
// The payloads of a pair are the same, in DiffNode::first_difference: no payload is that long.
constexpr std::uint32_t SAME_PAYLOAD = UINT32_MAX;

// One node of an image, as a comparison keeps it: 64 bytes.
struct DiffNode {
  std::uint64_t offset;            // its first byte in the image
  std::uint64_t partner;           // its pair's index in the other image, or NO_PARTNER
  std::uint32_t first_difference;  // NEW's: the first byte at which the pair's payloads differ
  std::uint32_t flags;
  std::uint32_t payload_size;
  std::uint32_t checksum;
  std::uint32_t session_key;
  std::uint32_t payload_length;  // payload bytes the image holds for it: 0 unless is_whole
  std::uint32_t digest;          // of its descriptor and those bytes as first read (see digest)
  char name[NODE_NAME_SIZE];     // the name, zero after it
  bool is_whole;                 // its payload is all in the image
  bool moved;                    // it is paired, and the order of its pair changed
  std::uint8_t other_fields;     // NEW's: the fields not kept here in which the pair's
                                 // descriptors differ (see DiffFields), a bit each
};

// One image of a comparison, once read.
struct DiffImage {
  std::string name;  // as messages name it
  std::uint64_t size;
  std::vector<DiffNode> nodes;
  std::uint64_t tail_offset;  // the first byte after the nodes, which no node holds
  std::uint32_t tail_digest;  // of those bytes, as first read
  Padding padding;            // the erased bytes from tail_offset on
  std::size_t problem_count;  // of its nodes and of the image, each named on standard error
  KeyChain chain;             // its firmware keys
};

// A digest of bytes that tells two readings of them apart whatever changed, order included
// (FNV-1a): each piece is added to the digest of the pieces before it, from DIGEST_START.
constexpr std::uint32_t DIGEST_START = 2166136261u;
std::uint32_t digest(std::uint32_t before, const std::uint8_t* bytes, std::size_t length);

// The record of node as read from its image, its digest that of its descriptor alone: the walk
// adds its payload's.
DiffNode diff_node(const ImageNode& node);

// Pairs the nodes of both images by name occurrence, and marks the fewest pairs as moved.
void pair_nodes(std::vector<DiffNode>* old_nodes, std::vector<DiffNode>* new_nodes);

// What one difference is about.
enum DiffKind {
  DIFF_REMOVED,  // a node of OLD without a pair
  DIFF_ADDED,    // a node of NEW without a pair
  DIFF_MOVED,    // a pair whose order changed, and which may differ too
  DIFF_CHANGED,  // a pair in order that differs
  DIFF_TAIL,     // the bytes after the nodes differ
};

// The fields in which the two nodes of a pair differ. size is payload_size; file_size and
// node_size are named of their own only when they do not change as payload_size does, so that a
// node that grows is said to change in size once.
struct DiffFields {
  bool size;
  bool flags;
  bool checksum;
  bool key;
  bool magic;
  bool version;
  bool node_size;
  bool file_size;
  bool header_size;
  bool name_field;  // the bytes after the name's NUL
  bool payload;     // the new node's first_difference says where
};

// The fields of two descriptors, read again, that a DiffNode does not keep: sets
// new_node->other_fields.
void note_other_fields(const NodeDescriptor& old_descriptor, const NodeDescriptor& new_descriptor,
                       DiffNode* new_node);

// The bytes after the nodes of both images, and where they first differ.
struct DiffTail {
  std::uint64_t old_offset;
  std::uint64_t old_length;
  std::uint64_t new_offset;
  std::uint64_t new_length;
  bool differs;
  std::uint64_t first_difference;  // counted from the first of those bytes
  Padding old_padding;             // the erased bytes among them, in OLD
  Padding new_padding;
  bool nodes_differ;  // a node was added, removed, moved or changed as well
};

// True when the bytes after the nodes of each image are erased padding or none: a package and
// the same package read back from flash differ only there.
bool is_padding_only(const DiffTail& tail);

struct DiffEntry {
  DiffKind kind;
  const DiffNode* old_node;  // nullptr when added, and for the tail
  std::size_t old_index;
  const DiffNode* new_node;  // nullptr when removed, and for the tail
  std::size_t new_index;
  DiffFields fields;     // of a pair
  DiffTail tail;         // with DIFF_TAIL
  const TextDiff* text;  // of a pair of texts whose content changed, or nullptr
};

// Whether the content of a pair, its payload as the device gets it (firmware decrypted), changed.
enum ContentChange {
  CONTENT_UNKNOWN,  // not a pair, or a payload of the pair is not all in its image
  CONTENT_SAME,
  CONTENT_CHANGED,
};

ContentChange content_change(const DiffEntry& entry);

// The entry of bytes after the nodes that differ.
DiffEntry tail_entry(const DiffTail& tail);

DiffFields differing_fields(const DiffNode& old_node, const DiffNode& new_node);

// Walks the differences in the order of NEW, each node of OLD that was removed where it stood:
//   DiffWalk walk{}; DiffEntry entry; while (next_difference(old, new, &walk, &entry)) ...
struct DiffWalk {
  std::size_t old_next;
  std::size_t new_next;
  std::size_t next_in_order;  // the first node of NEW from new_next on whose pair is in order
};

bool next_difference(const std::vector<DiffNode>& old_nodes, const std::vector<DiffNode>& new_nodes,
                     DiffWalk* walk, DiffEntry* entry);

// One line for entry, without its line end:
//   removed "logo.raw": old node 2 at offset 6279
//   added "extra.txt": new node 4 at offset 6663
//   moved "config.txt": old node 1 at offset 6196, new node 2 at offset 6279
//   changed "upgrade": old node 0 at offset 0, new node 0 at offset 0: firmware changed: size
//     6144 -> 6148, checksum 0x000bf25f -> 0x000bf2a0, payload from byte 6144
//   changed "upgrade": ...: same firmware, new session key: checksum ..., key ...
//   changed "a.txt": ...: same content: version differs, name field after the NUL differs
// A pair that differs says first whether its content changed ("content changed", "same
// content"; "firmware" for a pair of firmware nodes, and ", new session key" where the key
// differs), then what differs; a moved pair that differs too gives the same after its places. For
// the tail:
//   changed bytes after the nodes: old 3 at offset 110, new 3 at offset 110, from byte 1
//   changed padding: old none, new 9721 bytes of 0xff at offset 6663; the nodes are the same
// the second when the bytes after the nodes are erased padding or none in each image.
std::string diff_line(const DiffEntry& entry);

// Whether the content of a pair changed, as its line says it: "same firmware, new session key",
// "content changed", ...; "" when that is not known.
std::string content_words(const DiffEntry& entry);

// The kind as the JSON document names it, and the names of the differing fields.
const char* diff_kind_name(DiffKind kind);
std::vector<const char*> field_names(const DiffFields& fields);
