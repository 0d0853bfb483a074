/*
 * Checks the Markdown report end to end: an image of three nodes and 200 trailing erased bytes is
 * built in memory and run through inspect_image with a budget. The whole output is then compared
 * with the expected text, including name escaping, shares, the budget line, the problem list and
 * the verdict.
 */
#include "markdown_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "inspector.h"
#include "node_bytes.h"
#include "scratch.h"

namespace {

// The moment every check here is made: 2026-12-12 15:22:16 UTC.
constexpr std::int64_t NOW = 1797088936;

// What one run gives back: the exit status and everything written to each stream.
struct Report {
  int status;
  std::string output;
  std::string errors;
};

// corvane-inspect --markdown [--max-size budget] p.img, on image held in memory.
Report markdown_of(const std::string& image, const std::uint64_t budget = 0) {
  const ImageFile file{memory_image_source(image), {}};
  InspectOptions options{};
  options.markdown = true;
  // A budget of 0 stands for no --max-size, which leaves out the share-of-the-budget column and
  // the budget line.
  options.has_max_size = budget > 0;
  options.max_size = budget;
  options.image = native_name("p.img");
  std::FILE* const out = temporary_stream();
  std::FILE* const errors = temporary_stream();
  // The fixed NOW keeps the report the same whatever the clock says when the test runs.
  const int status = inspect_image(file, options, open_measured_input, NOW, out, errors);
  return {status, stream_contents(out), stream_contents(errors)};
}

TEST(MarkdownReport, ShowsEachNodesShareOfTheImageAndOfTheBudget) {
  std::string bad = node_bytes("a|`b`", "abc");
  // Byte 52 is the first payload byte after the 52-byte descriptor, the 'a' of "abc". Flipping its
  // low bit lowers the sum by one, which is why the expected line reads 0x00000126 against
  // 0x00000125.
  bad[52] ^= 1;  // no longer sums to its checksum
  const std::string image =
      node_bytes("upgrade", std::string(948, 'f'), NODE_FLAG_UPGRADE, 0x00294823) +
      node_bytes("config.txt", "led=on\n") + bad + std::string(200, '\xff');
  // Each node is 52 bytes plus its payload: 1000, 59 and 55, plus 200 bytes of padding, 1314 in
  // all. So 1000/1314 is 76.1% and 1000/2048 is 48.8%, 2048 − 1314 leaves 734, and node 2 starts
  // at 1000 + 59 = 1059.
  const Report report = markdown_of(image, 2048);
  // The one checksum problem gives status 1 and the verdict "1 problem".
  EXPECT_EQ(1, report.status);
  EXPECT_EQ(
      "### Size of p.img\n"
      "\n"
      "| index | node | kind | size | share of the image | share of the budget |\n"
      "| ---: | :--- | :--- | ---: | ---: | ---: |\n"
      "| 0 | upgrade | firmware | 1000 bytes (1000 B) | 76.1% | 48.8% |\n"
      "| 1 | config.txt | file | 59 bytes (59 B) | 4.5% | 2.9% |\n"
      "| 2 | a\\|\\`b\\` | file, 1 problem | 55 bytes (55 B) | 4.2% | 2.7% |\n"
      "|  | padding (0xff) |  | 200 bytes (200 B) | 15.2% | 9.8% |\n"
      "|  | **total** | 3 nodes | **1314 bytes (1.3 KiB)** | 100.0% | 64.2% |\n"
      "\n"
      "Budget (--max-size): 734 bytes (734 B) left of 2048 bytes (2.0 KiB)\n"
      "\n"
      "made at 1998-03-12 09:56:37 UTC (SOURCE_DATE_EPOCH=889696597) or 1988-10-02 03:33:12 UTC "
      "(SOURCE_DATE_EPOCH=591766392) or 1970-01-01 00:00:01 UTC (SOURCE_DATE_EPOCH=1)\n"
      "\n"
      "- problem: node 2 at offset 1059: checksum: expected 0x00000126, found 0x00000125 (the sum "
      "of the stored payload)\n"
      "\n"
      "**3 nodes, 1314 bytes, 1 problem**\n",
      report.output);
}

}  // namespace
