/*
 * Draws the storage map as SVG text in pieces. map_start opens the element with its style and the
 * free room up to the budget. map_node and map_stretch add one rect per node or stretch as the
 * report reaches it. map_end shades what passes the budget, draws the budget line and labels the
 * scale's ends before closing the element. Every position comes from map_position on one MapScale,
 * in thousandths of a unit that map_number writes as short decimals, so blocks side by side share
 * their edge exactly; titles and labels pass through html_text.
 */
#include "storage_map.h"

#include <algorithm>
#include <cmath>

#include "console_texts.h"
#include "markup_text.h"

namespace {

// The bar's place in the SVG, in its units: room above it for the budget's label, below it for
// the scale.
constexpr int BAR_TOP = 20;
// The bar runs from y 20 to 60; the scale's labels stand at MAP_HEIGHT - 6 = 78, and MAP_MARGIN
// units are added at either side of MAP_WIDTH.
constexpr int BAR_HEIGHT = 40;
constexpr int MAP_HEIGHT = 84;
constexpr std::uint64_t MAP_MARGIN = 4;
// Roughly how wide a character of a label is, in units, so that a name is written on its block
// only where it fits.
constexpr std::uint64_t LABEL_CHARACTER = 7;
// Room a block needs beyond its label's estimated width: a 7-character name needs a block of at
// least 7 * 7 + 8 = 57 units.
constexpr std::uint64_t LABEL_MARGIN = 8;

// Each class begins with a space so that it can be appended to the kind's classes; NONE adds
// nothing.
const char* mark_class(const MapMark mark) {
  switch (mark) {
    case MapMark::NONE:
      return "";
    case MapMark::PROBLEM:
      return " problem";
    case MapMark::ADDED:
      return " added";
    case MapMark::REMOVED:
      return " removed";
    case MapMark::CHANGED:
      return " changed";
  }
  return "";
}

// Every block lies at the same height on the bar; x and width are thousandths, and the title
// becomes the block's tooltip.
std::string rect(const MapBlock& block, const std::string& classes, const std::string& title) {
  return "<rect class=\"" + classes + "\" x=\"" + map_number(block.x) + "\" y=\"" +
         std::to_string(BAR_TOP) + "\" width=\"" + map_number(block.width) + "\" height=\"" +
         std::to_string(BAR_HEIGHT) + "\"><title>" + html_text(title) + "</title></rect>\n";
}

// x is in thousandths of a unit and y in whole units, as the bar's constants are.
std::string text_at(const std::uint64_t x, const int y, const char* anchor, const char* classes,
                    const std::string& text) {
  return "<text class=\"" + std::string(classes) + "\" x=\"" + map_number(x) + "\" y=\"" +
         std::to_string(y) + "\" text-anchor=\"" + anchor + "\">" + html_text(text) + "</text>\n";
}

}  // namespace

// Nodes alternate two blues by index and firmware is orange. The mark rules come after the kind
// rules so that, at equal specificity, a marked block takes the mark's colour. Labels are white
// except on the light changed and padding fills.
const char MAP_STYLE[] =
    ".map text{font:12px sans-serif;fill:#222}"
    ".map .node{fill:#4e79a7}.map .odd{fill:#7aa6d2}.map .firmware{fill:#f28e2b}"
    ".map .added{fill:#59a14f}.map .removed{fill:#b07aa1}.map .changed{fill:#edc948}"
    ".map .problem{fill:#e15759}"
    ".map .padding{fill:#d9d9d9}.map .other{fill:#6b6b6b}"
    ".map .free{fill:#fff;stroke:#8c8c8c;stroke-dasharray:4 3}"
    ".map .over{fill:#e15759;fill-opacity:.3}"
    ".map .budget{stroke:#c00;stroke-width:2}.map text.budget{fill:#c00;stroke:none}"
    ".map text.label{fill:#fff}.map text.label.changed,.map text.label.padding{fill:#222}";

// The span is the largest of the image's size, the budget when given, and 1, so an empty image
// without a budget never divides by zero. For example, 6663 bytes under a budget of 65536 give a
// span of 65536.
MapScale map_scale(const std::uint64_t size, const bool has_budget, const std::uint64_t budget) {
  return {std::max<std::uint64_t>({size, has_budget ? budget : 0, 1})};
}

// Offsets past the span are held at the right end. Offset 6663 in a span of 65536 gives 6663 /
// 65536 * 1000000, about 101669.3, which rounds to 101669.
std::uint64_t map_position(const MapScale& scale, const std::uint64_t offset) {
  const double at = static_cast<double>(std::min(offset, scale.span)) /
                    static_cast<double>(scale.span) * static_cast<double>(MAP_END);
  return static_cast<std::uint64_t>(std::llround(at));
}

MapBlock map_block(const MapScale& scale, const std::uint64_t offset, const std::uint64_t length) {
  const std::uint64_t x = map_position(scale, offset);
  // Both ends come from map_position, so a block ending at byte o meets the next one starting at o
  // exactly; the width is end minus x, never a scaled length. The length is cut so that offset +
  // length cannot overflow.
  const std::uint64_t end = map_position(scale, offset + std::min(length, UINT64_MAX - offset));
  return {x, end - x};
}

// For example, 3070 gives "3" and a fraction of 70, padded to "070" and stripped of its trailing
// zeros to "07", so "3.07".
std::string map_number(const std::uint64_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  std::uint64_t fraction = thousandths % 1000;
  if (fraction == 0) return text;
  std::string digits = formatted("%03u", static_cast<unsigned>(fraction));
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

std::string map_start(const MapScale& scale, const SizeImage& image, const std::string& label) {
  // Its own size, for where it stands alone; the page fits it to its width. A margin either side
  // keeps a budget line at either end whole.
  const std::string width = std::to_string(MAP_WIDTH + 2 * MAP_MARGIN);
  const std::string height = std::to_string(MAP_HEIGHT);
  std::string svg = "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width +
                    "\" height=\"" + height + "\" viewBox=\"-" + std::to_string(MAP_MARGIN) +
                    " 0 " + width + " " + height + "\" role=\"img\" aria-label=\"" +
                    html_text(label) + "\">\n<style>" + MAP_STYLE + "</style>\n";
  // The free room is drawn only when the budget is strictly larger; at exactly the budget there is
  // neither a free block nor an over block.
  if (image.has_budget && image.budget > image.size) {
    const SizeStretch free{image.size, image.budget - image.size};
    svg += rect(map_block(scale, free.offset, free.length), "free",
                "free: " + budget_words(image.size, image.budget));
  }
  return svg;
}

std::string map_node(const MapScale& scale, const SizeNode& node, const std::uint64_t image_size,
                     const MapMark mark) {
  const MapBlock block = map_block(scale, node.offset, node.size);
  // Firmware takes its own colour; other nodes alternate by index, so neighbouring blocks are told
  // apart.
  std::string classes = node.firmware ? "node firmware" : node.index % 2 == 0 ? "node" : "node odd";
  classes += mark_class(mark);
  const std::string title = node.name + (node.firmware ? " (firmware)" : "") + ": " +
                            size_words(node.size) + ", " + share_text(node.size, image_size) +
                            " of the image";
  std::string svg = rect(block, classes, title);
  // Both sides are in thousandths. "upgrade" needs (7 * 7 + 8) * 1000 = 57000, and 9000 of 10000
  // bytes give 900000. "config.txt" needs 78000, and its 100 bytes give only 10000, so it is named
  // in its tooltip alone.
  if (block.width >= (node.name.size() * LABEL_CHARACTER + LABEL_MARGIN) * 1000) {
    const std::string label_classes = std::string("label") + mark_class(mark);
    // Centred on the block, with the baseline 4 units below the bar's middle, at y 54.
    svg += text_at(block.x + block.width / 2, BAR_TOP + BAR_HEIGHT / 2 + 4, "middle",
                   label_classes.c_str(), node.name);
  }
  return svg;
}

std::string map_stretch(const MapScale& scale, const SizeStretch& stretch, const char* const what) {
  // An empty stretch draws nothing.
  if (stretch.length == 0) return "";
  // Only the exact word "padding" takes the padding class; any other what is drawn as other bytes.
  const bool padding = std::string(what) == "padding";
  return rect(map_block(scale, stretch.offset, stretch.length), padding ? "padding" : "other",
              std::string(what) + ": " + size_words(stretch.length) + " at offset " +
                  std::to_string(stretch.offset));
}

std::string map_end(const MapScale& scale, const SizeImage& image) {
  std::string svg;
  // The over block runs from the budget to the image's end, so the map's span, which is the
  // image's size here, ends exactly where it does.
  if (image.has_budget && image.size > image.budget) {
    svg += rect(map_block(scale, image.budget, image.size - image.budget), "over",
                budget_words(image.size, image.budget));
  }
  if (image.has_budget) {
    const std::uint64_t x = map_position(scale, image.budget);
    svg += "<line class=\"budget\" x1=\"" + map_number(x) + "\" y1=\"4\" x2=\"" + map_number(x) +
           "\" y2=\"" + std::to_string(BAR_TOP + BAR_HEIGHT + 6) + "\"/>\n";
    // The label stays on the map, left of the line near the right end.
    const bool left = x > MAP_END / 2;
    // The label stands 4 units (4000 thousandths) off the line, anchored at its end when it lies
    // left of the line.
    svg += text_at(left ? x - 4000 : x + 4000, 14, left ? "end" : "start", "budget",
                   "budget " + human_size(image.budget));
  }
  svg += text_at(0, MAP_HEIGHT - 6, "start", "scale", "0");
  // The right end reads the span, which is the budget whenever the budget is larger than the
  // image.
  svg += text_at(MAP_END, MAP_HEIGHT - 6, "end", "scale", human_size(scale.span));
  return svg + "</svg>\n";
}
