/*
 * Tests the HTML page by running inspect_image on an image held in memory with --html written into
 * the scratch directory. It checks that the page stands alone, escapes names and never shows
 * payloads, places map blocks to scale against the budget, lists rows in image order with each
 * decrypted file's SHA-256, and keeps thousands of spooled rows in order.
 */
#include "html_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "inspector.h"
#include "markup_text.h"
#include "node_bytes.h"
#include "page_file.h"
#include "payload.h"
#include "scratch.h"
#include "sha256.h"
#include "storage_map.h"

namespace {

// The moment every check here is made: 2026-12-12 15:22:16 UTC.
constexpr std::int64_t NOW = 1797088936;

class HtmlReport : public ScratchTest {
 protected:
  // corvane-inspect --html r.html [--max-size budget] p.img on image held in memory: the page.
  std::string page_of(const std::string& image, const std::uint64_t budget = 0) {
    // The run's status, what it writes to standard output and its messages stay in the fixture for
    // the test to check beside the page.
    const ImageFile file{memory_image_source(image), {}};
    InspectOptions options{};
    options.html = true;
    options.html_path = (scratch / "r.html").native();
    options.has_max_size = budget > 0;
    options.max_size = budget;
    options.image = native_name("p.img");
    std::FILE* const out = temporary_stream();
    std::FILE* const messages = temporary_stream();
    status = inspect_image(file, options, open_measured_input, NOW, out, messages);
    listing = stream_contents(out);
    errors = stream_contents(messages);
    return read_file(scratch / "r.html");
  }
  int status = -1;
  std::string listing;
  std::string errors;
};

// The node blocks of a page's map, not of its legend: each block's x as the SVG gives it.
std::vector<std::string> blocks_of(const std::string& page) {
  // Only the map's node blocks sit at y 20; the legend's swatches have x and y 0.5, so the regex
  // never picks them up.
  static const std::regex BLOCK("<rect class=\"node[^\"]*\" x=\"([0-9.]+)\" y=\"20\"");
  std::vector<std::string> blocks;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), BLOCK);
       it != std::sregex_iterator(); ++it) {
    blocks.push_back((*it)[1]);
  }
  return blocks;
}

// What a page must never hold to stand alone: a script, or anything it would load.
void expect_self_contained(const std::string& page) {
  // Each string marks a script or something the browser would fetch.
  for (const char* const loads :
       {"<script", "src=", "href=", "url(", "@import", "<link", "<iframe", "<object", "<embed"}) {
    EXPECT_EQ(std::string::npos, page.find(loads)) << loads;
  }
}

TEST_F(HtmlReport, ShowsTheMapTheListingAndEveryFactOfThePackage) {
  const std::vector<std::string> names = {"upgrade", "<i>x</i>", "a&b\"'", "plain.txt"};
  std::string bad = node_bytes(names[2], "abc");
  // Flipping the lowest bit of one byte of the third node makes its checksum fail, as the problem
  // row checked below shows.
  bad[52] ^= 1;
  // Four nodes, the first an upgrade node, then 300 bytes of 0xff that the report shows as
  // padding.
  const std::string image =
      node_bytes(names[0], std::string(948, 'f'), NODE_FLAG_UPGRADE, 0x00294823) +
      node_bytes(names[1], "<script>alert(1)</script>") + bad + node_bytes(names[3], "p") +
      std::string(300, '\xff');
  const std::string page = page_of(image, 4096);
  // Status 1, as one node has a problem.
  EXPECT_EQ(1, status);
  ASSERT_EQ(0u, page.find("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  // The page ends right after </html> and its newline, 8 characters.
  EXPECT_EQ(page.size() - 8, page.find("</html>\n"));
  expect_self_contained(page);
  // The payload is never shown, and no name as markup.
  EXPECT_EQ(std::string::npos, page.find("alert"));
  EXPECT_EQ(std::string::npos, page.find("<i>"));
  // The map, to scale against the budget, then the table in image order.
  const MapScale scale = map_scale(image.size(), true, 4096);
  const std::vector<std::string> blocks = blocks_of(page);
  ASSERT_EQ(4u, blocks.size());
  // Where each node starts in the image, by the lengths node_bytes gives the first three.
  const std::uint64_t offsets[] = {0, 1000, 1000 + 77, 1000 + 77 + 55};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(map_number(map_position(scale, offsets[i])), blocks[i]) << i;
  }
  EXPECT_NE(std::string::npos, page.find("class=\"node firmware\""));
  EXPECT_NE(std::string::npos, page.find("class=\"node problem\""));
  EXPECT_NE(std::string::npos,
            page.find("<line class=\"budget\" x1=\"" + map_number(map_position(scale, 4096))));
  // Rows are searched from the end of the first SVG, the map, each after the one before, so the
  // table's order is checked too.
  const std::size_t map_end = page.find("</svg>");
  std::size_t at = map_end;
  const WalkedImage walked = walk_image(image);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t row = page.find("<td>" + html_text(names[i]) + "</td>", at);
    ASSERT_NE(std::string::npos, row) << names[i];
    at = row;
    // The SHA-256 of the file the device gets: the firmware decrypted.
    std::string plain = walked.payloads[i];
    crypt_payload(reinterpret_cast<std::uint8_t*>(&plain[0]), plain.size(),
                  walked.nodes[i].descriptor.session_key);
    Sha256 hash = start_sha256();
    add_sha256(&hash, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    const std::string sha = sha256_text(finish_sha256(hash));
    EXPECT_NE(std::string::npos, page.find("<td class=\"sha\">" + sha + "</td>", row)) << i;
  }
  EXPECT_NE(std::string::npos, page.find("padding (0xff)", at));
  // colspan 8, as the budget makes 9 columns.
  EXPECT_NE(std::string::npos,
            page.find("<td colspan=\"8\">problem: node 2 at offset 1077: checksum: expected "
                      "0x00000126, found 0x00000125"))
      << page;
  Sha256 whole = start_sha256();
  add_sha256(&whole, reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  EXPECT_NE(std::string::npos,
            page.find("<p class=\"sha\">image sha256: " + sha256_text(finish_sha256(whole))));
  EXPECT_NE(std::string::npos, page.find("made at "));
  EXPECT_NE(std::string::npos,
            page.find("<p class=\"summary\">4 nodes, 1485 bytes, 1 problem</p>"));
  // Standard output still carries the listing.
  EXPECT_EQ(0u, listing.find("index      offset  name"));
}

TEST_F(HtmlReport, KeepsEveryRowOfAPackageOfThousandsOfNodesInOrder) {
  std::string image;
  // Payload lengths cycle through 0 to 96 bytes.
  const std::size_t count = 2000;
  for (std::size_t i = 0; i < count; ++i) {
    image += node_bytes("n" + std::to_string(i), std::string(i % 97, 'x'));
  }
  const std::string page = page_of(image);
  EXPECT_EQ(0, status) << errors;
  // The rows far outgrow one piece of the spool.
  ASSERT_GT(page.size(), 4 * PAGE_PIECE);
  EXPECT_EQ(count, blocks_of(page).size());
  std::size_t at = page.find("</svg>");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string cell = "<td>n" + std::to_string(i) + "</td>";
    const std::size_t row = page.find(cell, at);
    ASSERT_NE(std::string::npos, row) << i;
    // No row may appear twice, as copying the spool more than once would cause.
    EXPECT_EQ(std::string::npos, page.find(cell, row + 1)) << i;
    at = row;
  }
  EXPECT_NE(std::string::npos, page.find("2000 nodes, " + std::to_string(image.size()) +
                                         " bytes, valid</p>\n</body>\n</html>\n"));
  expect_self_contained(page);
}

}  // namespace
