#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "scratch.h"
#include "system_words.h"

namespace {

namespace fs = std::filesystem;

// A device that opens for reading without blocking and yields nothing.
#ifdef _WIN32
constexpr char DEVICE[] = "NUL";
#else
constexpr char DEVICE[] = "/dev/null";
#endif

using OpenInput = ScratchTest;

TEST_F(OpenInput, OpensAndMeasuresAFileButNeitherADirectoryNorADevice) {
  write_file(scratch / "a.txt", "abc");
  InputFile input;
  ASSERT_EQ(PLATFORM_OK, open_input((scratch / "a.txt").native(), &input));
  EXPECT_EQ(3, input.size);
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(3, read_input(input, bytes, sizeof bytes)) << "fewer than asked at the end";
  EXPECT_EQ(0, std::memcmp("abc", bytes, 3));
  EXPECT_EQ(0, read_input(input, bytes, sizeof bytes));
  close_input(input);
  EXPECT_EQ(PLATFORM_NOT_A_FILE, open_input(scratch.native(), &input));
  EXPECT_EQ(PLATFORM_NOT_A_FILE, open_input(native_name(DEVICE), &input));
  EXPECT_EQ(PLATFORM_FAILED, open_input((scratch / "missing").native(), &input));
  EXPECT_EQ(system_words(MISSING_FILE), system_reason());
}

// A piece read at an offset, wherever read_input stands: a file is compared node by node at the
// offsets its first reading found.
TEST_F(OpenInput, ReadsAtAnOffset) {
  write_file(scratch / "a.txt", "0123456789");
  InputFile input;
  ASSERT_EQ(PLATFORM_OK, open_input((scratch / "a.txt").native(), &input));
  EXPECT_EQ(0, input.origin);
  std::uint8_t bytes[8] = {};
  ASSERT_EQ(3, read_input(input, bytes, 3));
  EXPECT_EQ(4, read_input_at(input, bytes, 4, 6));
  EXPECT_EQ(0, std::memcmp("6789", bytes, 4));
  EXPECT_EQ(2, read_input_at(input, bytes, sizeof bytes, 8)) << "fewer than asked at the end";
  EXPECT_EQ(0, std::memcmp("89", bytes, 2));
  EXPECT_EQ(0, read_input_at(input, bytes, sizeof bytes, 10));
  EXPECT_EQ(0, read_input_at(input, bytes, sizeof bytes, 1000));
  EXPECT_EQ(1, read_input_at(input, bytes, 1, 0));
  EXPECT_EQ('0', bytes[0]);
  close_input(input);
}

// The reason is the system's own, for the call that failed, whatever was called after it.
TEST_F(OpenInput, KeepsTheReasonOfTheFailedCall) {
  write_file(scratch / "file", "");
  InputFile input;
  EXPECT_EQ(PLATFORM_FAILED, open_input((scratch / "file" / "x").native(), &input));
  EXPECT_EQ(system_words(FILE_ON_THE_WAY), system_reason());
  EXPECT_EQ(PLATFORM_FAILED, open_input((scratch / "missing" / "x").native(), &input));
  EXPECT_EQ(system_words(MISSING_PATH), system_reason());
}

using PathExists = ScratchTest;

TEST_F(PathExists, IsFalseOnlyWhereThereIsSurelyNothing) {
  write_file(scratch / "file", "");
  fs::create_directory(scratch / "dir");
  for (const char* name : {"file", "dir"}) {
    EXPECT_TRUE(path_exists((scratch / name).native())) << name;
  }
  for (const char* name : {"missing", "file/below", "-?", "--help"}) {
    EXPECT_FALSE(path_exists((scratch / name).native())) << name;
  }
#ifndef _WIN32
  fs::create_symlink("nowhere", scratch / "dangling");
  EXPECT_TRUE(path_exists((scratch / "dangling").native())) << "a link is an entry";
#endif
}

// Options are told by their ASCII; nothing else may look like ASCII.
TEST(LosslessBytes, KeepsAsciiAndTurnsNothingElseIntoIt) {
#ifdef _WIN32
  EXPECT_EQ("--extract=\xc5\x8dut", lossless_bytes(L"--extract=\u014dut"));
  EXPECT_EQ("\xf0\x9f\x93\xa6", lossless_bytes(L"\U0001F4E6"));
  const NativeString lone_surrogate(1, static_cast<wchar_t>(0xD83D));
  EXPECT_EQ("-\xed\xa0\xbd", lossless_bytes(L"-" + lone_surrogate));
#else
  EXPECT_EQ("--extract=\xc5\x8dut", lossless_bytes("--extract=\xc5\x8dut"));
#endif
}

// A file is known by its identity however it is named; another file is not.
TEST_F(OpenInput, TellsFilesApartByIdentity) {
  write_file(scratch / "package.img", "");
  write_file(scratch / "other", "x");
  InputFile one;
  InputFile again;
  InputFile other;
  ASSERT_EQ(PLATFORM_OK, open_input((scratch / "package.img").native(), &one));
  ASSERT_EQ(PLATFORM_OK, open_input((scratch / "." / "package.img").native(), &again));
  ASSERT_EQ(PLATFORM_OK, open_input((scratch / "other").native(), &other));
  EXPECT_TRUE(is_same_file(one.identity, again.identity));
  EXPECT_FALSE(is_same_file(one.identity, other.identity));
  for (const InputFile& input : {one, again, other}) close_input(input);
}

using NativePath = ScratchTest;

// corvane takes names from list_directory and opens them by their bytes; corvane-inspect writes
// them through native_path: both must mean the same file, bytes over 0x7F included.
TEST_F(NativePath, NamesTheFileTheListingAndOpeningSee) {
  const std::string name = "\x80\xe9\xff.txt";
  write_file(scratch / native_path(name), "abc");
  std::vector<NativeString> names;
  ASSERT_EQ(PLATFORM_OK, list_directory(scratch.native(), &names));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), native_name(name)));
  InputFile input;
  ASSERT_EQ(PLATFORM_OK, open_input(join_path(scratch.native(), native_name(name)), &input));
  EXPECT_EQ(3, input.size);
  close_input(input);
}

#ifndef _WIN32
// As Windows lists ASCII names on NTFS: letters as capitals, so "_" after them, and names that
// differ only in case by their bytes.
TEST_F(NativePath, ListsNamesInTheOrderWindowsDoes) {
  for (const char* name : {"zeta", "Alpha", "beta", "_u", "B2", "0num", "a.txt", "A.txt"}) {
    write_file(scratch / name, "");
  }
  std::vector<std::string> names;
  ASSERT_EQ(PLATFORM_OK, list_directory(scratch.native(), &names));
  const std::vector<std::string> expected = {".",     "..", "0num", "A.txt", "a.txt",
                                             "Alpha", "B2", "beta", "zeta",  "_u"};
  EXPECT_EQ(expected, names);
}
#endif

// Names of one file share a key; names of two files do not.
TEST(FoldedName, IsOneKeyForTheNamesOfOneFile) {
  EXPECT_EQ(folded_name("A.txt"), folded_name("a.txt"));
  EXPECT_NE(folded_name("a.txt"), folded_name("a.txt.1"));
  EXPECT_NE(folded_name("caf\xe9"), folded_name("caf\xe8"));
#ifdef _WIN32
  // NTFS takes "\xc9" and "\xe9" (E acute in either case, code page 1252) for one letter.
  EXPECT_EQ(folded_name("caf\xc9"), folded_name("caf\xe9"));
#else
  EXPECT_NE(folded_name("caf\xc9"), folded_name("caf\xe9"));
#endif
}

}  // namespace
