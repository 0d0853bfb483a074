/*
 * Gathers facts about a package one node at a time and turns them into notes. note_node is called
 * for each node on a PackageFacts whose counts start at zero, and package_notes then reads the
 * result.
 */
#include "notes.h"

#include "inspect_text.h"

void note_node(PackageFacts* const facts, const ImageNode& node, const std::uint8_t* const head,
               const std::size_t head_length) {
  ++facts->node_count;
  if ((node.descriptor.flags & NODE_FLAG_UPGRADE) != 0) ++facts->firmware_count;
  // A package packed by mistake, as an input named where its output was meant.
  if (head_length < NODE_DESCRIPTOR_SIZE || !begins_with_node(head, node.payload_length)) return;
  // nested_count keeps growing past NAMED_NESTED_PACKAGES, but the arrays are written only below
  // it. With six nested nodes, four are named and the notes count 2 more.
  if (facts->nested_count < NAMED_NESTED_PACKAGES) {
    facts->nested[facts->nested_count] = node.index;
    facts->nested_names[facts->nested_count] = name_bytes(node.descriptor.name);
  }
  ++facts->nested_count;
}

std::vector<std::string> package_notes(const PackageFacts& facts) {
  std::vector<std::string> notes;
  // An empty package gets this single note and no other.
  if (facts.node_count == 0) {
    notes.push_back("the package holds no node");
    return notes;
  }
  if (facts.firmware_count == 0) notes.push_back("the package holds no firmware node");
  if (facts.firmware_count > 1) {
    notes.push_back("the package holds " + std::to_string(facts.firmware_count) +
                    " firmware nodes (corvane packs every input that ends in .bin as one)");
  }
  for (std::size_t i = 0; i < facts.nested_count && i < NAMED_NESTED_PACKAGES; ++i) {
    notes.push_back("node " + std::to_string(facts.nested[i]) + " (" +
                    quoted_name(facts.nested_names[i]) + ") holds a corvane package of its own");
  }
  if (facts.nested_count > NAMED_NESTED_PACKAGES) {
    const std::size_t more = facts.nested_count - NAMED_NESTED_PACKAGES;
    notes.push_back(counted(more, "more node") + (more == 1 ? " holds" : " hold") +
                    " a corvane package of its own");
  }
  return notes;
}
