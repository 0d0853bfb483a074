/*
 * Checks compare_images on small images built in memory with node_bytes: which bytes make two
 * images differ, how the listing and JSON forms name each difference, text line diffs, erased
 * padding after the nodes, images whose bytes change between readings, an output that cannot be
 * written, and the Markdown and HTML size reports under a budget. The compare helpers run a
 * comparison into temporary streams under the names old.img and new.img and return the status with
 * both streams' text. The rewritten sources fake files that change between readings by counting
 * their own calls through shared counters.
 */
#include "diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "byte_order.h"
#include "html_report.h"
#include "inspect_status.h"
#include "inspect_text.h"
#include "json_report.h"
#include "listing.h"
#include "markdown_report.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "page_file.h"
#include "report.h"
#include "scratch.h"
#include "storage_map.h"
#include "text_diff.h"

namespace {

// The moment every comparison here is made: 2026-12-12 15:22:16 UTC.
constexpr std::int64_t NOW = 1797088936;

// As the cases show, A is 55 bytes (a 52-byte descriptor plus "abc") and B is 56 bytes, so a node
// after A starts at offset 55 and one after B at 56.
const std::string A = node_bytes("a.txt", "abc");
const std::string B = node_bytes("b.txt", "beta");

// Field offsets within a descriptor.
constexpr std::size_t MAGIC = 0;
constexpr std::size_t VERSION = 4;
constexpr std::size_t FILE_SIZE = 16;
constexpr std::size_t HEADER_SIZE = 20;
// The name field runs for 16 bytes from here, so NAME + 15 is its last byte and the payload starts
// at 52.
constexpr std::size_t NAME = 36;

struct Comparison {
  int status;
  std::string output;
  std::string errors;
};

Comparison compare(const ImageSource& old_image, const ImageSource& new_image,
                   const DiffForm& form = LISTING_DIFF) {
  std::FILE* const out = temporary_stream();
  std::FILE* const errors = temporary_stream();
  const int status = compare_images({&old_image, "old.img"}, {&new_image, "new.img"},
                                    DiffOutputs{&form}, NOW, out, errors);
  return {status, stream_contents(out), stream_contents(errors)};
}

Comparison compare(const std::string& old_image, const std::string& new_image,
                   const DiffForm& form = LISTING_DIFF) {
  return compare(memory_image_source(old_image), memory_image_source(new_image), form);
}

// Both helpers take the image by value, so the shared constants A and B stay unchanged.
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
  // Every single-node case below pairs node 0 at offset 0 on both sides, so its line starts with
  // this prefix.
  const std::string PAIR = "changed \"a.txt\": old node 0 at offset 0, new node 0 at offset 0: ";
  struct Case {
    const char* title;
    std::string old_image;
    std::string new_image;
    std::string difference;  // the one line of the difference, or none
    nlohmann::json content_changed;
  };
  // "a.txt" has 5 bytes, so its NUL is at NAME + 5 and NAME + 6 is past it: the content is the
  // same, yet the bytes differ. "abc" against "abcd" differs at byte 3, where the shorter payload
  // ends. Trailing "xy" against "xz" sits at offset 55, after A, and differs from its byte 1.
  const Case cases[] = {
      {"the same bytes", A + B, A + B, "", nullptr},
      {"a byte after the name's NUL", A, with_byte(A, NAME + 6, 'X'),
       PAIR + "same content: name field after the NUL differs", false},
      {"the last byte of the name field", A, with_byte(A, NAME + 15, 'X'),
       PAIR + "same content: name field after the NUL differs", false},
      {"the version", A, with_number(A, VERSION, 53), PAIR + "same content: version differs",
       false},
      {"the magic", B + A, with_number(B + A, 56 + MAGIC, 0x6E6F6466),
       "changed \"a.txt\": old node 1 at offset 56, new node 1 at offset 56: same content: magic "
       "differs",
       false},
      {"the header size", A, with_number(A, HEADER_SIZE, 0),
       PAIR + "same content: header_size differs", false},
      {"the file size alone", A, with_number(A, FILE_SIZE, 4),
       PAIR + "same content: file_size differs", false},
      {"a size, as a node grows", A, node_bytes("a.txt", "abcd"),
       PAIR +
           "content changed: size 3 -> 4, checksum 0x00000126 -> 0x0000018a, payload from byte 3",
       true},
      {"trailing bytes", A + "xy", A + "xz",
       "changed bytes after the nodes: old 2 at offset 55, new 2 at offset 55, from byte 1",
       nullptr},
      {"trailing bytes in one image only", A, A + "xy",
       "changed bytes after the nodes: old 0 at offset 55, new 2 at offset 55, from byte 0",
       nullptr},
  };
  // Each case runs twice: the listing decides sameness by its summary line, and the JSON form by
  // its same and difference_count fields.
  for (const Case& c : cases) {
    const Comparison text = compare(c.old_image, c.new_image);
    const bool same = c.difference.empty();
    EXPECT_EQ(same, text.output.find("the same nodes with the same bytes") != std::string::npos)
        << c.title;
    if (!same) {
      EXPECT_NE(std::string::npos, text.output.find(c.difference + "\n")) << c.title << "\n"
                                                                          << text.output;
    }
    // Every case has at most one difference, so difference_count is 0 or 1 and differences[0] is
    // the only entry.
    const nlohmann::json document =
        nlohmann::json::parse(compare(c.old_image, c.new_image, JSON_DIFF).output);
    EXPECT_EQ(same, document["same"]) << c.title;
    EXPECT_EQ(same ? 0 : 1, document["difference_count"]) << c.title;
    if (!same) {
      EXPECT_EQ(c.content_changed, document["differences"][0]["content_changed"]) << c.title;
    }
  }
}

// The checksum field of a node as the lines show it.
std::string checksum_of(const std::string& node) {
  // Offset 24 is taken from the start of the string, so this reads the right checksum only for a
  // node built alone.
  return hex32(get_le32(reinterpret_cast<const std::uint8_t*>(node.data()) + 24));
}

// The lines before the dates and the summary: the differences.
std::string differences_of(const std::string& output) {
  // The cut stops at the first "old: ", which starts the dates. If the output has none, npos keeps
  // it whole.
  return output.substr(0, output.find("old: "));
}

// Two session keys. The listing shows them in lower-case hex, as the expected lines spell them.
constexpr std::uint32_t KEY = 0x00294823;
constexpr std::uint32_t NEW_KEY = 0x6F2E0403;

// Each pair that differs says whether its content, the payload as the device gets it, changed;
// a pair of texts whose content changed shows the lines that did.
TEST(CompareImages, SaysWhetherTheContentChangedAndHowATextDid) {
  // The length is given, so the embedded NUL is kept. As the text-to-binary case shows, this
  // payload is not shown as text.
  const std::string binary("fw\0\x01\x02", 5);
  const std::string firmware = node_bytes("upgrade", binary, NODE_FLAG_UPGRADE, KEY);
  const std::string reencrypted = node_bytes("upgrade", binary, NODE_FLAG_UPGRADE, NEW_KEY);
  // Only the last byte differs (0x02 against 0x03), so the difference is found at byte 4 even
  // under two keys, because each side is decrypted with its own key before comparing.
  const std::string new_firmware =
      node_bytes("upgrade", std::string("fw\0\x01\x03", 5), NODE_FLAG_UPGRADE, NEW_KEY);
  const std::string config = node_bytes("config.txt", "led=on\nmode=1\n");
  const std::string new_config = node_bytes("config.txt", "led=off\nmode=1\n");
  // full's payload, long_line + "\nab\n", is exactly TEXT_SIZE_LIMIT bytes, so its lines are still
  // read. over adds one 'x' and passes the limit by one byte, so it gets no line diff. In full,
  // the 'b' sits at TEXT_SIZE_LIMIT - 2, the byte the case names as 65534.
  const std::string long_line(TEXT_SIZE_LIMIT - 4, 'x');
  const std::string full = node_bytes("full.txt", long_line + "\nab\n");
  const std::string new_full = node_bytes("full.txt", long_line + "\nac\n");
  const std::string over = node_bytes("over.txt", long_line + "x\nab\n");
  const std::string new_over = node_bytes("over.txt", long_line + "x\nac\n");
  const std::string b_changed = node_bytes("b.txt", "bEta");
  std::string many_lines;
  std::string other_lines;
  // None of the 101 old lines is among the 100 new ones. That makes 201 lines removed or added,
  // over the 200 the listing allows, so only the line counts are shown.
  for (int i = 0; i < 101; ++i) many_lines += "o" + std::to_string(i) + "\n";
  for (int i = 0; i < 100; ++i) other_lines += "n" + std::to_string(i) + "\n";
  const std::string many = node_bytes("many.txt", many_lines);
  const std::string other = node_bytes("many.txt", other_lines);
  // Payloads without a final newline, like "beta", get this marker after each of their lines.
  const std::string no_end = "  \\ No newline at end of file\n";
  struct Case {
    const char* title;
    std::string old_image;
    std::string new_image;
    std::string differences;
    nlohmann::json content_changed;
    nlohmann::json text_lines;
    nlohmann::json text_diff;
  };
  // The moved case swaps the order, so b.txt goes from old offset 55 to new offset 0. Its size
  // stays 4, so only the checksum is named.
  const Case cases[] = {
      {"firmware under a new key alone", firmware, reencrypted,
       "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0: same firmware, new "
       "session key: checksum " +
           checksum_of(firmware) + " -> " + checksum_of(reencrypted) +
           ", key 0x00294823 -> 0x6f2e0403\n",
       false, nullptr, nullptr},
      {"new firmware under a new key", firmware, new_firmware,
       "changed \"upgrade\": old node 0 at offset 0, new node 0 at offset 0: firmware changed, new "
       "session key: checksum " +
           checksum_of(firmware) + " -> " + checksum_of(new_firmware) +
           ", key 0x00294823 -> 0x6f2e0403, payload from byte 4\n",
       true, nullptr, nullptr},
      {"a text",
       config,
       new_config,
       "changed \"config.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "size 14 -> 15, checksum " +
           checksum_of(config) + " -> " + checksum_of(new_config) +
           ", payload from byte 5\n"
           "  @@ -1,2 +1,2 @@\n  -led=on\n  +led=off\n   mode=1\n",
       true,
       {{"old", 2}, {"new", 2}},
       {"@@ -1,2 +1,2 @@", "-led=on", "+led=off", " mode=1"}},
      {"a text moved and changed",
       A + B,
       b_changed + A,
       "moved \"b.txt\": old node 1 at offset 55, new node 0 at offset 0: content changed: "
       "checksum " +
           checksum_of(B) + " -> " + checksum_of(b_changed) + ", payload from byte 1\n" +
           "  @@ -1,1 +1,1 @@\n  -beta\n" + no_end + "  +bEta\n" + no_end,
       true,
       {{"old", 1}, {"new", 1}},
       {"@@ -1,1 +1,1 @@", "-beta", "\\ No newline at end of file", "+bEta",
        "\\ No newline at end of file"}},
      {"a text that became binary", config, node_bytes("config.txt", binary),
       "changed \"config.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "size 14 -> 5, checksum " +
           checksum_of(config) + " -> " + checksum_of(node_bytes("config.txt", binary)) +
           ", payload from byte 0\n",
       true, nullptr, nullptr},
      {"texts of 64 KiB",
       full,
       new_full,
       "changed \"full.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "checksum " +
           checksum_of(full) + " -> " + checksum_of(new_full) + ", payload from byte 65534\n" +
           "  @@ -1,2 +1,2 @@\n   " + long_line + "\n  -ab\n  +ac\n",
       true,
       {{"old", 2}, {"new", 2}},
       {"@@ -1,2 +1,2 @@", " " + long_line, "-ab", "+ac"}},
      {"texts with too many lines changed",
       many,
       other,
       "changed \"many.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "size " +
           std::to_string(many_lines.size()) + " -> " + std::to_string(other_lines.size()) +
           ", checksum " + checksum_of(many) + " -> " + checksum_of(other) +
           ", payload from byte 0\n"
           "  101 lines -> 100 lines, more than 200 lines removed or added: no line diff\n",
       true,
       {{"old", 101}, {"new", 100}},
       nullptr},
      {"texts over 64 KiB", over, new_over,
       "changed \"over.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "checksum " +
           checksum_of(over) + " -> " + checksum_of(new_over) + ", payload from byte 65535\n",
       true, nullptr, nullptr},
  };
  // Every case differs, so each expects INSPECT_PROBLEMS. text_lines and text_diff are null in
  // JSON wherever no line diff is shown.
  for (const Case& c : cases) {
    const Comparison text = compare(c.old_image, c.new_image);
    EXPECT_EQ(c.differences, differences_of(text.output)) << c.title;
    EXPECT_EQ(INSPECT_PROBLEMS, text.status) << c.title;
    const nlohmann::json document =
        nlohmann::json::parse(compare(c.old_image, c.new_image, JSON_DIFF).output);
    const nlohmann::json& difference = document["differences"][0];
    EXPECT_EQ(c.content_changed, difference["content_changed"]) << c.title;
    EXPECT_EQ(c.text_lines, difference["text_lines"]) << c.title;
    EXPECT_EQ(c.text_diff, difference["text_diff"]) << c.title;
  }
}

// A package and the same package read back from flash differ only in the erased bytes after the
// nodes: the line says so, and that the nodes are the same. They are still not the same bytes.
TEST(CompareImages, SaysWhenOnlyTheErasedPaddingDiffers) {
  // Nine bytes are too few for a 52-byte descriptor, so they stay after the nodes as padding, at
  // offset 55 after A.
  const std::string ff(9, '\xff');
  const std::string zeros(9, '\0');
  const nlohmann::json ff_padding = {{"offset", 55}, {"length", 9}, {"byte", 255}};
  struct Case {
    const char* title;
    std::string old_image;
    std::string new_image;
    std::string differences;
    nlohmann::json old_padding;
    nlohmann::json new_padding;
  };
  // A byte that is not erased makes the whole tail a plain byte difference, yet JSON still reports
  // the new side's padding. "xy" is not erased, so that side has no padding.
  const Case cases[] = {
      {"padding added", A, A + ff,
       "changed padding: old none, new 9 bytes of 0xff at offset 55; the nodes are the same\n",
       nullptr, ff_padding},
      {"padding removed", A + ff, A,
       "changed padding: old 9 bytes of 0xff at offset 55, new none; the nodes are the same\n",
       ff_padding, nullptr},
      {"another erased value",
       A + zeros,
       A + ff,
       "changed padding: old 9 bytes of 0x00 at offset 55, new 9 bytes of 0xff at offset 55; the "
       "nodes are the same\n",
       {{"offset", 55}, {"length", 9}, {"byte", 0}},
       ff_padding},
      {"a node changed too", A, node_bytes("a.txt", "abd") + ff,
       "changed \"a.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
       "checksum 0x00000126 -> 0x00000127, payload from byte 2\n"
       "  @@ -1,1 +1,1 @@\n  -abc\n  \\ No newline at end of file\n  +abd\n  \\ No newline at end "
       "of file\n"
       "changed padding: old none, new 9 bytes of 0xff at offset 55\n",
       nullptr, ff_padding},
      {"bytes after the padding", A, A + ff + "x",
       "changed bytes after the nodes: old 0 at offset 55, new 10 at offset 55, from byte 0\n",
       nullptr, ff_padding},
      {"too few bytes for a node, not erased", A + ff, A + "xy",
       "changed bytes after the nodes: old 9 at offset 55, new 2 at offset 55, from byte 0\n",
       ff_padding, nullptr},
  };
  for (const Case& c : cases) {
    const Comparison text = compare(c.old_image, c.new_image);
    EXPECT_EQ(c.differences, differences_of(text.output)) << c.title;
    EXPECT_EQ(INSPECT_PROBLEMS, text.status) << c.title;
    const nlohmann::json document =
        nlohmann::json::parse(compare(c.old_image, c.new_image, JSON_DIFF).output);
    // The tail's difference comes after every node's, so it is the last entry.
    const nlohmann::json& tail = document["differences"].back();
    EXPECT_EQ("tail", tail["change"]) << c.title;
    EXPECT_EQ(c.old_padding, tail["old"]["padding"]) << c.title;
    EXPECT_EQ(c.new_padding, tail["new"]["padding"]) << c.title;
    EXPECT_EQ(false, document["same"]) << c.title;
  }
  // The same padding on both sides is no difference, so the status is OK.
  const Comparison same = compare(A + ff, A + ff);
  EXPECT_EQ(INSPECT_OK, same.status);
  EXPECT_EQ("", differences_of(same.output));
}

// A source that gives other bytes at its second reading, as a file rewritten in the same tick of
// the clock would, or that says it was written after its first.
ImageSource rewritten(const std::string& first, const std::string& second, const bool says) {
  // Only the very first read_at call answers from first, and every later call answers from second.
  // The shared counters let copies of the source share one count.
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
  // When says is set, has_changed answers true from its second call on.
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
  // Byte 52 is B's first payload byte. NAME + 7 lies after the NUL of "b.txt", a byte the content
  // ignores but the digest still covers.
  const Case cases[] = {
      {"a payload", A + B, rewritten(A + B, A + with_byte(B, 52, 'B'), false)},
      {"a descriptor", A + B, rewritten(A + B, A + with_byte(B, NAME + 7, 'X'), false)},
      {"the bytes after the nodes", trailed, rewritten(trailed, A + "xz", false)},
      {"the file says so", A + B, rewritten(A + B, A + B, true)},
  };
  for (const Case& c : cases) {
    const Comparison text = compare(memory_image_source(c.old_image), c.new_image);
    EXPECT_EQ(INSPECT_FAILED, text.status) << c.title;
    // The comparison fails before any difference is written, so the output stays empty.
    EXPECT_EQ("", text.output) << c.title;
    // After the problems of the first reading, if any.
    const std::string failure =
        "corvane-inspect: cannot read new.img: it changed while it was read\n";
    // The first reading may have named problems before this message, so only the end of errors is
    // checked.
    ASSERT_GE(text.errors.size(), failure.size()) << c.title;
    EXPECT_EQ(failure, text.errors.substr(text.errors.size() - failure.size())) << c.title;
  }
}

// A source whose bytes are rewritten once it was read to its end twice, as the texts that
// changed are read a third time to show their lines: it says nothing of it.
ImageSource rewritten_after_two_readings(const std::string& first, const std::string& later) {
  // readings counts has_changed calls. Once two have been made, read_at answers from the later
  // bytes. has_changed always answers false, so the second reading still passes.
  ImageSource source = memory_image_source(first);
  const ImageSource rewritten_source = memory_image_source(later);
  const auto readings = std::make_shared<int>(0);
  source.read_at = [first = source.read_at, rewritten_source, readings](
                       std::uint8_t* const bytes, const std::size_t length,
                       const std::uint64_t offset, std::string* const reason) {
    return *readings < 2 ? first(bytes, length, offset, reason)
                         : rewritten_source.read_at(bytes, length, offset, reason);
  };
  source.has_changed = [readings] {
    ++*readings;
    return false;
  };
  return source;
}

// The lines of a text are read a third time, as they are written: bytes that differ from the
// first reading stop the report there, before the verdict.
TEST(CompareImages, StopsWhereATextChangedBeforeItsLinesWereShown) {
  const std::string config = node_bytes("config.txt", "led=on\n");
  const std::string new_config = node_bytes("config.txt", "led=off\n");
  const std::string b_changed = node_bytes("b.txt", "bEta");
  const std::string old_image = config + B;
  const std::string new_image = new_config + b_changed;
  // "led=on\n" (7 bytes) against "led=off\n" (8 bytes) first differs at byte 5, 'n' against 'f'.
  const std::string config_lines =
      "changed \"config.txt\": old node 0 at offset 0, new node 0 at offset 0: content changed: "
      "size 7 -> 8, checksum " +
      checksum_of(config) + " -> " + checksum_of(new_config) +
      ", payload from byte 5\n  @@ -1,1 +1,1 @@\n  -led=on\n  +led=off\n";
  struct Case {
    const char* title;
    ImageSource old_source;
    ImageSource new_source;
    std::string output;  // written before the change was found
    const char* image;   // the image named
  };
  // Byte 53 of config is its payload's 'e'. config is the first pair, so the old image's change is
  // found before anything is written, and the output stays empty.
  const Case cases[] = {
      {"the second text's payload", memory_image_source(old_image),
       rewritten_after_two_readings(new_image, new_config + with_byte(b_changed, 52, 'B')),
       config_lines, "new.img"},
      {"the second text's descriptor", memory_image_source(old_image),
       rewritten_after_two_readings(new_image, new_config + with_byte(b_changed, NAME + 7, 'X')),
       config_lines, "new.img"},
      {"the first text, in the old image",
       rewritten_after_two_readings(old_image, with_byte(config, 53, 'E') + B),
       memory_image_source(new_image), "", "old.img"},
  };
  // errors holds just this one message, because neither image had a problem at its first reading.
  for (const Case& c : cases) {
    const Comparison text = compare(c.old_source, c.new_source);
    EXPECT_EQ(INSPECT_FAILED, text.status) << c.title;
    EXPECT_EQ(c.output, text.output) << c.title;
    EXPECT_EQ(
        "corvane-inspect: cannot read " + std::string(c.image) + ": it changed while it was read\n",
        text.errors)
        << c.title;
  }
}

class UnwritableReport : public ScratchTest {};

// Once the report cannot be written, no text is read again to show its lines: the run fails for
// the report, not for a text that changed after it could no longer be shown.
TEST_F(UnwritableReport, ReadsNoTextAgainOnceItCannotBeWritten) {
  write_file(scratch / "read-only", "");
  // The stream is opened for reading only, so every write to it fails.
  std::FILE* const out = std::fopen((scratch / "read-only").string().c_str(), "rb");
  ASSERT_NE(nullptr, out);
  std::FILE* const errors = temporary_stream();
  const ImageSource old_image = memory_image_source(node_bytes("config.txt", "led=on\n"));
  // A node added, the first line that cannot be written, then a text whose content changed.
  const std::string new_image_bytes = B + node_bytes("config.txt", "led=off\n");
  const ImageSource new_image =
      rewritten_after_two_readings(new_image_bytes, with_byte(new_image_bytes, 56 + 53, 'E'));
  EXPECT_EQ(INSPECT_FAILED, compare_images({&old_image, "old.img"}, {&new_image, "new.img"},
                                           DiffOutputs{&LISTING_DIFF}, NOW, out, errors));
  std::fclose(out);
  const std::string written = stream_contents(errors);
  // The failed write is the first message on errors.
  EXPECT_EQ(0u, written.find("corvane-inspect: cannot write standard output: ")) << written;
  EXPECT_EQ(std::string::npos, written.find("changed while it was read")) << written;
}

}  // namespace

namespace {

// The size reports of --diff --max-size budget: the Markdown on standard output, and the page.
struct SizeComparison {
  int status;
  std::string markdown;
  std::string page;
  std::string errors;
};

// compare_sizes wires the Markdown form with a tally and budget, plus the HTML page under
// scratch/r.html, much as diff_images does for --html with --max-size. The status is the worse of
// the comparison's and the page's.
class SizeReports : public ScratchTest {
 protected:
  SizeComparison compare_sizes(const std::string& old_bytes, const std::string& new_bytes,
                               const std::uint64_t budget) {
    const ImageSource old_image = memory_image_source(old_bytes);
    const ImageSource new_image = memory_image_source(new_bytes);
    SizeTally markdown{};
    markdown.image = {"", 0, true, budget};
    SizeTally page_tally{};
    page_tally.image = markdown.image;
    PageFile page{};
    ReportOutput page_out{nullptr, false, "", &page_tally};
    std::string error;
    EXPECT_EQ(INSPECT_OK,
              open_page((scratch / "r.html").native(), nullptr, 0, &page, &page_tally, &error))
        << error;
    std::FILE* const out = temporary_stream();
    std::FILE* const errors = temporary_stream();
    int status =
        compare_images({&old_image, "old.img"}, {&new_image, "new.img"},
                       DiffOutputs{&MARKDOWN_DIFF, &markdown, true, budget, &HTML_DIFF, &page_out},
                       NOW, out, errors);
    status = std::max(status, finish_page(&page, &page_out, errors));
    return {status, stream_contents(out), read_file(scratch / "r.html"), stream_contents(errors)};
  }
};

TEST_F(SizeReports, ShowWhatGrewWhatCameAndWentAndWhatIsLeftOfTheBudget) {
  // The payloads make nodes of 1000 and 2000 bytes (948 and 1948 plus a 52-byte descriptor). logo
  // is 152 bytes and extra.txt 56. Totals: old 1000 + 55 + 152 = 1207, new 2000 + 55 + 56 = 2111.
  // Against 2048, that leaves 841 bytes for old and 63 bytes over for new.
  const std::string firmware = node_bytes("upgrade", std::string(948, 'f'), NODE_FLAG_UPGRADE, 7);
  const std::string grown = node_bytes("upgrade", std::string(1948, 'f'), NODE_FLAG_UPGRADE, 8);
  const std::string logo = node_bytes("logo|raw", std::string(100, 'l'));
  const std::string extra = node_bytes("extra.txt", "more");
  const SizeComparison c = compare_sizes(firmware + A + logo, grown + A + extra, 2048);
  // The new image passes the budget, which is a problem of its own besides the differences.
  EXPECT_EQ(INSPECT_PROBLEMS, c.status);
  EXPECT_EQ(
      "### Size of old.img -> new.img\n"
      "\n"
      "| node | change | old size | new size | growth |\n"
      "| :--- | :--- | ---: | ---: | ---: |\n"
      "| upgrade | changed: firmware changed, new session key | 1000 bytes (1000 B) | 2000 bytes "
      "(2.0 KiB) | +1000 |\n"
      "| logo\\|raw | removed | 152 bytes (152 B) |  | -152 |\n"
      "| extra.txt | added |  | 56 bytes (56 B) | +56 |\n"
      "| **total** | 3 differences, 1 node the same | 1207 bytes (1.2 KiB) | **2111 bytes "
      "(2.1 KiB)** | **+904** |\n"
      "\n"
      "Budget (--max-size): old: 841 bytes (841 B) left of 2048 bytes (2.0 KiB); new: 63 "
      "bytes over the budget of 2048 bytes (2.0 KiB)\n"
      "\n"
      "- old: made at 1983-10-08 19:03:29 UTC (SOURCE_DATE_EPOCH=434487809)\n"
      "- new: made at 1993-03-18 01:26:54 UTC (SOURCE_DATE_EPOCH=732418014) or 1974-06-16 "
      "21:53:43 UTC (SOURCE_DATE_EPOCH=140651623)\n"
      "- new: 1 problem, each named on standard error\n"
      "\n"
      "**old 3 nodes, new 3 nodes, 1207 -> 2111 bytes (+904), 3 differences, 1 problem**\n",
      c.markdown);
  EXPECT_EQ(
      "corvane-inspect: new.img: image: size: expected at most 2048 bytes (--max-size), "
      "found 2111 bytes, 63 bytes over\n",
      c.errors);
  // Both maps to one scale, the larger image's: the node after the firmware moves by its growth.
  const MapScale scale = map_scale(2111, true, 2048);
  // A follows the firmware, so its rectangle starts at 1000 on the old map and 2000 on the new.
  EXPECT_NE(std::string::npos, c.page.find("<rect class=\"node odd\" x=\"" +
                                           map_number(map_position(scale, 1000)) + "\""))
      << c.page;
  EXPECT_NE(std::string::npos, c.page.find("<rect class=\"node odd\" x=\"" +
                                           map_number(map_position(scale, 2000)) + "\""));
  EXPECT_NE(std::string::npos, c.page.find("<rect class=\"node removed\""));
  EXPECT_NE(std::string::npos, c.page.find("<rect class=\"node added\""));
  EXPECT_NE(std::string::npos, c.page.find("<rect class=\"node firmware changed\""));
  EXPECT_NE(std::string::npos, c.page.find("<td class=\"n grew\">+1000</td>"));
  EXPECT_LT(c.page.find("<svg class=\"map\" xmlns"), c.page.find("<td class=\"n grew\">+1000</td>"))
      << "the maps come before the first difference's row";
  EXPECT_NE(std::string::npos, c.page.find("<td>logo|raw</td><td>removed</td>"));
  EXPECT_NE(std::string::npos, c.page.find("<td class=\"n shrank\">-152</td>"));
  // The page ends with "</html>\n", its last 8 bytes, so finish_page wrote it to the end.
  EXPECT_EQ(c.page.size() - 8, c.page.find("</html>\n"));
}

// Two images with no difference still get the whole report: the table's head and both maps come
// with the end where no difference brings them.
TEST_F(SizeReports, AreWholeWhereNothingDiffers) {
  // Identical images that fit the budget give OK and name no problem.
  const SizeComparison c = compare_sizes(A, A, 2048);
  EXPECT_EQ(INSPECT_OK, c.status);
  EXPECT_EQ(
      "### Size of old.img -> new.img\n"
      "\n"
      "| node | change | old size | new size | growth |\n"
      "| :--- | :--- | ---: | ---: | ---: |\n",
      c.markdown.substr(0, c.markdown.find("| **total**")));
  EXPECT_EQ("", c.errors);
  // Each of the two images gets its own map even though no difference was written.
  std::size_t maps = 0;
  for (std::size_t at = 0; (at = c.page.find("<svg class=\"map\" xmlns", at)) != std::string::npos;
       ++at) {
    ++maps;
  }
  EXPECT_EQ(2u, maps) << c.page;
  EXPECT_EQ(c.page.size() - 8, c.page.find("</html>\n"));
}

}  // namespace
