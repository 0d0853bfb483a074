#include "diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "inspect_status.h"
#include "node_bytes.h"

namespace {

// The moment every comparison here is made: 2026-12-12 15:22:16 UTC.
constexpr std::int64_t NOW = 1797088936;

const std::string A = node_bytes("a.txt", "abc");
const std::string B = node_bytes("b.txt", "beta");

// Field offsets within a descriptor.
constexpr std::size_t MAGIC = 0;
constexpr std::size_t VERSION = 4;
constexpr std::size_t FILE_SIZE = 16;
constexpr std::size_t HEADER_SIZE = 20;
constexpr std::size_t NAME = 36;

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

struct Comparison {
  int status;
  std::string output;
  std::string errors;
};

Comparison compare(const ImageSource& old_image, const ImageSource& new_image,
                   const bool json = false) {
  std::FILE* const out = std::tmpfile();
  std::FILE* const errors = std::tmpfile();
  const int status =
      compare_images({&old_image, "old.img"}, {&new_image, "new.img"}, json, NOW, out, errors);
  return {status, contents(out), contents(errors)};
}

Comparison compare(const std::string& old_image, const std::string& new_image,
                   const bool json = false) {
  return compare(memory_image_source(old_image), memory_image_source(new_image), json);
}

std::string with_byte(std::string image, const std::size_t offset, const char byte) {
  image[offset] = byte;
  return image;
}

std::string with_number(std::string image, const std::size_t offset, const std::uint32_t value) {
  put_number(&image, offset, value);
  return image;
}

// Two images are the same only when they hold the same bytes: every byte of every descriptor,
// every payload byte and every byte after the nodes is compared, and each field that differs is
// named, also in images that have problems of their own.
TEST(CompareImages, CallsTheSameOnlyWhatHoldsTheSameBytes) {
  const std::string PAIR = "changed \"a.txt\": old node 0 at offset 0, new node 0 at offset 0: ";
  struct Case {
    const char* title;
    std::string old_image;
    std::string new_image;
    std::string difference;  // the one line of the difference, or none
  };
  const Case cases[] = {
      {"the same bytes", A + B, A + B, ""},
      {"a byte after the name's NUL", A, with_byte(A, NAME + 6, 'X'),
       PAIR + "name field after the NUL differs"},
      {"the last byte of the name field", A, with_byte(A, NAME + 15, 'X'),
       PAIR + "name field after the NUL differs"},
      {"the version", A, with_number(A, VERSION, 53), PAIR + "version differs"},
      {"the magic", A, with_number(A, MAGIC, 0x6E6F6466), PAIR + "magic differs"},
      {"the header size", A, with_number(A, HEADER_SIZE, 0), PAIR + "header_size differs"},
      {"the file size alone", A, with_number(A, FILE_SIZE, 4), PAIR + "file_size differs"},
      {"a size, as a node grows", A, node_bytes("a.txt", "abcd"),
       PAIR + "size 3 -> 4, checksum 0x00000126 -> 0x0000018a, payload from byte 3"},
      {"trailing bytes", A + "xy", A + "xz",
       "changed bytes after the nodes: old 2 at offset 55, new 2 at offset 55, from byte 1"},
      {"trailing bytes in one image only", A, A + "xy",
       "changed bytes after the nodes: old 0 at offset 55, new 2 at offset 55, from byte 0"},
  };
  for (const Case& c : cases) {
    const Comparison text = compare(c.old_image, c.new_image);
    const bool same = c.difference.empty();
    EXPECT_EQ(same, text.output.find("the same nodes with the same bytes") != std::string::npos)
        << c.title;
    if (!same) {
      EXPECT_NE(std::string::npos, text.output.find(c.difference + "\n")) << c.title << "\n"
                                                                          << text.output;
    }
    const nlohmann::json document =
        nlohmann::json::parse(compare(c.old_image, c.new_image, true).output);
    EXPECT_EQ(same, document["same"]) << c.title;
    EXPECT_EQ(same ? 0 : 1, document["difference_count"]) << c.title;
  }
}

// A source that gives other bytes at its second reading, as a file rewritten in the same tick of
// the clock would, or that says it was written after its first.
ImageSource rewritten(const std::string& first, const std::string& second, const bool says) {
  ImageSource source = memory_image_source(first);
  const ImageSource later = memory_image_source(second);
  const auto reads = std::make_shared<int>(0);
  source.read_at = [first = source.read_at, later, reads](
                       std::uint8_t* const bytes, const std::size_t length,
                       const std::uint64_t offset, std::string* const reason) {
    return ++*reads == 1 ? first(bytes, length, offset, reason)
                         : later.read_at(bytes, length, offset, reason);
  };
  // Looked at once at the end of each reading: written after the first.
  const auto looks = std::make_shared<int>(0);
  source.has_changed = [says, looks] { return says && ++*looks >= 2; };
  return source;
}

// Each image is read twice, once to pair the nodes and once to compare them: bytes that differ
// between the two readings, or an image written meanwhile, give no verdict.
TEST(CompareImages, GivesNoVerdictOnAnImageThatChangedBetweenItsReadings) {
  const std::string trailed = A + "xy";
  struct Case {
    const char* title;
    std::string old_image;
    ImageSource new_image;
  };
  const Case cases[] = {
      {"a payload", A + B, rewritten(A + B, A + with_byte(B, 52, 'B'), false)},
      {"a descriptor", A + B, rewritten(A + B, A + with_byte(B, NAME + 7, 'X'), false)},
      {"the bytes after the nodes", trailed, rewritten(trailed, A + "xz", false)},
      {"the file says so", A + B, rewritten(A + B, A + B, true)},
  };
  for (const Case& c : cases) {
    const Comparison text = compare(memory_image_source(c.old_image), c.new_image);
    EXPECT_EQ(INSPECT_FAILED, text.status) << c.title;
    EXPECT_EQ("", text.output) << c.title;
    // After the problems of the first reading, if any.
    const std::string failure =
        "corvane-inspect: cannot read new.img: it changed while it was read\n";
    ASSERT_GE(text.errors.size(), failure.size()) << c.title;
    EXPECT_EQ(failure, text.errors.substr(text.errors.size() - failure.size())) << c.title;
  }
}

}  // namespace
