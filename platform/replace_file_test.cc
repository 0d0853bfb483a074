#ifdef _WIN32
#include "windows_handles.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "posix_handles.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "file_hazards.h"
#include "file_tree.h"
#include "replace_file.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const std::uint8_t* bytes_of(const char* const text) {
  return reinterpret_cast<const std::uint8_t*>(text);
}

// Every entry of a directory: a file's bytes, or what it is.
std::map<std::string, std::string> entries(const fs::path& path) {
  return file_tree(path, ONE_LEVEL);
}

TEST(TemporaryFileName, BeginsWithADotAndEndsInTmp) {
  EXPECT_EQ(".package.img.0123456789abcdef.tmp",
            temporary_file_name("package.img", 0x0123456789abcdefu));
  EXPECT_EQ(".a.0000000000000001.tmp", temporary_file_name("a", 1));
  EXPECT_EQ(222u, temporary_file_name(std::string(255, 'n'), 0).size()) << "base cut to 200";
}

// A directory of temporary files of the test's own, so that what the scratch file leaves there
// can be seen, whatever other runs do meanwhile.
class ScratchFile : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
#ifdef _WIN32
    // GetTempPathW takes TMP first; it wants the final separator.
    SetEnvironmentVariableW(L"TMP", (scratch.native() + L"\\").c_str());
#else
    setenv("TMPDIR", scratch.c_str(), 1);
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    SetEnvironmentVariableW(L"TMP", nullptr);
#else
    unsetenv("TMPDIR");
#endif
    ScratchTest::TearDown();
  }
};

TEST_F(ScratchFile, GivesBackWhatWasWrittenAndLeavesNothing) {
  InputFile file;
  ASSERT_EQ(PLATFORM_OK, create_scratch_file(&file));
  const std::string bytes = "package bytes";
  ASSERT_EQ(PLATFORM_OK,
            write_to_file(file.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size()));
  std::string read(bytes.size() + 1, '\0');
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()),
            read_input_at(file, reinterpret_cast<std::uint8_t*>(&read[0]), read.size(), 0));
  EXPECT_EQ(bytes + '\0', read);
#ifndef _WIN32
  EXPECT_TRUE(entries(scratch).empty()) << "no name reaches it";
#endif
  close_input(file);
  EXPECT_TRUE(entries(scratch).empty());
}

class ReplaceFileTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    previous = fs::current_path();
    int error = 0;
    ASSERT_EQ(PLATFORM_OK, open_replace_directory(scratch.native(), false, &directory, &error));
  }
  void TearDown() override {
    close_replace_directory(directory);
    fs::current_path(previous);
    ScratchTest::TearDown();
  }

  // Replaces name with bytes, as a package is replaced.
  int replace(const std::string& name, const std::string& bytes) {
    Replacement file;
    if (create_replacement(directory, name, Earlier::OPENED, &file) != PLATFORM_OK)
      return PLATFORM_FAILED;
    EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of(bytes.c_str()), bytes.size()));
    return commit_replacement(directory, &file, name, Durability::ON_DISK, CommitEnd::GO_ON);
  }

  // Replaces name with bytes, as a node is extracted.
  int extract(const std::string& bytes, const std::string& name) {
    Replacement file;
    if (create_replacement(directory, name, Earlier::RENAMED_OVER, &file) != PLATFORM_OK) {
      return PLATFORM_FAILED;
    }
    EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of(bytes.c_str()), bytes.size()));
    return commit_replacement(directory, &file, name, Durability::CACHED, CommitEnd::GO_ON);
  }

  ReplaceDirectory directory;
  fs::path previous;  // the current directory, which some tests change
};

// The earlier file stays whole and the new one out of sight, under its temporary name, until
// the commit; patching and cutting the new one leave the earlier one alone.
TEST_F(ReplaceFileTest, ReplacesTheTargetOnlyWhenCommitted) {
  write_file(scratch / "package.img", "earlier");
  Replacement file;
  ASSERT_EQ(PLATFORM_OK, create_replacement(directory, "package.img", Earlier::OPENED, &file));
  EXPECT_TRUE(file.is_temporary);
  EXPECT_EQ(0u, file.temporary_name.find(".package.img."));
  EXPECT_EQ(".tmp", file.temporary_name.substr(file.temporary_name.size() - 4));
  EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("0123456789"), 10));
  EXPECT_EQ(PLATFORM_OK, write_file_at(file.handle, bytes_of("ab"), 2, 3));
  EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("XY"), 2));
  EXPECT_EQ(PLATFORM_OK, cut_file(file.handle, 4));
  EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("z"), 1));
  std::map<std::string, std::string> meanwhile = entries(scratch);
  EXPECT_EQ(1u, meanwhile.erase(file.temporary_name));
  EXPECT_EQ((std::map<std::string, std::string>{{"package.img", "earlier"}}), meanwhile);
  const FileIdentity written = file.identity;
  ASSERT_EQ(PLATFORM_OK, commit_replacement(directory, &file, "package.img", Durability::ON_DISK,
                                            CommitEnd::GO_ON));
  EXPECT_EQ((std::map<std::string, std::string>{{"package.img", "012az"}}), entries(scratch));
  FileIdentity identity;
  ASSERT_EQ(PLATFORM_OK, query_entry_identity(directory, "package.img", &identity));
  EXPECT_TRUE(is_same_file(written, identity)) << "the identity survives the rename";
}

TEST_F(ReplaceFileTest, DiscardingLeavesEverythingAsItWas) {
  for (const bool earlier : {false, true}) {
    if (earlier) write_file(scratch / "package.img", "earlier");
    const std::map<std::string, std::string> before = entries(scratch);
    Replacement file;
    ASSERT_EQ(PLATFORM_OK, create_replacement(directory, "package.img", Earlier::OPENED, &file));
    EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("new"), 3));
    discard_replacement(directory, &file);
    EXPECT_EQ(before, entries(scratch));
  }
}

// The rename replaces whatever has the final name, a link included, and never writes through it.
// A hard link can be made everywhere; a symbolic link on POSIX only (Wine cannot make one).
TEST_F(ReplaceFileTest, ReplacesALinkAtTheFinalNameWithoutWritingThroughIt) {
  fs::create_directory(scratch / "outside");
  write_file(scratch / "outside" / "victim", "keep");
  fs::create_hard_link(scratch / "outside" / "victim", scratch / "hard");
  ASSERT_EQ(PLATFORM_OK, extract("abc", "hard"));
  std::map<std::string, std::string> expected = {{"hard", "abc"}, {"outside", "<dir>"}};
  if (!WINDOWS) {
    fs::create_symlink(scratch / "outside" / "victim", scratch / "soft");
    FileIdentity link;
    FileIdentity target;
    ASSERT_EQ(PLATFORM_OK, query_entry_identity(directory, "soft", &link));
    ASSERT_EQ(PLATFORM_OK, query_entry_target_identity(directory, "soft", &target));
    EXPECT_FALSE(is_same_file(link, target));
    ASSERT_EQ(PLATFORM_OK, extract("def", "soft"));
    expected["soft"] = "def";
  }
  EXPECT_EQ(expected, entries(scratch));
  EXPECT_EQ("keep", read_file(scratch / "outside" / "victim"));
  EXPECT_EQ(1u, fs::hard_link_count(scratch / "outside" / "victim"));
}

// A directory cannot be replaced: the commit fails with the system's reason, and the temporary
// file goes.
TEST_F(ReplaceFileTest, KeepsTheReasonWhenACommitFails) {
  fs::create_directories(scratch / "a.txt" / "inner");
  Replacement file;
  ASSERT_EQ(PLATFORM_OK, create_temporary_file(directory, "a.txt", &file));
  EXPECT_EQ(PLATFORM_FAILED,
            commit_replacement(directory, &file, "a.txt", Durability::CACHED, CommitEnd::GO_ON));
#ifdef _WIN32
  EXPECT_EQ(static_cast<int>(ERROR_ACCESS_DENIED), file.error);
#else
  EXPECT_EQ(EISDIR, file.error);
#endif
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "<dir>"}}), entries(scratch));
}

TEST_F(ReplaceFileTest, MakesTheDirectoryAndItsParentsButNotThroughAFile) {
  ReplaceDirectory deeper;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK,
            open_replace_directory((scratch / "a" / "b").native(), true, &deeper, &error));
  close_replace_directory(deeper);
  EXPECT_TRUE(fs::is_directory(scratch / "a" / "b"));
  write_file(scratch / "file", "");
  EXPECT_EQ(PLATFORM_FAILED,
            open_replace_directory((scratch / "file").native(), true, &deeper, &error));
  EXPECT_EQ(PLATFORM_FAILED,
            open_replace_directory((scratch / "file" / "x").native(), true, &deeper, &error));
  EXPECT_EQ(PLATFORM_FAILED, open_replace_directory(NativeString(), true, &deeper, &error));
  EXPECT_EQ(PLATFORM_FAILED,
            open_replace_directory((scratch / "missing").native(), false, &deeper, &error));
}

// A folder is opened, or made, inside the directory held open, and files are replaced in it as in
// that directory. Whatever else has the name is refused for what it is, a link never followed.
TEST_F(ReplaceFileTest, OpensOrMakesAFolderButNothingElseOfItsName) {
  fs::create_directory(scratch / "outside");
  write_file(scratch / "outside" / "victim", "keep");
  write_file(scratch / "file", "a file");
  fs::create_hard_link(scratch / "outside" / "victim", scratch / "hard");
  struct Case {
    const char* name;
    int result;
    bool made;
  };
  std::vector<Case> cases = {{"new", PLATFORM_OK, true},
                             {"new", PLATFORM_OK, false},
                             {"file", PLATFORM_NOT_A_FOLDER, false},
                             {"hard", PLATFORM_NOT_A_FOLDER, false}};
  if (!WINDOWS) {
    fs::create_directory_symlink(scratch / "outside", scratch / "link");
    cases.push_back({"link", PLATFORM_LINK, false});
  }
  for (const Case& c : cases) {
    ReplaceDirectory folder;
    bool made = !c.made;
    int error = 0;
    EXPECT_EQ(c.result, open_replace_folder(directory, c.name, &folder, &made, &error)) << c.name;
    EXPECT_EQ(c.made, made) << c.name;
    if (c.result != PLATFORM_OK) continue;
    Replacement file;
    ASSERT_EQ(PLATFORM_OK, create_replacement(folder, "a.txt", Earlier::RENAMED_OVER, &file));
    ASSERT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("in"), 2));
    ASSERT_EQ(PLATFORM_OK,
              commit_replacement(folder, &file, "a.txt", Durability::CACHED, CommitEnd::GO_ON));
    close_replace_directory(folder);
  }
  std::map<std::string, std::string> expected = {
      {"outside", "<dir>"}, {"file", "a file"}, {"hard", "keep"}, {"new", "<dir>"}};
  if (!WINDOWS) expected["link"] = "<link>";
  EXPECT_EQ(expected, entries(scratch));
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "in"}}), entries(scratch / "new"));
  EXPECT_EQ((std::map<std::string, std::string>{{"victim", "keep"}}), entries(scratch / "outside"));

  // A name no folder can have, and names that would lead to no folder inside the directory.
  for (const std::string& name : {std::string(300, 'n'), std::string(".."), std::string("."),
                                  std::string(""), std::string("new/..")}) {
    ReplaceDirectory folder;
    bool made = true;
    int error = 0;
    EXPECT_EQ(PLATFORM_FAILED, open_replace_folder(directory, name, &folder, &made, &error))
        << name;
    EXPECT_NE(0, error) << name;
    EXPECT_FALSE(made) << name;
  }
}

// Only an empty folder is removed: one with something in it stays, and so does a link in its
// place, and what it leads to.
TEST_F(ReplaceFileTest, RemovesAnEmptyFolderAlone) {
  fs::create_directory(scratch / "empty");
  fs::create_directory(scratch / "full");
  write_file(scratch / "full" / "a.txt", "a");
  write_file(scratch / "file", "f");
  std::map<std::string, std::string> expected = {{"full", "<dir>"}, {"file", "f"}};
  if (!WINDOWS) {
    fs::create_directory(scratch / "target");
    fs::create_directory_symlink(scratch / "target", scratch / "link");
    expected["link"] = "<link>";
    expected["target"] = "<dir>";
  }
  for (const char* const name : {"empty", "full", "file", "link", "missing"}) {
    remove_empty_folder(directory, name);
  }
  EXPECT_EQ(expected, entries(scratch));
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "a"}}), entries(scratch / "full"));
}

#ifdef _WIN32

// Held open, the directory can be neither renamed nor deleted, so its path keeps naming it.
TEST_F(ReplaceFileTest, KeepsTheDirectoryFromBeingRenamedOrDeleted) {
  fs::create_directory(scratch / "out");
  ReplaceDirectory out;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK, open_replace_directory((scratch / "out").native(), false, &out, &error));
  EXPECT_EQ(0, MoveFileExW((scratch / "out").c_str(), (scratch / "moved").c_str(), 0));
  EXPECT_EQ(0, RemoveDirectoryW((scratch / "out").c_str()));
  close_replace_directory(out);
  EXPECT_TRUE(fs::is_directory(scratch / "out"));
}

// A process that ends however it ends closes its handles: the temporary file goes with them.
TEST_F(ReplaceFileTest, ATemporaryFileDoesNotOutliveItsHandle) {
  write_file(scratch / "package.img", "earlier");
  for (const bool replacement : {false, true}) {
    Replacement file;
    ASSERT_EQ(PLATFORM_OK,
              replacement ? create_replacement(directory, "package.img", Earlier::OPENED, &file)
                          : create_temporary_file(directory, "a.txt", &file));
    ASSERT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("a"), 1));
    CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    EXPECT_EQ((std::map<std::string, std::string>{{"package.img", "earlier"}}), entries(scratch));
  }
}

// What ReplaceFileW leaves when it fails, as its documentation says, in place of its work: each
// fake moves the files as the failure does and returns it.
DWORD replace_failure;
BOOL WINAPI fail_replacing(const LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  switch (replace_failure) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      // Without a backup name: the replaced file is gone.
      DeleteFileW(replaced);
      break;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The replaced file is under another name, one of the system's.
      MoveFileExW(replaced, (fs::path(replaced).parent_path() / "elsewhere").c_str(), 0);
      break;
    case ERROR_FILE_NOT_FOUND:
      // Another process removed the replaced file meanwhile.
      DeleteFileW(replaced);
      break;
  }
  SetLastError(replace_failure);
  return FALSE;
}

// Whatever the failure leaves, the new file is never removed: where the earlier one has left
// the name, the new one goes into place; where both still have their own names, it goes.
TEST_F(ReplaceFileTest, NeverLosesBothFilesWhenReplaceFileFails) {
  struct Case {
    const char* title;
    DWORD failure;
    bool name_taken;  // take_the_name, not fail_replacing
    int result;
    std::map<std::string, std::string> entries;  // the temporary file shown as "<temporary>"
  };
  const Case cases[] = {
      {"the replacement could not be moved, the replaced file gone",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT,
       false,
       PLATFORM_OK,
       {{"package.img", "new"}}},
      {"the replacement could not be moved, the replaced file renamed",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
       false,
       PLATFORM_OK,
       {{"elsewhere", "earlier"}, {"package.img", "new"}}},
      {"the replaced file removed meanwhile",
       ERROR_FILE_NOT_FOUND,
       false,
       PLATFORM_OK,
       {{"package.img", "new"}}},
      {"the replaced file could not be removed",
       ERROR_UNABLE_TO_REMOVE_REPLACED,
       false,
       PLATFORM_FAILED,
       {{"package.img", "earlier"}}},
      {"the replaced file gone and its name taken",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT,
       true,
       PLATFORM_FAILED,
       {{"<temporary>", "new"}, {"package.img", "<dir>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
      fs::remove_all(entry.path());
    }
    write_file(scratch / "package.img", "earlier");
    Replacement file;
    ASSERT_EQ(PLATFORM_OK, create_replacement(directory, "package.img", Earlier::OPENED, &file));
    ASSERT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("new"), 3));
    replace_failure = c.failure;
    replace_file_call = c.name_taken ? take_the_name : fail_replacing;
    const int result =
        commit_replacement(directory, &file, "package.img", Durability::ON_DISK, CommitEnd::GO_ON);
    replace_file_call = ReplaceFileW;
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.name_taken, file.kept_temporary);
    if (result != PLATFORM_OK && !c.name_taken) {
      EXPECT_EQ(static_cast<int>(c.failure), file.error);
    }
    std::map<std::string, std::string> found = entries(scratch);
    const auto temporary = found.find(file.temporary_name);
    if (temporary != found.end()) {
      found["<temporary>"] = temporary->second;
      found.erase(temporary);
    }
    EXPECT_EQ(c.entries, found);
  }
}

// MoveFileExW that renames, then reports a failure, as a write-through that fails after the
// rename would.
BOOL WINAPI move_then_fail(const LPCWSTR existing, const LPCWSTR target, const DWORD flags) {
  MoveFileExW(existing, target, flags);
  SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

// A move that reports a failure once the file has its name leaves it there, never removed: with
// the write-through asked for, the commit says the file is in place but not flushed.
TEST_F(ReplaceFileTest, KeepsAFileThatAFailedMoveGaveItsName) {
  struct Case {
    const char* title;
    bool earlier;  // package.img is there, and ReplaceFileW fails after removing it
    Durability durability;
    int result;
  };
  const Case cases[] = {
      {"a new file, written through", false, Durability::ON_DISK, REPLACED_NOT_FLUSHED},
      {"a new file, not flushed at all", false, Durability::CACHED, PLATFORM_OK},
      {"after ReplaceFileW left the name", true, Durability::ON_DISK, REPLACED_NOT_FLUSHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(scratch / "package.img");
    if (c.earlier) write_file(scratch / "package.img", "earlier");
    Replacement file;
    ASSERT_EQ(PLATFORM_OK, create_replacement(directory, "package.img", Earlier::OPENED, &file));
    ASSERT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("new"), 3));
    replace_failure = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    replace_file_call = fail_replacing;
    move_file_call = move_then_fail;
    const int result =
        commit_replacement(directory, &file, "package.img", c.durability, CommitEnd::GO_ON);
    replace_file_call = ReplaceFileW;
    move_file_call = MoveFileExW;
    EXPECT_EQ(c.result, result);
    if (result == REPLACED_NOT_FLUSHED) {
      EXPECT_EQ(static_cast<int>(ERROR_IO_DEVICE), file.error);
    }
    EXPECT_FALSE(file.kept_temporary);
    EXPECT_EQ((std::map<std::string, std::string>{{"package.img", "new"}}), entries(scratch));
  }
}

#else

// A link is followed: the file it names is replaced, in its own directory, and the link stays.
TEST_F(ReplaceFileTest, ReplacesTheFileALinkNames) {
  fs::create_directory(scratch / "real");
  write_file(scratch / "real" / "stored.img", "earlier");
  fs::create_symlink("real/stored.img", scratch / "package.img");
  fs::current_path(scratch);
  ReplaceDirectory real;
  std::string name;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK, open_target_directory("package.img", &real, &name, &error));
  EXPECT_EQ("stored.img", name);
  Replacement file;
  ASSERT_EQ(PLATFORM_OK, create_replacement(real, name, Earlier::OPENED, &file));
  EXPECT_EQ(2u, entries(scratch / "real").size()) << "beside the file it replaces";
  EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("new"), 3));
  EXPECT_EQ(PLATFORM_OK,
            commit_replacement(real, &file, name, Durability::ON_DISK, CommitEnd::GO_ON));
  close_replace_directory(real);
  EXPECT_TRUE(fs::is_symlink(scratch / "package.img"));
  EXPECT_EQ((std::map<std::string, std::string>{{"stored.img", "new"}}), entries(scratch / "real"));
}

// In a world-writable sticky directory, as /tmp is, a link another user put there is not
// followed: it could lead a run by root to replace any file.
TEST_F(ReplaceFileTest, FollowsNoLinkAnotherUserPlantedInAStickyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make a link that belongs to another user";
  fs::permissions(scratch, static_cast<fs::perms>(01777));
  write_file(scratch / "victim", "keep");
  fs::create_symlink("victim", scratch / "package.img");
  fs::current_path(scratch);
  ReplaceDirectory target;
  std::string name;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK, open_target_directory("package.img", &target, &name, &error));
  close_replace_directory(target);
  EXPECT_EQ("victim", name) << "a link of this process's own user is followed";
  ASSERT_EQ(0, lchown("package.img", 1234, 1234));
  EXPECT_EQ(PLATFORM_FAILED, open_target_directory("package.img", &target, &name, &error));
  EXPECT_EQ(EACCES, error);
  EXPECT_EQ("keep", read_file(scratch / "victim"));
}

// A device, or a FIFO that has a reader, is written where it is, and never renamed or removed.
TEST_F(ReplaceFileTest, WritesADeviceOrAFifoWithAReaderDirectly) {
  fs::current_path(scratch);
  fs::create_symlink("/dev/null", "package.img");
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  std::string received;
  std::thread reader([&] { received = read_file(scratch / "fifo"); });
  // The reader opens the FIFO in its own time: until then there is no reader to write to.
  bool written = false;
  for (int tries = 0; tries < 10000 && !written; ++tries) {
    written = replace("fifo", "node bytes") == PLATFORM_OK;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(written);
  reader.join();
  EXPECT_EQ("node bytes", received);
  ReplaceDirectory device;
  std::string name;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK, open_target_directory("package.img", &device, &name, &error));
  Replacement file;
  ASSERT_EQ(PLATFORM_OK, create_replacement(device, name, Earlier::OPENED, &file));
  EXPECT_FALSE(file.is_temporary);
  EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("gone"), 4));
  EXPECT_EQ(PLATFORM_OK,
            commit_replacement(device, &file, name, Durability::ON_DISK, CommitEnd::GO_ON));
  close_replace_directory(device);
  EXPECT_EQ("/dev/null", fs::read_symlink("package.img").string());
  EXPECT_EQ((std::map<std::string, std::string>{{"fifo", "<fifo>"}, {"package.img", "<link>"}}),
            entries(scratch));
}

// An extracted file replaces whatever is at its name but a directory: a FIFO is not written
// into, whether it has a reader or not, and a file the process may not write is replaced all the
// same. A regular file there lends the new one its permissions rather than those of a new file.
TEST_F(ReplaceFileTest, AnExtractedFileIsRenamedOverWhatOpeningWouldWriteIntoOrRefuse) {
  ASSERT_EQ(0, mkfifo((scratch / "fifo").c_str(), 0600));
  write_file(scratch / "private", "earlier");
  ASSERT_EQ(0, chmod((scratch / "private").c_str(), 0600));
  write_file(scratch / "read-only", "earlier");
  ASSERT_EQ(0, chmod((scratch / "read-only").c_str(), 0440));
  const mode_t before = umask(022);
  const int fifo = extract("new", "fifo");
  const int kept = extract("new", "private");
  const int read_only = extract("new", "read-only");
  umask(before);
  EXPECT_EQ(PLATFORM_OK, fifo);
  EXPECT_EQ(PLATFORM_OK, kept);
  EXPECT_EQ(PLATFORM_OK, read_only);
  EXPECT_EQ((std::map<std::string, std::string>{
                {"fifo", "new"}, {"private", "new"}, {"read-only", "new"}}),
            entries(scratch));
  const std::pair<const char*, mode_t> modes[] = {
      {"fifo", 0644}, {"private", 0600}, {"read-only", 0440}};
  for (const auto& [name, mode] : modes) {
    struct stat status;
    ASSERT_EQ(0, stat((scratch / name).c_str(), &status));
    EXPECT_EQ(mode, status.st_mode & 07777u) << name;
  }
}

// What another process puts at a name right after the earlier file there was looked at, at the
// first look only: a link to the file "outside", or nothing.
bool swap_for_link = true;
int looks = 0;
void swap_earlier_file(const int directory, const std::string& name) {
  if (looks++ > 0) return;
  ASSERT_EQ(0, unlinkat(directory, name.c_str(), 0));
  if (swap_for_link) {
    ASSERT_EQ(0, symlinkat("outside", directory, name.c_str()));
  }
}

// An earlier file that became a link or went away while it was looked at is looked at again:
// the rename replaces the link or takes the free name, and a package never goes through a link
// that appeared since its path was resolved. Nothing is written through the link.
TEST_F(ReplaceFileTest, LooksAgainAtAnEarlierFileThatChangedWhileItWasLookedAt) {
  struct Case {
    const char* title;
    Earlier earlier;
    bool link;
    int result;
    int error;
    std::map<std::string, std::string> entries;
  };
  const Case cases[] = {
      {"an extracted file, over the link",
       Earlier::RENAMED_OVER,
       true,
       PLATFORM_OK,
       0,
       {{"outside", "keep"}, {"target", "new"}}},
      {"an extracted file, at the free name",
       Earlier::RENAMED_OVER,
       false,
       PLATFORM_OK,
       0,
       {{"outside", "keep"}, {"target", "new"}}},
      {"a package, refused at the link",
       Earlier::OPENED,
       true,
       PLATFORM_FAILED,
       ELOOP,
       {{"outside", "keep"}, {"target", "<link>"}}},
      {"a package, at the free name",
       Earlier::OPENED,
       false,
       PLATFORM_OK,
       0,
       {{"outside", "keep"}, {"target", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(scratch / "target");
    write_file(scratch / "target", "earlier");
    write_file(scratch / "outside", "keep");
    swap_for_link = c.link;
    looks = 0;
    earlier_file_looked_at = swap_earlier_file;
    Replacement file;
    int result = create_replacement(directory, "target", c.earlier, &file);
    earlier_file_looked_at = nullptr;
    if (result == PLATFORM_OK) {
      EXPECT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("new"), 3));
      result = commit_replacement(directory, &file, "target", Durability::CACHED, CommitEnd::GO_ON);
    }
    EXPECT_EQ(1, looks) << "the link, or nothing, is no earlier file to look at";
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.error, result == PLATFORM_OK ? 0 : file.error);
    EXPECT_EQ(c.entries, entries(scratch));
  }
}

// What a rename cannot replace is refused before a byte is written, with the reason, and the
// earlier entry stays as it was.
TEST_F(ReplaceFileTest, RefusesWhatARenameCannotReplace) {
  struct Case {
    const char* title;
    std::function<bool()> make;  // false: not here
    int error;
  };
  const fs::path target = scratch / "package.img";
  const Case cases[] = {
      {"a directory", [&] { return fs::create_directory(target); }, EISDIR},
      {"a FIFO with no reader", [&] { return mkfifo(target.c_str(), 0600) == 0; }, ENXIO},
      {"an append-only file",
       [&] {
         write_file(target, "earlier");
         return set_file_flags(target, FS_APPEND_FL, true);
       },
       EPERM},
      {"an immutable file",
       [&] {
         write_file(target, "earlier");
         return set_file_flags(target, FS_IMMUTABLE_FL, true);
       },
       EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (!c.make()) {
      std::cout << "not checked here: " << c.title << "\n";
      fs::remove_all(target);
      continue;
    }
    const std::map<std::string, std::string> before = entries(scratch);
    Replacement file;
    EXPECT_EQ(PLATFORM_FAILED,
              create_replacement(directory, "package.img", Earlier::OPENED, &file));
    EXPECT_EQ(c.error, file.error);
    EXPECT_EQ(before, entries(scratch));
    set_file_flags(target, FS_APPEND_FL | FS_IMMUTABLE_FL, false);
    fs::remove_all(target);
  }
  // A link to a directory, its name ending in "/": there is no file to replace.
  fs::create_directory(scratch / "other");
  fs::create_symlink("other/", target);
  fs::current_path(scratch);
  ReplaceDirectory other;
  std::string name;
  int error = 0;
  EXPECT_EQ(PLATFORM_FAILED, open_target_directory("package.img", &other, &name, &error));
  EXPECT_EQ(EISDIR, error);
}

// Run as root, the replacement takes over everything of the earlier file but its bytes: owner,
// group, mode with its set-group-ID bit, ACL, extended attributes.
TEST_F(ReplaceFileTest, KeepsWhatTheEarlierFileHad) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path target = scratch / "package.img";
  write_file(target, "earlier");
  // The owner rw-, user 1 rw-, the group r--, mask rw-, others nothing.
  const std::string acl = acl_with_user(1, 4, 0);
  ASSERT_EQ(0, chown(target.c_str(), 1234, 1234));
  if (!set_acl(target, acl) || setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no ACLs or user attributes here";
  }
  ASSERT_EQ(0, chmod(target.c_str(), 02660));
  struct stat before;
  ASSERT_EQ(0, stat(target.c_str(), &before));
  const std::map<std::string, std::string> kept = extended_attributes(target);
  ASSERT_EQ(PLATFORM_OK, replace("package.img", "new"));
  struct stat after;
  ASSERT_EQ(0, stat(target.c_str(), &after));
  EXPECT_EQ("new", read_file(target));
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ(1234u, after.st_uid);
  EXPECT_EQ(1234u, after.st_gid);
  EXPECT_EQ(kept, extended_attributes(target));
  EXPECT_EQ(acl, extended_attributes(target)["system.posix_acl_access"]);
}

// Each class of users gets no more than every user in it had: read 4, write 2, execute 1. The
// process that owns the new file may read and write what it wrote.
TEST(ReplacementMode, NeverWidensAccessWhenOwnerOrGroupChange) {
  struct Case {
    mode_t earlier;
    bool kept_owner;
    bool kept_group;
    mode_t own_access;
    mode_t expected;
  };
  const Case cases[] = {
      {06755, true, false, 7, 0755},   // another group: the set-ID bits go
      {02775, false, true, 6, 0675},   // another owner: this process, with the access it had
      {00646, false, false, 6, 0644},  // both: group and others get what both had
      {00604, false, false, 6, 0600},
      {01666, false, false, 6, 01666},  // the sticky bit gives nobody access
      {00670, true, false, 0, 0600},
      {00660, false, false, 0, 0600},  // another user's file it could not read: its own now
      {00404, false, true, 4, 0604},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, replacement_mode(c.earlier, c.kept_owner, c.kept_group, c.own_access))
        << std::oct << c.earlier << " " << c.kept_owner << c.kept_group;
  }
}

// Once the directory is open, its descriptor is what counts: renaming it and putting a link to
// another directory in its place sends no file there.
TEST_F(ReplaceFileTest, FollowsTheDirectoryNotItsPath) {
  fs::create_directory(scratch / "out");
  fs::create_directory(scratch / "elsewhere");
  ReplaceDirectory out;
  int error = 0;
  ASSERT_EQ(PLATFORM_OK, open_replace_directory((scratch / "out").native(), false, &out, &error));
  fs::rename(scratch / "out", scratch / "moved");
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "out");
  Replacement file;
  ASSERT_EQ(PLATFORM_OK, create_temporary_file(out, "a.txt", &file));
  ASSERT_EQ(PLATFORM_OK, write_to_file(file.handle, bytes_of("abc"), 3));
  ASSERT_EQ(PLATFORM_OK,
            commit_replacement(out, &file, "a.txt", Durability::CACHED, CommitEnd::GO_ON));
  close_replace_directory(out);
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "abc"}}), entries(scratch / "moved"));
  EXPECT_TRUE(entries(scratch / "elsewhere").empty());
}

// A new file gets the mode any new file gets: 0666 less the umask.
TEST_F(ReplaceFileTest, CreatesNewFilesWithTheModeTheUmaskLeaves) {
  const mode_t before = umask(027);
  const int extracted = extract("abc", "a.txt");
  const int replaced = replace("package.img", "new");
  umask(before);
  ASSERT_EQ(PLATFORM_OK, extracted);
  ASSERT_EQ(PLATFORM_OK, replaced);
  for (const char* name : {"a.txt", "package.img"}) {
    struct stat status;
    ASSERT_EQ(0, stat((scratch / name).c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777u) << name;
  }
}

// In a child process: what a signal does to registered files and to the process, by what the
// child's step leaves; returns the wait status.
int in_child(const std::function<void()>& step) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT dumps no core for the test
    step();
    _exit(3);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

// Every termination signal removes every registered file, and then ends the process as it would
// have ended it.
TEST_F(ReplaceFileTest, ASignalRemovesEveryRegisteredFileAndEndsTheProcess) {
  write_file(scratch / "package.img", "earlier");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const int status = in_child([&] {
      Replacement package;
      Replacement extracted;
      if (create_replacement(directory, "package.img", Earlier::OPENED, &package) != PLATFORM_OK ||
          create_temporary_file(directory, "a.txt", &extracted) != PLATFORM_OK) {
        _exit(4);
      }
      raise(signal_number);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ((std::map<std::string, std::string>{{"package.img", "earlier"}}), entries(scratch));
  }
}

// A signal that whoever started the process ignores stays ignored.
TEST_F(ReplaceFileTest, AnIgnoredSignalStaysIgnored) {
  const int status = in_child([&] {
    signal(SIGHUP, SIG_IGN);
    Replacement file;
    if (create_temporary_file(directory, "a.txt", &file) != PLATFORM_OK) _exit(4);
    raise(SIGHUP);
    _exit(commit_replacement(directory, &file, "a.txt", Durability::CACHED, CommitEnd::GO_ON) ==
                  PLATFORM_OK
              ? 0
              : 5);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", ""}}), entries(scratch));
}

// After a commit that ends the run, a termination signal no longer ends the process: the run
// finishes as the success it is. After one that goes on, it ends the process as before.
TEST_F(ReplaceFileTest, ASignalAfterTheLastCommitCannotTurnItIntoAFailure) {
  for (const CommitEnd end : {CommitEnd::RUN_DONE, CommitEnd::GO_ON}) {
    const int status = in_child([&] {
      Replacement file;
      if (create_replacement(directory, "package.img", Earlier::OPENED, &file) != PLATFORM_OK ||
          commit_replacement(directory, &file, "package.img", Durability::ON_DISK, end) !=
              PLATFORM_OK) {
        _exit(4);
      }
      raise(SIGTERM);
      _exit(0);
    });
    if (end == CommitEnd::RUN_DONE) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    EXPECT_EQ((std::map<std::string, std::string>{{"package.img", ""}}), entries(scratch));
  }
}

#endif

}  // namespace
