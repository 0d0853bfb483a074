// Notes on a package that the format allows but that are surely mistakes: a person wants to be
// told, yet none of them makes the image invalid or changes the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_reader.h"

// Nodes whose payloads are packages of their own: the first few are named, the rest counted, so
// that memory stays bounded whatever the image.
constexpr std::size_t NAMED_NESTED_PACKAGES = 4;

// What the notes are taken from, gathered node by node.
struct PackageFacts {
  std::size_t node_count;
  std::size_t firmware_count;                 // nodes flagged upgrade
  std::size_t nested_count;                   // nodes whose payload begins with a node of a package
  std::size_t nested[NAMED_NESTED_PACKAGES];  // the first of them
  std::string nested_names[NAMED_NESTED_PACKAGES];  // their bytes
};

// Counts the node, whose payload, as the device gets it, begins with head (head_length bytes,
// of its payload_length).
void note_node(PackageFacts* facts, const ImageNode& node, const std::uint8_t* head,
               std::size_t head_length);

// The notes on a package, each a sentence without its line end.
std::vector<std::string> package_notes(const PackageFacts& facts);
