// The storage map of a size report: one SVG bar across which each node of an image is a block as
// long as its share of the bar, at its offset, drawn as the nodes stream past. The bar stands for
// the image, or for the budget when that is larger, so the free room up to the budget shows too;
// a budget line marks the limit, and what lies past it is shaded. Two maps drawn to one scale
// (--diff) show two images one above the other, byte for byte comparable.
//
// Positions are whole thousandths of a unit of the SVG's width, taken by one function of the byte
// offset, so a block ends exactly where the next begins: blocks of nodes that do not overlap in
// the image do not overlap on the map.
#pragma once

#include <cstdint>
#include <string>

#include "size_report.h"

// The width of the bar, in the SVG's own units.
constexpr std::uint64_t MAP_WIDTH = 1000;
// A position on the bar in thousandths of a unit: MAP_WIDTH * 1000 at its right end.
constexpr std::uint64_t MAP_END = MAP_WIDTH * 1000;

// Which bytes the bar stands for: span bytes across its width (at least 1).
struct MapScale {
  std::uint64_t span;
};

// The scale of a map of an image of size bytes (with --diff the larger image's), against the
// budget when there is one.
MapScale map_scale(std::uint64_t size, bool has_budget, std::uint64_t budget);

// Where byte offset stands on the bar, in thousandths of a unit, rounded to the nearest.
std::uint64_t map_position(const MapScale& scale, std::uint64_t offset);

// A stretch of the bar, in thousandths of a unit.
struct MapBlock {
  std::uint64_t x;
  std::uint64_t width;
};

// The block of length bytes at offset.
MapBlock map_block(const MapScale& scale, std::uint64_t offset, std::uint64_t length);

// thousandths as the SVG writes them: "12.345", "0.5", "1000".
std::string map_number(std::uint64_t thousandths);

// How a node's block is marked, besides its kind.
enum class MapMark {
  NONE,
  PROBLEM,  // the node has a problem
  ADDED,    // --diff: a node of NEW without a pair
  REMOVED,  // --diff: a node of OLD without a pair
  CHANGED,  // --diff: a pair that differs
};

// The opening of a map of image, up to its first block: the SVG element, its style (so the map
// stands alone, as the README shows it), and the free room up to the budget. label names it.
std::string map_start(const MapScale& scale, const SizeImage& image, const std::string& label);

// A node's block, with its name written on it where it fits and in a tooltip always.
std::string map_node(const MapScale& scale, const SizeNode& node, std::uint64_t image_size,
                     MapMark mark);

// Bytes that are no node's: what says what they are ("padding", "other bytes").
std::string map_stretch(const MapScale& scale, const SizeStretch& stretch, const char* what);

// The rest of the map: the shade past the budget, the budget line, the scale's ends.
std::string map_end(const MapScale& scale, const SizeImage& image);

// The map's colours and lines, for the page's legend as for the map.
extern const char MAP_STYLE[];
