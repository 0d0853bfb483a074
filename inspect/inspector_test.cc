#include "inspector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "node_bytes.h"
#include "scratch.h"

namespace {

// Everything a stream received, read back.
std::string contents(std::FILE* const stream) {
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(stream);
  return text;
}

// The moment every check here is made: 2026-12-12 15:22:16 UTC.
constexpr std::int64_t NOW = 1797088936;

struct Inspection {
  int status;
  std::string output;
  std::string errors;
};

class InspectImage : public ScratchTest {
 protected:
  // Inspects image as a source that claims size bytes when it is opened: fewer than it has, as
  // if it grew after it was measured, or more, as if it shrank.
  Inspection inspect(const std::string& image, const std::int64_t size, const bool json) {
    ImageFile file{memory_image_source(image), {}};
    file.source.size = static_cast<std::uint64_t>(size);
    InspectOptions options{};
    options.json = json;
    options.image = native_name("p.img");
    return inspect_file(file, options);
  }
  Inspection inspect_file(const ImageFile& file, const InspectOptions& options) {
    std::FILE* const out = std::tmpfile();
    std::FILE* const errors = std::tmpfile();
    const int status = inspect_image(file, options, open_input, now, out, errors);
    return {status, contents(out), contents(errors)};
  }
  std::int64_t now = NOW;
  InputOpener open_input = open_measured_input;
};

const std::string A = node_bytes("a.txt", "abc");
const std::string B = node_bytes("b.txt", "beta");
const std::string HEADER =
    "index      offset  name             flag           size  checksum    check  key\n";
const std::string LINE_A =
    "    0           0  a.txt                              3  0x00000126  ok\n";

TEST_F(InspectImage, NeverCallsValidAnImageThatShrankWhileItWasRead) {
  const Inspection listed = inspect(A, 55 + 56, false);
  EXPECT_EQ(INSPECT_FAILED, listed.status);
  EXPECT_EQ(HEADER + LINE_A + "1 node read, the image could not be read to its end\n",
            listed.output);
  EXPECT_EQ("corvane-inspect: cannot read p.img: it ended after 55 of its 111 bytes\n",
            listed.errors);
  const nlohmann::json document = nlohmann::json::parse(inspect(A, 55 + 56, true).output);
  EXPECT_EQ(1, document["node_count"]);
  EXPECT_EQ(0, document["problem_count"]);
  EXPECT_EQ(false, document["complete"]);
  EXPECT_EQ(false, document["valid"]);
}

// A node that cannot be read whole is listed as far as it was read, its checksum unchecked.
TEST_F(InspectImage, ListsTheNodeAReadEndedInAsFarAsItWasRead) {
  const Inspection listed = inspect(A + B.substr(0, 53), 55 + 56, false);
  EXPECT_EQ(HEADER + LINE_A +
                "    1          55  b.txt                              4  0x0000019c  -\n"
                "2 nodes read, the image could not be read to its end\n",
            listed.output);
  EXPECT_EQ("corvane-inspect: cannot read p.img: it ended after 108 of its 111 bytes\n",
            listed.errors);
}

TEST_F(InspectImage, NeverCallsValidAnImageThatGrewWhileItWasRead) {
  const Inspection listed = inspect(A + B, 55, false);
  EXPECT_EQ(INSPECT_FAILED, listed.status);
  EXPECT_EQ(HEADER + LINE_A + "1 node read, the image could not be read to its end\n",
            listed.output);
  EXPECT_EQ("corvane-inspect: cannot read p.img: it grew beyond its 55 bytes\n", listed.errors);
  const nlohmann::json document = nlohmann::json::parse(inspect(A + B, 55, true).output);
  EXPECT_EQ(false, document["complete"]);
  EXPECT_EQ(false, document["valid"]);
}

// The made-at line comes after the nodes and before the summary line, and names the seeds not
// later than the moment of the check; a package dated later than that says so.
TEST_F(InspectImage, DatesThePackageAtTheMomentOfTheCheck) {
  const std::string image = node_bytes("upgrade", "fw", NODE_FLAG_UPGRADE, 0x6F2E0403) + A;
  const std::string lines =
      HEADER +
      "    0           0  upgrade          upgrade           2  0x000000db  ok     0x6f2e0403\n" +
      "    1          54  a.txt                              3  0x00000126  ok\n";
  struct Moment {
    std::int64_t now;
    std::string made;
  };
  const Moment moments[] = {
      {NOW, "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)\n"},
      {1997930205,
       "made at 2033-04-24 04:36:45 UTC (SOURCE_DATE_EPOCH=1997930205) or 2023-11-14 22:13:20 UTC "
       "(SOURCE_DATE_EPOCH=1700000000)\n"},
      {1699999999,
       "made in the future: 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000) or 2033-04-24 "
       "04:36:45 UTC (SOURCE_DATE_EPOCH=1997930205) or 2091-12-03 01:27:28 UTC "
       "(SOURCE_DATE_EPOCH=3847483648) or 2101-05-13 07:50:53 UTC "
       "(SOURCE_DATE_EPOCH=4145413853)\n"},
  };
  for (const Moment& moment : moments) {
    now = moment.now;
    const Inspection listed = inspect(image, static_cast<std::int64_t>(image.size()), false);
    EXPECT_EQ(INSPECT_OK, listed.status);
    EXPECT_EQ(lines + moment.made + "2 nodes, 109 bytes, valid\n", listed.output) << moment.now;
    EXPECT_EQ("", listed.errors);
  }
}

}  // namespace
