/*
 * Windows-only test of the message a run gives when its finished package cannot take the output
 * name. replace_file_call is swapped for take_the_name around the run. The test then expects
 * package.img to be a directory and the new package to remain under a ".package.img." temporary
 * name.
 */
#include "pack_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#ifdef _WIN32
#include "windows_handles.h"
#endif

#include "file_hazards.h"
#include "file_tree.h"
#include "node_bytes.h"
#include "scratch.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// Where neither package can have the name, the new one is kept under its temporary name and the
// run says where.
using PackArguments = ScratchTest;

TEST_F(PackArguments, SaysWhereTheNewPackageIsKeptWhenItCannotTakeTheName) {
  const fs::path previous = fs::current_path();
  // pack_arguments writes its output in the current directory, so the run happens inside scratch.
  fs::current_path(scratch);
  write_file("package.img", "earlier");
  write_file("a.txt", "abc");
  std::FILE* const console = std::tmpfile();
  ASSERT_NE(nullptr, console);
  replace_file_call = take_the_name;
  const PackStatus status = pack_arguments(console, 1, {native_name("a.txt")});
  // Restored before any assertion can end the test early.
  replace_file_call = ReplaceFileW;
  fs::current_path(previous);
  const std::string printed = stream_contents(console);

  EXPECT_EQ(STATUS_PACKAGE_FAILED, status);
  std::map<std::string, std::string> kept = file_tree(scratch, ONE_LEVEL);
  ASSERT_EQ(3u, kept.size());
  EXPECT_EQ("abc", kept["a.txt"]);
  EXPECT_EQ("<dir>", kept["package.img"]);
  kept.erase("a.txt");
  kept.erase("package.img");
  // Once the input and package.img are erased, the single remaining entry is the temporary
  // package.
  const std::string temporary = kept.begin()->first;
  EXPECT_EQ(0u, temporary.rfind(".package.img.", 0)) << temporary;
  EXPECT_EQ(node_bytes("a.txt", "abc"), kept.begin()->second);
  const std::string end =
      "Reading ... Checking ... Writting ...\r\n"
      "Can NOT write output file package.img !\r\n"
      "The new package is kept as " +
      temporary + " !\r\n";
  // Only the tail is compared, since the console first reports creation and the step.
  ASSERT_GE(printed.size(), end.size());
  EXPECT_EQ(end, printed.substr(printed.size() - end.size()));
}

#endif

}  // namespace
