#include "pack_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#ifdef _WIN32
#include "windows_handles.h"
#endif

#include "node_bytes.h"
#include "scratch.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// ReplaceFileW failing after the earlier package left its name, and a directory made there
// before the new package can have it.
BOOL WINAPI take_the_name(const LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  DeleteFileW(replaced);
  CreateDirectoryW(replaced, nullptr);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

// Where neither package can have the name, the new one is kept under its temporary name and the
// run says where.
using PackArguments = ScratchTest;

TEST_F(PackArguments, SaysWhereTheNewPackageIsKeptWhenItCannotTakeTheName) {
  const fs::path previous = fs::current_path();
  fs::current_path(scratch);
  write_file("package.img", "earlier");
  write_file("a.txt", "abc");
  std::FILE* const console = std::tmpfile();
  ASSERT_NE(nullptr, console);
  replace_file_call = take_the_name;
  const PackStatus status = pack_arguments(console, 1, {native_name("a.txt")});
  replace_file_call = ReplaceFileW;
  fs::current_path(previous);
  std::string printed(static_cast<std::size_t>(std::ftell(console)), '\0');
  std::rewind(console);
  ASSERT_EQ(printed.size(), std::fread(&printed[0], 1, printed.size(), console));
  std::fclose(console);

  EXPECT_EQ(STATUS_PACKAGE_FAILED, status);
  std::map<std::string, std::string> kept;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
    if (entry.is_regular_file()) kept[entry.path().filename().string()] = read_file(entry.path());
  }
  ASSERT_EQ(2u, kept.size());
  kept.erase("a.txt");
  const std::string temporary = kept.begin()->first;
  EXPECT_EQ(0u, temporary.rfind(".package.img.", 0)) << temporary;
  EXPECT_EQ(node_bytes("a.txt", "abc"), kept.begin()->second);
  EXPECT_TRUE(fs::is_directory(scratch / "package.img"));
  const std::string end =
      "Reading ... Checking ... Writting ...\r\n"
      "Can NOT write output file package.img !\r\n"
      "The new package is kept as " +
      temporary + " !\r\n";
  ASSERT_GE(printed.size(), end.size());
  EXPECT_EQ(end, printed.substr(printed.size() - end.size()));
}

#endif

}  // namespace
