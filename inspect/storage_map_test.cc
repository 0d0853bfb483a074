/*
 * Tests the storage map by reading its SVG back. rects_of and budget_line pull positions out of
 * the markup with regular expressions, and thousandths turns them back into whole thousandths, so
 * the checks compare numbers, not text. map_of draws nodes end to end from offset 0, the first
 * flagged firmware, as a report would. The cases check that blocks are proportional and meet edge
 * to edge, and that the free or over shade lies between the image's end and the budget line. They
 * also check that labels appear only where they fit and come out escaped.
 */
#include "storage_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

// A shape of a map, as the SVG gives it, in thousandths of a unit.
struct Shape {
  std::string classes;
  std::uint64_t x;
  std::uint64_t width;
};

// The inverse of map_number: "3.07" pads its fraction to "070" and gives 3070; a number without a
// point counts whole units.
std::uint64_t thousandths(const std::string& number) {
  const std::size_t point = number.find('.');
  std::uint64_t value = std::stoull(number.substr(0, point)) * 1000;
  if (point != std::string::npos) {
    std::string fraction = number.substr(point + 1);
    fraction.resize(3, '0');
    value += std::stoull(fraction);
  }
  return value;
}

std::vector<Shape> rects_of(const std::string& svg) {
  // The pattern expects the attributes in the order rect writes them: class, x, y, width.
  static const std::regex RECT(
      "<rect class=\"([^\"]*)\" x=\"([0-9.]+)\" y=\"[0-9]+\" width=\"([0-9.]+)\"");
  std::vector<Shape> shapes;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), RECT); it != std::sregex_iterator();
       ++it) {
    shapes.push_back({(*it)[1], thousandths((*it)[2]), thousandths((*it)[3])});
  }
  return shapes;
}

// Where the budget line stands, or UINT64_MAX without one.
std::uint64_t budget_line(const std::string& svg) {
  static const std::regex LINE(
      "<line class=\"budget\" x1=\"([0-9.]+)\" y1=\"[0-9]+\" x2=\"([0-9.]+)\"");
  std::smatch match;
  if (!std::regex_search(svg, match, LINE)) return UINT64_MAX;
  EXPECT_EQ(match[1], match[2]) << "the budget line is upright";
  return thousandths(match[1]);
}

// A map of nodes of the sizes given, one after the other from offset 0, in an image of size
// bytes, as the report draws it.
std::string map_of(const std::vector<std::uint64_t>& sizes, const SizeImage& image) {
  const MapScale scale = map_scale(image.size, image.has_budget, image.budget);
  std::string svg = map_start(scale, image, "map");
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The record's fields in order: index, name, firmware for the first node only, offset, size,
    // check, sha256 and problems.
    svg += map_node(scale, {i, "n" + std::to_string(i), i == 0, offset, sizes[i], "ok", "", {}},
                    image.size, MapMark::NONE);
    offset += sizes[i];
  }
  return svg + map_end(scale, image);
}

// A fixed linear congruential generator, wrapping in 32 bits, so that the 2000 sizes are the same
// on every run. Each size is 52 plus 0 to 4999, never less than a descriptor.
std::vector<std::uint64_t> varied_sizes(const std::size_t count) {
  std::vector<std::uint64_t> sizes;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    sizes.push_back(52 + (state >> 16) % 5000);
  }
  return sizes;
}

std::uint64_t sum(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) total += size;
  return total;
}

TEST(StorageMap, DrawsEachNodeToScaleWithoutOverlapAndTheBudgetWhereItBelongs) {
  const std::vector<std::uint64_t> example = {6196, 83, 308, 76};
  const std::vector<std::uint64_t> many = varied_sizes(2000);
  const struct {
    const char* title;
    std::vector<std::uint64_t> sizes;
    bool has_budget;
    std::uint64_t budget;
  } cases[] = {
      {"no budget", example, false, 0},
      {"room left in the budget", example, true, 65536},
      {"over the budget", example, true, 4096},
      {"exactly the budget", example, true, 6663},
      {"2000 nodes", many, true, sum(many) + sum(many) / 3},
      {"nodes of a byte each in a huge budget", std::vector<std::uint64_t>(50, 1), true,
       std::uint64_t{1} << 40},
  };
  for (const auto& c : cases) {
    const SizeImage image{"p.img", sum(c.sizes), c.has_budget, c.budget};
    const std::string svg = map_of(c.sizes, image);
    // The span as map_scale takes it; every case's sizes sum to more than 0, so the floor of 1
    // never matters here.
    const double span = static_cast<double>(std::max(image.size, c.has_budget ? c.budget : 0));
    std::vector<Shape> nodes;
    for (const Shape& shape : rects_of(svg)) {
      // Node rects carry classes starting with "node"; the free and over rects are left for the
      // budget checks below.
      if (shape.classes.compare(0, 4, "node") == 0) nodes.push_back(shape);
    }
    ASSERT_EQ(c.sizes.size(), nodes.size()) << c.title;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Proportional: within the rounding of the two ends to a thousandth.
      EXPECT_NEAR(static_cast<double>(c.sizes[i]) * MAP_END / span,
                  static_cast<double>(nodes[i].width), 1.0)
          << c.title << ", node " << i;
      EXPECT_NEAR(static_cast<double>(offset) * MAP_END / span, static_cast<double>(nodes[i].x),
                  0.5)
          << c.title << ", node " << i;
      // Each block starts exactly at the previous one's end, leaving neither overlap nor gap.
      if (i > 0) {
        EXPECT_EQ(nodes[i - 1].x + nodes[i - 1].width, nodes[i].x) << c.title << ", node " << i;
      }
      offset += c.sizes[i];
    }
    EXPECT_LE(nodes.back().x + nodes.back().width, MAP_END) << c.title;
    EXPECT_EQ(0u, nodes.front().x) << c.title;
    EXPECT_EQ("node firmware", nodes.front().classes) << c.title;
    if (!c.has_budget) {
      EXPECT_EQ(UINT64_MAX, budget_line(svg)) << c.title;
      // Without a budget the span is the image itself, so the last node ends exactly at MAP_END.
      EXPECT_EQ(MAP_END, nodes.back().x + nodes.back().width) << c.title;
      continue;
    }
    const std::uint64_t line = budget_line(svg);
    EXPECT_NEAR(static_cast<double>(c.budget) * MAP_END / span, static_cast<double>(line), 0.5)
        << c.title;
    // What is free up to the budget, or what lies past it, is marked from the image's end.
    const std::uint64_t image_end = nodes.back().x + nodes.back().width;
    // At exactly the budget no shade is drawn, so the case counts as marked from the start.
    bool marked = c.budget == image.size;
    for (const Shape& shape : rects_of(svg)) {
      if (shape.classes == "free") {
        EXPECT_LT(image.size, c.budget) << c.title;
        EXPECT_EQ(image_end, shape.x) << c.title;
        EXPECT_EQ(line, shape.x + shape.width) << c.title;
        marked = true;
      } else if (shape.classes == "over") {
        EXPECT_GT(image.size, c.budget) << c.title;
        EXPECT_EQ(line, shape.x) << c.title;
        EXPECT_EQ(image_end, shape.x + shape.width) << c.title;
        marked = true;
      }
    }
    EXPECT_TRUE(marked) << c.title;
  }
}

TEST(StorageMap, WritesANameOnItsBlockOnlyWhereItFits) {
  // At 10000 bytes, 9000 give 900000 thousandths, room for "upgrade" (57000 needed), while the 100
  // bytes of "config.txt" give 10000 of the 78000 it needs.
  const SizeImage image{"p.img", 10000, false, 0};
  const MapScale scale = map_scale(image.size, false, 0);
  const std::string wide =
      map_node(scale, {0, "upgrade", true, 0, 9000, "ok", "", {}}, image.size, MapMark::NONE);
  const std::string narrow =
      map_node(scale, {1, "config.txt", false, 9000, 100, "ok", "", {}}, image.size, MapMark::NONE);
  EXPECT_NE(std::string::npos, wide.find(">upgrade</text>")) << wide;
  EXPECT_EQ(std::string::npos, narrow.find("<text")) << narrow;
  // Its tooltip names it all the same.
  EXPECT_NE(std::string::npos,
            narrow.find("<title>config.txt: 100 bytes (100 B), 1.0% of the image</title>"))
      << narrow;
  // Markup characters in a name must come out as entities in the label, and the PROBLEM mark adds
  // its class after the kind's.
  const std::string hostile =
      map_node(scale, {2, "<b>\"&'", false, 0, 9000, "BAD", "", {}}, image.size, MapMark::PROBLEM);
  EXPECT_NE(std::string::npos, hostile.find(">&lt;b&gt;&quot;&amp;&#39;</text>")) << hostile;
  EXPECT_NE(std::string::npos, hostile.find("class=\"node problem\"")) << hostile;
}

TEST(StorageMap, WritesPositionsAsShortDecimals) {
  EXPECT_EQ("0", map_number(0));
  EXPECT_EQ("1000", map_number(MAP_END));
  EXPECT_EQ("12.345", map_number(12345));
  EXPECT_EQ("0.5", map_number(500));
  // Only trailing zeros are dropped: 3070 keeps the zero between its digits.
  EXPECT_EQ("3.07", map_number(3070));
}

}  // namespace
