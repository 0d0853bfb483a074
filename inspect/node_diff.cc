/*
 * Compares the nodes of two images. diff_node shrinks each node to a DiffNode, pair_nodes matches
 * the records by name occurrence, and mark_moved marks as moved the pairs outside one longest run
 * kept in order. note_other_fields records on NEW's node the descriptor fields a record does not
 * keep. next_difference then walks both lists and yields removed, added, moved and changed entries
 * in NEW's order, which diff_line turns into one line each. pair_nodes must run before the walk,
 * since partner and moved steer it.
 */
#include "node_diff.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "inspect_text.h"
#include "report.h"

// The assert keeps the record within 64 bytes, because a comparison holds one record for every
// node of both images at once.
static_assert(sizeof(DiffNode) <= 64, "a comparison keeps one record per node: keep it small");

namespace {

bool is_paired(const DiffNode& node) {
  return node.partner != NO_PARTNER;
}

int compare_names(const DiffNode& a, const DiffNode& b) {
  // Comparing the whole array is the same as comparing names, because diff_node zero-fills the
  // record, leaving every byte after the name zero.
  return std::memcmp(a.name, b.name, NODE_NAME_SIZE);
}

// Indexes of nodes in name order, each name's nodes in image order.
std::vector<std::size_t> by_name(const std::vector<DiffNode>& nodes) {
  std::vector<std::size_t> order(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorted in place: a stable sort would take a buffer as large again.
  std::sort(order.begin(), order.end(), [&nodes](const std::size_t a, const std::size_t b) {
    const int names = compare_names(nodes[a], nodes[b]);
    return names < 0 || (names == 0 && a < b);
  });
  return order;
}

// Marks every pair moved but those of one longest run of pairs in the same order in both images:
// the partners in OLD of NEW's paired nodes, taken in NEW's order, rise along it.
void mark_moved(std::vector<DiffNode>* const old_nodes, std::vector<DiffNode>* const new_nodes) {
  std::vector<std::size_t> paired;  // NEW's paired nodes, in order
  for (std::size_t j = 0; j < new_nodes->size(); ++j) {
    if (is_paired((*new_nodes)[j])) paired.push_back(j);
  }
  // Patience sorting: ends[k] is the pair ending the best rising run of length k + 1 found so
  // far, the one with the lowest partner; before[p] is the pair before p in its run.
  std::vector<std::size_t> ends;
  std::vector<std::size_t> before(paired.size(), SIZE_MAX);
  const auto partner = [&](const std::size_t p) { return (*new_nodes)[paired[p]].partner; };
  for (std::size_t p = 0; p < paired.size(); ++p) {
    // Partners are distinct, so lower_bound finds the first run end whose partner is not below
    // this one. Replacing that end keeps each end as low as it can be.
    const auto place = std::lower_bound(
        ends.begin(), ends.end(), partner(p),
        [&](const std::size_t end, const std::uint64_t value) { return partner(end) < value; });
    if (place != ends.begin()) before[p] = *(place - 1);
    if (place == ends.end()) {
      ends.push_back(p);
    } else {
      *place = p;
    }
  }
  // Every pair is marked moved first, then the chain from the longest run's last element is
  // unmarked through before.
  for (const std::size_t j : paired) (*new_nodes)[j].moved = true;
  for (std::size_t p = ends.empty() ? SIZE_MAX : ends.back(); p != SIZE_MAX; p = before[p]) {
    (*new_nodes)[paired[p]].moved = false;
  }
  // OLD's records take the flag of their partners, so both sides of a pair agree.
  for (const std::size_t j : paired) {
    (*old_nodes)[static_cast<std::size_t>((*new_nodes)[j].partner)].moved = (*new_nodes)[j].moved;
  }
}

std::string place(const char* const image, const std::size_t index, const DiffNode& node) {
  return std::string(image) + " " + node_place(index, node.offset);
}

std::string change(const char* const field, const std::string& before, const std::string& after) {
  return std::string(field) + " " + before + " -> " + after;
}

// The bits of DiffNode::other_fields.
constexpr std::uint8_t OTHER_MAGIC = 1;
constexpr std::uint8_t OTHER_VERSION = 2;
constexpr std::uint8_t OTHER_NODE_SIZE = 4;
constexpr std::uint8_t OTHER_FILE_SIZE = 8;
constexpr std::uint8_t OTHER_HEADER_SIZE = 16;
constexpr std::uint8_t OTHER_NAME_FIELD = 32;

// How much a size field grew from one descriptor to the other, in either direction.
std::int64_t growth(const std::uint32_t before, const std::uint32_t after) {
  // Widened to 64 bits, so the difference of two 32-bit sizes cannot overflow and can be negative,
  // for example 100 to 76 gives -24.
  return static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
}

std::string bytes_at(const char* const image, const std::uint64_t length,
                     const std::uint64_t offset) {
  return std::string(image) + " " + std::to_string(length) + " at offset " + std::to_string(offset);
}

bool is_padding_or_none(const std::uint64_t length, const Padding& padding) {
  // Bytes after the nodes count as padding only when all of them are erased bytes; a length of 0
  // counts too.
  return length == 0 || padding.length == length;
}

std::string padding_at(const char* const image, const Padding& padding) {
  if (padding.length == 0) return std::string(image) + " none";
  return std::string(image) + " " + padding_text(padding);
}

std::string tail_line(const DiffTail& tail) {
  if (is_padding_only(tail)) {
    return "changed padding: " + padding_at("old", tail.old_padding) + ", " +
           padding_at("new", tail.new_padding) +
           (tail.nodes_differ ? "" : "; the nodes are the same");
  }
  return "changed bytes after the nodes: " + bytes_at("old", tail.old_length, tail.old_offset) +
         ", " + bytes_at("new", tail.new_length, tail.new_offset) + ", from byte " +
         std::to_string(tail.first_difference);
}

bool is_firmware(const DiffNode& node) {
  return (node.flags & NODE_FLAG_UPGRADE) != 0;
}

}  // namespace

std::string content_words(const DiffEntry& entry) {
  // "firmware" only when both nodes carry the upgrade flag; a pair where just one does is called
  // content.
  const char* const what =
      is_firmware(*entry.old_node) && is_firmware(*entry.new_node) ? "firmware" : "content";
  std::string words;
  switch (content_change(entry)) {
    case CONTENT_UNKNOWN:
      // When the content is unknown, nothing is said, not even a new key.
      return "";
    case CONTENT_SAME:
      words = std::string("same ") + what;
      break;
    case CONTENT_CHANGED:
      words = std::string(what) + " changed";
      break;
  }
  return entry.fields.key ? words + ", new session key" : words;
}

DiffNode diff_node(const ImageNode& node) {
  const NodeDescriptor& d = node.descriptor;
  // Zero-initialised, so the name bytes after node_name_length stay zero, which compare_names
  // relies on.
  DiffNode record{};
  record.offset = node.offset;
  record.partner = NO_PARTNER;
  record.first_difference = SAME_PAYLOAD;
  record.flags = d.flags;
  record.payload_size = d.payload_size;
  record.checksum = d.checksum;
  record.session_key = d.session_key;
  // A partial payload records length 0, so that its bytes are never taken as the whole payload.
  record.payload_length = node.is_whole ? node.payload_length : 0;
  std::uint8_t bytes[NODE_DESCRIPTOR_SIZE];
  serialise_node_descriptor(d, bytes);
  // The digest starts from the serialised descriptor alone; the payload's bytes are added to it
  // later.
  record.digest = digest(DIGEST_START, bytes, sizeof bytes);
  std::memcpy(record.name, d.name, node_name_length(d));
  record.is_whole = node.is_whole;
  return record;
}

void note_other_fields(const NodeDescriptor& old_descriptor, const NodeDescriptor& new_descriptor,
                       DiffNode* const new_node) {
  const NodeDescriptor& o = old_descriptor;
  const NodeDescriptor& n = new_descriptor;
  // node_size and file_size are flagged only when they grow differently from payload_size. If
  // payload goes 100 to 120 and node_size 152 to 172, nothing is flagged; if node_size stays 152,
  // it is.
  const std::int64_t size_growth = growth(o.payload_size, n.payload_size);
  std::uint8_t bits = 0;
  if (o.magic != n.magic) bits |= OTHER_MAGIC;
  if (o.version != n.version) bits |= OTHER_VERSION;
  if (growth(o.node_size, n.node_size) != size_growth) bits |= OTHER_NODE_SIZE;
  if (growth(o.file_size, n.file_size) != size_growth) bits |= OTHER_FILE_SIZE;
  if (o.header_size != n.header_size) bits |= OTHER_HEADER_SIZE;
  // Paired nodes have one name: only bytes after its NUL can differ.
  if (std::memcmp(o.name, n.name, NODE_NAME_SIZE) != 0) bits |= OTHER_NAME_FIELD;
  new_node->other_fields = bits;
}

std::uint32_t digest(const std::uint32_t before, const std::uint8_t* const bytes,
                     const std::size_t length) {
  std::uint32_t value = before;
  // The multiplication wraps modulo 2^32, as unsigned arithmetic does, and the XOR before it makes
  // the result depend on byte order.
  for (std::size_t i = 0; i < length; ++i) value = (value ^ bytes[i]) * 16777619u;
  return value;
}

// Both index lists are sorted by name, so one merge pass pairs them. Equal names advance both
// sides, so the k-th occurrence meets the k-th: with two "a.txt" in OLD and one in NEW, the first
// in OLD is paired and the second is left as removed.
void pair_nodes(std::vector<DiffNode>* const old_nodes, std::vector<DiffNode>* const new_nodes) {
  {
    // The braces end the two index vectors' lifetime before mark_moved allocates its own.
    const std::vector<std::size_t> old_order = by_name(*old_nodes);
    const std::vector<std::size_t> new_order = by_name(*new_nodes);
    // Both in name order: the k-th of a name in one meets the k-th of that name in the other.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_order.size() && j < new_order.size()) {
      DiffNode& old_node = (*old_nodes)[old_order[i]];
      DiffNode& new_node = (*new_nodes)[new_order[j]];
      const int order = compare_names(old_node, new_node);
      if (order < 0) {
        ++i;
      } else if (order > 0) {
        ++j;
      } else {
        old_node.partner = new_order[j++];
        new_node.partner = old_order[i++];
      }
    }
  }
  mark_moved(old_nodes, new_nodes);
}

DiffFields differing_fields(const DiffNode& old_node, const DiffNode& new_node) {
  // Only NEW's record holds other_fields and first_difference, so those fields are read from
  // new_node.
  const std::uint8_t other = new_node.other_fields;
  return {old_node.payload_size != new_node.payload_size,
          old_node.flags != new_node.flags,
          old_node.checksum != new_node.checksum,
          old_node.session_key != new_node.session_key,
          (other & OTHER_MAGIC) != 0,
          (other & OTHER_VERSION) != 0,
          (other & OTHER_NODE_SIZE) != 0,
          (other & OTHER_FILE_SIZE) != 0,
          (other & OTHER_HEADER_SIZE) != 0,
          (other & OTHER_NAME_FIELD) != 0,
          new_node.first_difference != SAME_PAYLOAD};
}

DiffEntry tail_entry(const DiffTail& tail) {
  DiffEntry entry{};
  entry.kind = DIFF_TAIL;
  entry.tail = tail;
  return entry;
}

bool next_difference(const std::vector<DiffNode>& old_nodes, const std::vector<DiffNode>& new_nodes,
                     DiffWalk* const walk, DiffEntry* const entry) {
  // For example, OLD [a, b] and NEW [b, c] yield "removed a", skip b because it is unchanged, then
  // "added c".
  for (;;) {
    // A node of OLD without a pair is reported before the nodes of NEW that lead up to the next
    // pair in order whose OLD node comes after it; nodes of OLD that moved are reported where
    // they are in NEW.
    if (walk->next_in_order < walk->new_next) walk->next_in_order = walk->new_next;
    while (walk->next_in_order < new_nodes.size() &&
           (!is_paired(new_nodes[walk->next_in_order]) || new_nodes[walk->next_in_order].moved)) {
      ++walk->next_in_order;
    }
    // Once no in-order pair is left, the bound is OLD's end, so all remaining removed nodes come
    // out before NEW's remaining nodes.
    const std::uint64_t bound = walk->next_in_order < new_nodes.size()
                                    ? new_nodes[walk->next_in_order].partner
                                    : old_nodes.size();
    const bool new_left = walk->new_next < new_nodes.size();
    if (walk->old_next < bound) {
      const std::size_t i = walk->old_next++;
      // A paired OLD node is not reported here; it comes out when its NEW partner is reached.
      if (is_paired(old_nodes[i])) continue;
      *entry = {DIFF_REMOVED, &old_nodes[i], i, nullptr, 0, {}, {}, nullptr};
      return true;
    }
    if (!new_left) return false;
    const std::size_t j = walk->new_next++;
    const DiffNode& node = new_nodes[j];
    if (!is_paired(node)) {
      *entry = {DIFF_ADDED, nullptr, 0, &node, j, {}, {}, nullptr};
      return true;
    }
    const auto i = static_cast<std::size_t>(node.partner);
    // Only an in-order pair moves OLD's cursor past its partner, so a moved pair does not skip the
    // OLD nodes in between.
    if (!node.moved) walk->old_next = i + 1;
    const DiffFields fields = differing_fields(old_nodes[i], node);
    // An in-order pair with no differing field is skipped. A moved pair is always reported.
    if (!node.moved && field_names(fields).empty()) continue;
    *entry = {
        node.moved ? DIFF_MOVED : DIFF_CHANGED, &old_nodes[i], i, &node, j, fields, {}, nullptr};
    return true;
  }
}

bool is_padding_only(const DiffTail& tail) {
  return is_padding_or_none(tail.old_length, tail.old_padding) &&
         is_padding_or_none(tail.new_length, tail.new_padding);
}

ContentChange content_change(const DiffEntry& entry) {
  if (entry.old_node == nullptr || entry.new_node == nullptr) return CONTENT_UNKNOWN;
  if (!entry.old_node->is_whole || !entry.new_node->is_whole) return CONTENT_UNKNOWN;
  // The payload flag compares decrypted payloads, so a key change alone still counts as the same
  // content.
  return entry.fields.payload ? CONTENT_CHANGED : CONTENT_SAME;
}

std::string diff_line(const DiffEntry& entry) {
  if (entry.kind == DIFF_TAIL) return tail_line(entry.tail);
  const DiffNode& named = entry.new_node != nullptr ? *entry.new_node : *entry.old_node;
  std::string line =
      std::string(diff_kind_name(entry.kind)) + " " + quoted_name(name_bytes(named.name)) + ": ";
  switch (entry.kind) {
    case DIFF_REMOVED:
      // Removed and added nodes give only their place; there is nothing to compare.
      return line + place("old", entry.old_index, *entry.old_node);
    case DIFF_ADDED:
      return line + place("new", entry.new_index, *entry.new_node);
    case DIFF_MOVED:
    case DIFF_CHANGED:
    case DIFF_TAIL:
      break;
  }
  line += place("old", entry.old_index, *entry.old_node) + ", " +
          place("new", entry.new_index, *entry.new_node);
  const DiffNode& o = *entry.old_node;
  const DiffNode& n = *entry.new_node;
  std::vector<std::string> changes;
  if (entry.fields.size) {
    changes.push_back(
        change("size", std::to_string(o.payload_size), std::to_string(n.payload_size)));
  }
  if (entry.fields.flags) changes.push_back(change("flags", hex32(o.flags), hex32(n.flags)));
  if (entry.fields.checksum) {
    changes.push_back(change("checksum", hex32(o.checksum), hex32(n.checksum)));
  }
  if (entry.fields.key)
    changes.push_back(change("key", hex32(o.session_key), hex32(n.session_key)));
  // Fields the comparison keeps no values of: only broken images differ in them.
  const std::pair<bool, const char*> others[] = {
      {entry.fields.magic, "magic"},
      {entry.fields.version, "version"},
      {entry.fields.node_size, "node_size"},
      {entry.fields.file_size, "file_size"},
      {entry.fields.header_size, "header_size"},
      {entry.fields.name_field, "name field after the NUL"}};
  for (const auto& other : others) {
    if (other.first) changes.push_back(std::string(other.second) + " differs");
  }
  if (entry.fields.payload) {
    changes.push_back("payload from byte " + std::to_string(n.first_difference));
  }
  // A moved pair that differs in nothing ends after its two places, with no content words.
  if (changes.empty()) return line;
  const std::string words = content_words(entry);
  if (!words.empty()) line += ": " + words;
  for (std::size_t i = 0; i < changes.size(); ++i) line += (i == 0 ? ": " : ", ") + changes[i];
  return line;
}

const char* diff_kind_name(const DiffKind kind) {
  switch (kind) {
    case DIFF_REMOVED:
      return "removed";
    case DIFF_ADDED:
      return "added";
    case DIFF_MOVED:
      return "moved";
    case DIFF_CHANGED:
      return "changed";
    case DIFF_TAIL:
      return "tail";
  }
  // This covers a value outside the enumeration, which the switch does not handle.
  return "changed";
}

std::vector<const char*> field_names(const DiffFields& fields) {
  // The names come in DiffFields order. next_difference also uses the list being empty to mean the
  // pair differs in nothing.
  std::vector<const char*> names;
  if (fields.size) names.push_back("size");
  if (fields.flags) names.push_back("flags");
  if (fields.checksum) names.push_back("checksum");
  if (fields.key) names.push_back("key");
  if (fields.magic) names.push_back("magic");
  if (fields.version) names.push_back("version");
  if (fields.node_size) names.push_back("node_size");
  if (fields.file_size) names.push_back("file_size");
  if (fields.header_size) names.push_back("header_size");
  if (fields.name_field) names.push_back("name_field");
  if (fields.payload) names.push_back("payload");
  return names;
}
