#include "inspector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "node_bytes.h"
#include "scratch.h"

namespace {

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
    return {status, stream_contents(out), stream_contents(errors)};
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

// A source over image that has been written meanwhile from its changed_from-th look on (counted
// from 1).
ImageFile changing_image(const std::string& image, const int changed_from) {
  ImageFile file{memory_image_source(image), {}};
  const auto looks = std::make_shared<int>(0);
  file.source.has_changed = [looks, changed_from] { return ++*looks >= changed_from; };
  return file;
}

// An image written while it was read gets no verdict, in the listing or in JSON, even when every
// byte read was fine: they may be half of one image and half of another.
TEST_F(InspectImage, GivesNoVerdictOnAnImageWrittenWhileItWasRead) {
  InspectOptions options{};
  options.image = native_name("p.img");
  const Inspection listed = inspect_file(changing_image(A + B, 1), options);
  EXPECT_EQ(INSPECT_FAILED, listed.status);
  EXPECT_EQ(HEADER + LINE_A +
                "    1          55  b.txt                              4  0x0000019c  ok\n" +
                "2 nodes read, the image could not be read to its end\n",
            listed.output);
  EXPECT_EQ("corvane-inspect: cannot read p.img: it changed while it was read\n", listed.errors);
  options.json = true;
  const nlohmann::json document =
      nlohmann::json::parse(inspect_file(changing_image(A + B, 1), options).output);
  EXPECT_EQ(false, document["complete"]);
  EXPECT_EQ(false, document["valid"]);
}

// An extracted file is put in place only while the image is as it was opened: once it has been
// written, nothing more is.
TEST_F(InspectImage, ExtractsNothingReadAfterTheImageWasWritten) {
  InspectOptions options{};
  options.image = native_name("p.img");
  options.extract = true;
  options.directory = (scratch / "out").native();
  // Looked at once before each file is put in place, and once at the end.
  const Inspection listed = inspect_file(changing_image(A + B, 2), options);
  EXPECT_EQ(INSPECT_FAILED, listed.status);
  EXPECT_EQ("abc", read_file(scratch / "out" / "a.txt"));
  EXPECT_EQ("<missing>", read_file(scratch / "out" / "b.txt"));
  EXPECT_EQ("corvane-inspect: cannot read p.img: it changed while it was read\n", listed.errors);
}

// What --against says of an input depends on the input being the file the plan measured, whole
// and unchanged when its last byte was compared: otherwise no match, and no command that would
// make the image again.
TEST_F(InspectImage, MatchesOnlyInputsReadWholeAndUnchanged) {
  const std::string path = (scratch / "a.txt").string();
  const InputOpener on_disk = open_measured_input;
  // The input as its comparison finds it: bytes that claim 3, and written from the second look
  // at it on (the first is made when it is opened, the second once it is compared).
  const auto in_memory = [](const std::string& bytes, const bool written) {
    return [bytes, written](const CheckedInput&, ImageSource* const source, std::string*) {
      *source = memory_image_source(bytes);
      source->size = 3;
      const auto looks = std::make_shared<int>(0);
      source->has_changed = [looks, written] { return written && ++*looks >= 2; };
      return INSPECT_OK;
    };
  };
  struct Case {
    const char* title;
    InputOpener open_input;
    std::string error;
  };
  const Case cases[] = {
      {"the file as measured", on_disk, ""},
      {"rewritten at its size after it was measured",
       [&](const CheckedInput& input, ImageSource* const source, std::string* const reason) {
         write_file(scratch / "a.txt", "abc");
         return on_disk(input, source, reason);
       },
       "corvane-inspect: cannot read input " + path + ": it changed while it was read\n"},
      {"written while compared", in_memory("abc", true),
       "corvane-inspect: cannot read input " + path + ": it changed while it was read\n"},
      {"grown while compared", in_memory("abcd", false),
       "corvane-inspect: cannot read input " + path + ": it grew beyond its 3 bytes\n"},
      {"shrunk while compared", in_memory("ab", false),
       "corvane-inspect: cannot read input " + path + ": it ended after 2 of its 3 bytes\n"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      write_file(scratch / "a.txt", "abc");
      // A file's times tick with a clock coarser than a write: the rewrite must be seen all the
      // same.
      std::filesystem::last_write_time(
          scratch / "a.txt",
          std::filesystem::last_write_time(scratch / "a.txt") - std::chrono::hours(1));
      open_input = c.open_input;
      InspectOptions options{};
      options.image = native_name("p.img");
      options.against = true;
      options.json = json;
      options.inputs = {native_name(path)};
      const Inspection listed = inspect_file({memory_image_source(A), {}}, options);
      const bool matches = c.error.empty();
      EXPECT_EQ(matches ? INSPECT_OK : INSPECT_FAILED, listed.status) << c.title;
      EXPECT_EQ(c.error, listed.errors) << c.title;
      if (!json) {
        EXPECT_EQ(matches, listed.output.find("rebuilt byte for byte") != std::string::npos)
            << c.title;
        continue;
      }
      const nlohmann::json document = nlohmann::json::parse(listed.output);
      EXPECT_EQ(matches, document["matches_inputs"]) << c.title;
      EXPECT_EQ(matches, !document["against"]["rebuild_command"].is_null()) << c.title;
    }
  }
}

// The name field holds 0 after the name's NUL as corvane writes it, from the very first byte.
TEST_F(InspectImage, FindsAStrayByteRightAfterTheNameOfANode) {
  write_file(scratch / "a.txt", "abc");
  std::string image = A;
  image[36 + 6] = 'X';  // "a.txt", its NUL at 36 + 5, then X
  InspectOptions options{};
  options.image = native_name("p.img");
  options.against = true;
  options.inputs = {(scratch / "a.txt").native()};
  const Inspection listed = inspect_file({memory_image_source(image), {}}, options);
  EXPECT_EQ(INSPECT_PROBLEMS, listed.status);
  EXPECT_EQ(
      "corvane-inspect: node 0 at offset 0: name: expected 0 after the name's NUL, as corvane "
      "writes it, found 0x58 at byte 6 of the field\n",
      listed.errors);
}

}  // namespace
