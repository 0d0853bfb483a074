// End-to-end runs of corvane-inspect --extract against what could make it lose a node or write
// where it must not: names the platform cannot hold, names of one file, the image itself, a
// process racing it with links, a full disk, a standard output that is closed or goes away.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "console.h"
#include "file_tree.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "platform.h"
#include "scratch.h"
#include "system_words.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

class Extract : public ScratchTest {
 protected:
  ToolRun inspect(const std::vector<std::string>& arguments) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments);
  }
};

// Each name with what becomes of its node on Windows, which cannot hold it as a file or takes it
// for another name's file, and elsewhere, where every name here is a file of its own: the file it
// is extracted as (in a folder for a name with parts), or "" for a name problem. Every node holds
// one byte, "x", and an ordinary node after them must still be extracted.
TEST_F(Extract, EveryNameIsWrittenAsItselfOrIsANameProblem) {
  struct Name {
    std::string name;
    std::string line;  // its line in the listing, up to the column "extracted as"
    std::string on_windows;
    std::string elsewhere;
  };
  const Name names[] = {
      {"a",
       "    0           0  a                                  1  0x00000078  ok                 ",
       "a", "a"},
      {"a.",
       "    1          53  a.                                 1  0x00000078  ok                 ",
       "", "a."},
      {"a ",
       "    2         106  a                                  1  0x00000078  ok                 ",
       "", "a "},
      {"a. .",
       "    3         159  a. .                               1  0x00000078  ok                 ",
       "", "a. ."},
      {"A",
       "    4         212  A                                  1  0x00000078  ok                 ",
       "A.1", "A.1"},  // letter case is ignored everywhere
      {"nul",
       "    5         265  nul                                1  0x00000078  ok                 ",
       "", "nul"},
      {"aux",
       "    6         318  aux                                1  0x00000078  ok                 ",
       "", "aux"},
      {"com1",
       "    7         371  com1                               1  0x00000078  ok                 ",
       "", "com1"},
      {"com10",
       "    8         424  com10                              1  0x00000078  ok                 ",
       "com10", "com10"},
      {"con",
       "    9         477  con                                1  0x00000078  ok                 ",
       "", "con"},
      {"CON.txt",
       "   10         530  CON.txt                            1  0x00000078  ok                 ",
       "", "CON.txt"},
      {"prn",
       "   11         583  prn                                1  0x00000078  ok                 ",
       "", "prn"},
      {"lpt1",
       "   12         636  lpt1                               1  0x00000078  ok                 ",
       "", "lpt1"},
      {"conin$",
       "   13         689  conin$                             1  0x00000078  ok                 ",
       "", "conin$"},
      {"a?b",
       "   14         742  a?b                                1  0x00000078  ok                 ",
       "", "a?b"},
      {"x<y",
       "   15         795  x<y                                1  0x00000078  ok                 ",
       "", "x<y"},
      {"bell\x07",
       "   16         848  bell\\x07                           1  0x00000078  ok                 ",
       "", "bell\x07"},
      // Each part of a name with parts is held to the same rule.
      {"lpt9/x",
       "   17         901  lpt9/x                             1  0x00000078  ok                 ",
       "", "lpt9/x"},
      {"b./c",
       "   18         954  b./c                               1  0x00000078  ok                 ",
       "", "b./c"},
      {"d/ok",
       "   19        1007  d/ok                               1  0x00000078  ok                 ",
       "d/ok", "d/ok"},
      {"d/a?b",
       "   20        1060  d/a?b                              1  0x00000078  ok                 ",
       "", "d/a?b"},
      {"ordinary.txt",
       "   21        1113  ordinary.txt                       1  0x00000078  ok                 ",
       "ordinary.txt", "ordinary.txt"},
  };
  std::string image;
  for (const Name& n : names) image += node_bytes(n.name, "x");
  write_file(scratch / "p.img", image);
  const ToolRun result = inspect({"--extract", "out", "p.img"});

  std::string listing = EXTRACT_HEADER;
  std::string errors;
  std::size_t problems = 0;
  std::map<std::string, std::string> files = {{"p.img", image}, {"out", "<dir>"}};
  // As the tool shows a name: a control character as \xHH.
  const auto listed = [](const std::string& text) {
    std::string shown;
    for (const char c : text) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      shown += static_cast<unsigned char>(c) < 0x20 ? std::string(escape) : std::string(1, c);
    }
    return shown;
  };
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string& outcome = WINDOWS ? names[i].on_windows : names[i].elsewhere;
    listing += names[i].line + (outcome.empty() ? "(not extracted)" : listed(outcome)) + "\n";
    if (outcome.empty()) {
      ++problems;
      errors += "corvane-inspect: node " + std::to_string(i) + " at offset " +
                std::to_string(53 * i) +
                ": name: expected a plain file name or such names joined by \"/\", found \"" +
                listed(names[i].name) + "\"; not extracted\n";
    } else {
      const std::string::size_type slash = outcome.find('/');
      if (slash != std::string::npos) files["out/" + outcome.substr(0, slash)] = "<dir>";
      files["out/" + outcome] = "x";
    }
  }
  listing += NO_FIRMWARE + "22 nodes, 1166 bytes, " +
             (problems == 0 ? std::string("valid") : std::to_string(problems) + " problems") + "\n";
  EXPECT_EQ(console(listing), result.output);
  EXPECT_EQ(console(errors), result.error_output);
  EXPECT_EQ(WINDOWS ? PROBLEMS : VALID, result.exit_status);
  EXPECT_EQ(files, file_tree(scratch));
}

// A node named as the image's own file is not extracted over it, whatever spelling or link
// reaches it.
// The first run is the one that once replaced the image: corvane sub/package.img b.txt, then
// --extract . package.img.
TEST_F(Extract, NeverReplacesTheImageItReads) {
  fs::create_directory(scratch / "sub");
  write_file(scratch / "sub" / "package.img", "inner");
  write_file(scratch / "b.txt", "b");
  ASSERT_EQ(
      0,
      run_tool(CORVANE_EXECUTABLE, scratch, {joined("sub", "package.img"), "b.txt"}).exit_status);
  const std::string package = read_file(scratch / "package.img");
  ASSERT_EQ(node_bytes("package.img", "inner") + node_bytes("b.txt", "b"), package);
  const ToolRun result = inspect({"--extract", ".", "package.img"});
  EXPECT_EQ(console(EXTRACT_HEADER +
                    "    0           0  package.img                        5  0x0000021c  ok       "
                    "          (not extracted)\n"
                    "    1          57  b.txt                              1  0x00000062  ok       "
                    "          b.txt\n" +
                    NO_FIRMWARE + "2 nodes, 110 bytes, 1 problem\n"),
            result.output);
  EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: name: expected a file other than the "
                    "image, found \"package.img\", the image itself; not extracted\n"),
            result.error_output);
  EXPECT_EQ(PROBLEMS, result.exit_status);
  const std::map<std::string, std::string> expected = {
      {"package.img", package}, {"b.txt", "b"}, {"sub", "<dir>"}, {"sub/package.img", "inner"}};
  EXPECT_EQ(expected, file_tree(scratch));

  // A second name of the image, in DIR, is the image too.
  fs::create_directory(scratch / "out");
  fs::create_hard_link(scratch / "package.img", scratch / "out" / "package.img");
  EXPECT_EQ(PROBLEMS, inspect({"--extract", "out", "package.img"}).exit_status);
  EXPECT_EQ(package, read_file(scratch / "package.img"));
  EXPECT_EQ("b", read_file(scratch / "out" / "b.txt"));
#ifndef _WIN32
  // So is a link in DIR that leads to the image: the link stays, and so does the image.
  fs::create_directory(scratch / "linked");
  fs::create_symlink("../package.img", scratch / "linked" / "package.img");
  EXPECT_EQ(PROBLEMS, inspect({"--extract", "linked", "package.img"}).exit_status);
  EXPECT_EQ((std::map<std::string, std::string>{{"b.txt", "b"}, {"package.img", "<link>"}}),
            file_tree(scratch / "linked"));
  EXPECT_EQ(package, read_file(scratch / "package.img"));
#endif
  // And so is the image in a folder of DIR, named by a node with that folder in its name.
  const std::string nested = node_bytes("sub/package.img", "inner") + node_bytes("sub/c", "c");
  write_file(scratch / "sub" / "package.img", nested);
  EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: name: expected a file other than the "
                    "image, found \"sub/package.img\", the image itself; not extracted\n"),
            inspect({"--extract", ".", joined("sub", "package.img")}).error_output);
  EXPECT_EQ(nested, read_file(scratch / "sub" / "package.img"));
  EXPECT_EQ("c", read_file(scratch / "sub" / "c"));
}

// A folder made for a node that is not extracted after all is removed again, and one that was
// there stays: extraction leaves no empty folder of its own behind.
TEST_F(Extract, AFolderMadeForANodeThatIsNotWrittenGoesAgain) {
  std::string broken = node_bytes("new/deeper/x", "bad");
  broken.back() = 'x';  // the checksum no longer matches
  std::string also_broken = node_bytes("kept/x", "bad");
  also_broken.back() = 'x';
  const std::string image = broken + also_broken + node_bytes("kept/y", "y");
  write_file(scratch / "p.img", image);
  fs::create_directories(scratch / "out" / "kept");
  EXPECT_EQ(PROBLEMS, inspect({"--extract", "out", "p.img"}).exit_status);
  EXPECT_EQ((std::map<std::string, std::string>{
                {"p.img", image}, {"out", "<dir>"}, {"out/kept", "<dir>"}, {"out/kept/y", "y"}}),
            file_tree(scratch));
}

// The nodes of a package made on Windows from paths with forward slashes: each is written as its
// path under DIR, its folders made as needed and shared between nodes. Extracting again gives the
// same files; a node named as one of the folders is written beside it.
TEST_F(Extract, WritesANameWithPartsAsThatPathUnderDir) {
  const std::string image = node_bytes("data/logo.raw", "logo") + node_bytes("a/b/c.txt", "c") +
                            node_bytes("data/more.txt", "more") + node_bytes("data", "file");
  write_file(scratch / "p.img", image);
  const std::map<std::string, std::string> expected = {
      {"p.img", image},       {"out", "<dir>"},
      {"out/data", "<dir>"},  {"out/a", "<dir>"},
      {"out/a/b", "<dir>"},   {"out/data/logo.raw", "logo"},
      {"out/a/b/c.txt", "c"}, {"out/data/more.txt", "more"},
      {"out/data.1", "file"}};
  const std::vector<std::string> written = {"data/logo.raw", "a/b/c.txt", "data/more.txt",
                                            "data.1"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "into a new DIR" : "again, over the files of the first run");
    const ToolRun result = inspect({"--json", "--extract", "out", "p.img"});
    EXPECT_EQ("", result.error_output);
    EXPECT_EQ(VALID, result.exit_status);
    const nlohmann::json nodes = nlohmann::json::parse(result.output)["nodes"];
    ASSERT_EQ(written.size(), nodes.size());
    for (std::size_t i = 0; i < written.size(); ++i)
      EXPECT_EQ(written[i], nodes[i]["extracted_as"]);
    EXPECT_EQ(expected, file_tree(scratch));
  }
}

// A folder of a node's name that is something else in DIR is a problem of that node alone: a
// file there, the file an earlier node of the image was written as, a hard link to a file outside
// DIR, or (on POSIX) a link to a directory outside, which is never followed. The nodes after them
// are still extracted, and nothing outside DIR changes.
TEST_F(Extract, AFolderThatIsNoFolderInDirIsAProblemOfItsNodeAlone) {
  fs::create_directories(scratch / "out");
  fs::create_directory(scratch / "outside");
  write_file(scratch / "outside" / "victim", "keep");
  write_file(scratch / "out" / "data", "a file");
  fs::create_hard_link(scratch / "outside" / "victim", scratch / "out" / "hard");
  struct Node {
    std::string name;
    std::string blocked;  // the folder in the way, found as a file or a link; "" extracted
    bool link;
  };
  std::vector<Node> nodes = {
      {"data/x", "data", false}, {"hard/x", "hard", false}, {"z", "", false}, {"z/w", "z", false}};
  if (!WINDOWS) {
    fs::create_directory_symlink(scratch / "outside", scratch / "out" / "link");
    nodes.push_back({"link/x", "link", true});
  }
  nodes.push_back({"ok", "", false});
  std::string image;
  for (const Node& node : nodes) image += node_bytes(node.name, "x");
  write_file(scratch / "p.img", image);
  const ToolRun result = inspect({"--extract", "out", "p.img"});

  std::string errors;
  std::map<std::string, std::string> files = {{"p.img", image},           {"outside", "<dir>"},
                                              {"outside/victim", "keep"}, {"out", "<dir>"},
                                              {"out/data", "a file"},     {"out/hard", "keep"}};
  if (!WINDOWS) files["out/link"] = "<link>";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].blocked.empty()) {
      files["out/" + nodes[i].name] = "x";
    } else {
      errors += "corvane-inspect: node " + std::to_string(i) + " at offset " +
                std::to_string(53 * i) + ": name: expected \"" + nodes[i].blocked +
                "\" to be a folder, found " + (nodes[i].link ? "a link" : "a file") +
                "; not extracted\n";
    }
  }
  EXPECT_EQ(console(errors), result.error_output);
  EXPECT_EQ(PROBLEMS, result.exit_status);
  EXPECT_EQ(files, file_tree(scratch));
}

// Names crafted to lead out of DIR, to its root or around it are refused, each a problem of its
// own node, and nothing is written anywhere for them: not beside DIR, not at the root of the file
// system, and no folder of theirs inside DIR.
TEST_F(Extract, AHostileNameWritesNothingOutsideDir) {
  const std::vector<std::string> hostile = {"../x", "a/../../x", "/tmp/corvane-x", "a//b", "./x",
                                            "x/",   "a/./b",     "a/..",           "a\\b", "/"};
  const bool at_root_before = fs::exists("/tmp/corvane-x");
  std::string image;
  std::string errors;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    image += node_bytes(hostile[i], "x");
    std::string shown = hostile[i];
    if (shown == "a\\b") shown = "a\\\\b";  // a backslash is shown escaped
    errors += "corvane-inspect: node " + std::to_string(i) + " at offset " +
              std::to_string(53 * i) +
              ": name: expected a plain file name or such names joined by \"/\", found \"" + shown +
              "\"; not extracted\n";
  }
  image += node_bytes("ok", "fine");
  write_file(scratch / "p.img", image);
  fs::create_directory(scratch / "in");
  const ToolRun result = inspect({"--extract", joined("in", "out"), "p.img"});
  EXPECT_EQ(console(errors), result.error_output);
  EXPECT_EQ(PROBLEMS, result.exit_status);
  EXPECT_EQ((std::map<std::string, std::string>{
                {"p.img", image}, {"in", "<dir>"}, {"in/out", "<dir>"}, {"in/out/ok", "fine"}}),
            file_tree(scratch));
  if (!at_root_before) {
    EXPECT_FALSE(fs::exists("/tmp/corvane-x"));
  }
}

#ifdef _WIN32

// Windows reaches a file by its short name too: a node named as the short name of a file
// extracted before it gets a name of its own, as a node whose name differs only in case does.
TEST_F(Extract, KeepsApartANameThatIsAnotherFilesShortName) {
  fs::create_directory(scratch / "probe");
  write_file(scratch / "probe" / "longname.text", "");
  wchar_t short_name[MAX_PATH];
  ASSERT_NE(0u,
            GetShortPathNameW((scratch / "probe" / "longname.text").c_str(), short_name, MAX_PATH));
  const std::string alias = fs::path(short_name).filename().string();
  ASSERT_NE("longname.text", alias);
  const std::string image = node_bytes("longname.text", "one") + node_bytes(alias, "two");
  write_file(scratch / "p.img", image);
  const ToolRun result = inspect({"--json", "--extract", "out", "p.img"});
  EXPECT_EQ(VALID, result.exit_status);
  const nlohmann::json nodes = nlohmann::json::parse(result.output)["nodes"];
  EXPECT_EQ("longname.text", nodes[0]["extracted_as"]);
  EXPECT_EQ(alias + ".1", nodes[1]["extracted_as"]);
  EXPECT_EQ("one", read_file(scratch / "out" / "longname.text"));
  EXPECT_EQ("two", read_file(scratch / "out" / (alias + ".1")));
}

// Wine shows a symbolic link of its host's as a plain folder: one the host planted where a folder
// of a node's name goes (see host_links.cmake) is found to be a link all the same, and nothing is
// written through it.
TEST_F(Extract, AHostsLinkInPlaceOfAFolderIsNeverFollowed) {
  const char* const root = std::getenv("CORVANE_TEST_HOST_LINKS");
  if (root == nullptr) GTEST_SKIP() << "no link of the host's here";
  const fs::path links = root;
  write_file(scratch / "p.img", node_bytes("data/x", "x"));
  const ToolRun result = inspect({"--extract", (links / "out").string(), "p.img"});
  EXPECT_EQ(console("corvane-inspect: node 0 at offset 0: name: expected \"data\" to be a folder, "
                    "found a link; not extracted\n"),
            result.error_output);
  EXPECT_EQ(PROBLEMS, result.exit_status);
  EXPECT_TRUE(fs::is_empty(links / "outside"));
}

// A file marked read-only in DIR is replaced, as a file the user may not write is on POSIX, and
// the new file is marked read-only in its place, in a folder too.
TEST_F(Extract, ReplacesAReadOnlyFileAndKeepsItReadOnly) {
  const std::string image =
      node_bytes("a.txt", "new") + node_bytes("data/b.txt", "b") + node_bytes("c.txt", "c");
  write_file(scratch / "p.img", image);
  fs::create_directories(scratch / "out" / "data");
  for (const char* const name : {"a.txt", "data/b.txt", "c.txt"}) {
    write_file(scratch / "out" / name, "earlier");
  }
  for (const char* const name : {"a.txt", "data/b.txt"}) {
    ASSERT_NE(0, SetFileAttributesW((scratch / "out" / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const ToolRun result = inspect({"--extract", "out", "p.img"});
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(VALID, result.exit_status);
  const std::pair<const char*, bool> files[] = {
      {"a.txt", true}, {"data/b.txt", true}, {"c.txt", false}};
  for (const auto& [name, read_only] : files) {
    const DWORD attributes = GetFileAttributesW((scratch / "out" / name).c_str());
    EXPECT_EQ(read_only, (attributes & FILE_ATTRIBUTE_READONLY) != 0) << name;
    SetFileAttributesW((scratch / "out" / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ((std::map<std::string, std::string>{{"p.img", image},
                                                {"out", "<dir>"},
                                                {"out/a.txt", "new"},
                                                {"out/data", "<dir>"},
                                                {"out/data/b.txt", "b"},
                                                {"out/c.txt", "c"}}),
            file_tree(scratch));
}

#else

// Runs corvane-inspect with arguments in the scratch directory, its standard output being output
// (or closed when output is -1) and standard error a file; returns the wait status.
int run_with_output(const fs::path& directory, const std::vector<std::string>& arguments,
                    const int output, std::string* const errors) {
  const fs::path error_file = directory / "errors";
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv = {const_cast<char*>(CORVANE_INSPECT_EXECUTABLE)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (chdir(directory.c_str()) != 0 || error < 0 || dup2(error, 2) < 0) _exit(127);
    if (output < 0) {
      close(1);
    } else if (dup2(output, 1) < 0) {
      _exit(127);
    }
    execv(CORVANE_INSPECT_EXECUTABLE, argv.data());
    _exit(127);
  }
  int status = -1;
  waitpid(child, &status, 0);
  *errors = read_file(error_file);
  fs::remove(error_file);
  return status;
}

// No file made by the extraction takes the place of a closed standard output, and a reader that
// goes away does not stop the extraction half-way: every node is written whole either way, and
// the listing that could not be written is a failure either way.
TEST_F(Extract, AClosedOrBrokenStandardOutputNeverStopsTheExtraction) {
  std::string image;
  for (std::uint32_t i = 0; i < 200; ++i)
    image += node_bytes("n" + std::to_string(i), varied_bytes(500, i));
  write_file(scratch / "p.img", image);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  close(ends[0]);  // the reader is gone before the first line
  std::string errors;
  const int broken = run_with_output(scratch, {"--extract", "broken", "p.img"}, ends[1], &errors);
  close(ends[1]);
  EXPECT_TRUE(WIFEXITED(broken) && WEXITSTATUS(broken) == FAILED) << broken;
  EXPECT_EQ("corvane-inspect: cannot write standard output: " + system_words(BROKEN_PIPE) + "\n",
            errors);
  const int closed = run_with_output(scratch, {"--extract", "closed", "p.img"}, -1, &errors);
  EXPECT_TRUE(WIFEXITED(closed) && WEXITSTATUS(closed) == FAILED) << closed;
  EXPECT_EQ("corvane-inspect: cannot write standard output: " + system_words(CLOSED_HANDLE) + "\n",
            errors);
  // --cat has nothing but standard output to give the node to.
  const int cat = run_with_output(scratch, {"--cat", "n7", "p.img"}, -1, &errors);
  EXPECT_TRUE(WIFEXITED(cat) && WEXITSTATUS(cat) == FAILED) << cat;
  EXPECT_EQ("corvane-inspect: cannot write standard output: " + system_words(CLOSED_HANDLE) + "\n",
            errors);
  std::map<std::string, std::string> expected = {
      {"p.img", image}, {"broken", "<dir>"}, {"closed", "<dir>"}};
  for (std::uint32_t i = 0; i < 200; ++i) {
    expected["broken/n" + std::to_string(i)] = varied_bytes(500, i);
    expected["closed/n" + std::to_string(i)] = varied_bytes(500, i);
  }
  EXPECT_EQ(expected, file_tree(scratch));
}

// A write that fails part-way (a file size limit stands in for a full disk) leaves neither a
// temporary file nor a part of the node, and nothing more is written.
TEST_F(Extract, AFailedWriteLeavesNoTemporaryFile) {
  const std::string big = varied_bytes(300000, 1);
  const std::string image =
      node_bytes("a.txt", "abc") + node_bytes("big", big) + node_bytes("c.txt", "c");
  write_file(scratch / "p.img", image);
  rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  rlimit limited = before;
  limited.rlim_cur = 100000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
  const ToolRun result = inspect({"--extract", "out", "p.img"});
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &before));
  EXPECT_EQ("corvane-inspect: node 1 at offset 55: cannot write big in out: " +
                system_words(FILE_TOO_LARGE) + "\n",
            result.error_output);
  EXPECT_EQ(FAILED, result.exit_status);
  const std::map<std::string, std::string> expected = {
      {"p.img", image}, {"out", "<dir>"}, {"out/a.txt", "abc"}};
  EXPECT_EQ(expected, file_tree(scratch));
}

// A file already in DIR under a node's name lends the extracted file its permissions and extended
// attributes: replacing it gives nobody access they lacked. A FIFO there is replaced, not written
// into. A node that fails verification takes no name from the node of its name after it.
TEST_F(Extract, AReplacedFileKeepsItsPermissionsAndAFailedNodeTakesNoName) {
  std::string bad = node_bytes("a.txt", "bad");
  bad.back() = 'x';  // the checksum no longer matches
  const std::string image =
      bad + node_bytes("a.txt", "good") + node_bytes("b.txt", "b") + node_bytes("c.txt", "c");
  write_file(scratch / "p.img", image);
  fs::create_directory(scratch / "out");
  write_file(scratch / "out" / "a.txt", "private");
  ASSERT_EQ(0, chmod((scratch / "out" / "a.txt").c_str(), 0600));
  const bool has_attribute =
      setxattr((scratch / "out" / "a.txt").c_str(), "user.origin", "kept", 4, 0) == 0;
  ASSERT_EQ(0, mkfifo((scratch / "out" / "c.txt").c_str(), 0600));
  const mode_t before = umask(022);
  const ToolRun result = inspect({"--json", "--extract", "out", "p.img"});
  umask(before);
  EXPECT_EQ(PROBLEMS, result.exit_status);
  const nlohmann::json nodes = nlohmann::json::parse(result.output)["nodes"];
  EXPECT_EQ(nullptr, nodes[0]["extracted_as"]);
  EXPECT_EQ("a.txt", nodes[1]["extracted_as"]);
  const std::map<std::string, std::string> expected = {{"p.img", image},
                                                       {"out", "<dir>"},
                                                       {"out/a.txt", "good"},
                                                       {"out/b.txt", "b"},
                                                       {"out/c.txt", "c"}};
  EXPECT_EQ(expected, file_tree(scratch));
  const std::pair<const char*, mode_t> modes[] = {{"a.txt", 0600}, {"b.txt", 0644}};
  for (const auto& [name, mode] : modes) {
    struct stat status;
    ASSERT_EQ(0, stat((scratch / "out" / name).c_str(), &status));
    EXPECT_EQ(mode, status.st_mode & 07777u) << name;
  }
  if (has_attribute) {
    char value[8];
    const ssize_t length =
        getxattr((scratch / "out" / "a.txt").c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ("kept", std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0))));
  }
}

// Another local user who can write to DIR loops on putting links there while the extraction runs,
// as root, again and again: at the names of files, in place of DIR, in place of a folder in it.
// Nothing outside DIR may ever be written.
TEST_F(Extract, ARacingLinkSwapperNeverMakesItWriteOutsideDir) {
  struct Race {
    const char* title;
    // What the swapper does, over and over, in the directory root.
    void (*swap)(const fs::path& root);
    bool always_valid;  // no run can fail; DIR swapped away can make one fail to open it
  };
  const Race races[] = {
      {"a link to a file outside at each name being written",
       [](const fs::path& root) {
         for (const char* name : {"a.txt", "b.txt"}) {
           const std::string link = (root / "out" / ".link").string();
           symlink((root / "outside" / "victim").c_str(), link.c_str());
           rename(link.c_str(), (root / "out" / name).c_str());
         }
       },
       true},
      {"DIR itself swapped for a link to a directory outside",
       [](const fs::path& root) {
         rename((root / "out").c_str(), (root / "real").c_str());
         symlink((root / "outside").c_str(), (root / "out").c_str());
         unlink((root / "out").c_str());
         rename((root / "real").c_str(), (root / "out").c_str());
       },
       false},
      {"a folder of a node's name swapped for a link to a directory outside",
       [](const fs::path& root) {
         // The two trade places in one step each way: half the time, the folder is the link.
         const std::string folder = (root / "out" / "sub").string();
         const std::string link = (root / "out" / ".link").string();
         mkdir(folder.c_str(), 0755);
         symlink((root / "outside").c_str(), link.c_str());
         renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
         renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
       },
       false},
  };
  const std::string image =
      node_bytes("a.txt", "payload of a") + node_bytes("b.txt", "b") + node_bytes("sub/c.txt", "c");
  write_file(scratch / "p.img", image);
  for (const Race& race : races) {
    SCOPED_TRACE(race.title);
    fs::remove_all(scratch / "out");
    fs::remove_all(scratch / "outside");
    fs::create_directory(scratch / "out");
    fs::create_directory(scratch / "outside");
    write_file(scratch / "outside" / "victim", "keep");
    const pid_t swapper = fork();
    ASSERT_NE(-1, swapper);
    if (swapper == 0) {
      for (;;) race.swap(scratch);
    }
    for (int run = 0; run < 200; ++run) {
      const ToolRun result = inspect({"--extract", "out", "p.img"});
      // Opened while it was the link, DIR is the directory outside, and every file goes there:
      // what may never happen is a run whose files land in two directories, or the victim
      // written.
      const std::map<std::string, std::string> outside = file_tree(scratch / "outside");
      const std::map<std::string, std::string> all_outside = {{"a.txt", "payload of a"},
                                                              {"b.txt", "b"},
                                                              {"sub", "<dir>"},
                                                              {"sub/c.txt", "c"},
                                                              {"victim", "keep"}};
      EXPECT_TRUE(outside.size() == 1 || outside == all_outside) << run;
      EXPECT_EQ("keep", outside.at("victim")) << run;
      for (const char* const name : {"a.txt", "b.txt", "sub"}) {
        fs::remove_all(scratch / "outside" / name);
      }
      if (race.always_valid) {
        EXPECT_EQ(VALID, result.exit_status) << run << result.error_output;
      }
      if (HasFailure()) break;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    fs::remove_all(scratch / "real");
  }
}

// Runs corvane-inspect with arguments in the scratch directory as a user who may not write there:
// nobody when the test runs as root (who may write anywhere), the test's own user otherwise, the
// directory made read-only. Returns why it cannot be run so here, or "".
std::string run_where_it_may_not_write(const fs::path& scratch,
                                       const std::vector<std::string>& arguments,
                                       ToolRun* const result) {
  ToolOptions options;
  if (geteuid() == 0) {
    const std::string why_not = why_not_as_nobody(CORVANE_INSPECT_EXECUTABLE);
    if (!why_not.empty()) return why_not;
    options.as_nobody = true;
  } else {
    fs::permissions(scratch, static_cast<fs::perms>(0555));
  }
  *result = run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments, options);
  fs::permissions(scratch, static_cast<fs::perms>(0755));
  return "";
}

// DIR that cannot be made is named with the system's reason for that, not with the missing
// directory that follows from it.
TEST_F(Extract, NamesWhyDirCannotBeMade) {
  write_file(scratch / "p.img", node_bytes("a.txt", "abc"));
  fs::permissions(scratch / "p.img", static_cast<fs::perms>(0644));
  ToolRun result;
  const std::string why_not =
      run_where_it_may_not_write(scratch, {"--extract", "newdir", "p.img"}, &result);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_EQ("", result.output);
  EXPECT_EQ(
      "corvane-inspect: cannot create directory newdir: " + system_words(ACCESS_DENIED) + "\n",
      result.error_output);
  EXPECT_EQ(FAILED, result.exit_status);
  EXPECT_FALSE(fs::exists(scratch / "newdir"));
}

// Replacing a file of another user's that it may not even read, the writer keeps read and write
// for itself, so that the file it wrote is of use to it; the group and others gain nothing.
TEST_F(Extract, AnotherUsersFileIsReplacedWithAFileItsWriterCanRead) {
  const std::string why_not = why_not_as_nobody(CORVANE_INSPECT_EXECUTABLE);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const std::string image = node_bytes("a.txt", "new") + node_bytes("data/b.txt", "b");
  write_file(scratch / "p.img", image);
  fs::permissions(scratch / "p.img", static_cast<fs::perms>(0644));
  fs::create_directories(scratch / "out" / "data");
  for (const char* const name : {"a.txt", "data/b.txt"}) {
    write_file(scratch / "out" / name, "earlier");
    fs::permissions(scratch / "out" / name, static_cast<fs::perms>(0660));
  }
  fs::permissions(scratch / "out", static_cast<fs::perms>(0777));
  fs::permissions(scratch / "out" / "data", static_cast<fs::perms>(0777));
  ToolOptions options;
  options.as_nobody = true;
  const ToolRun result =
      run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, {"--extract", "out", "p.img"}, options);
  EXPECT_EQ("", result.error_output);
  EXPECT_EQ(VALID, result.exit_status);
  for (const auto& [name, bytes] : {std::pair{"a.txt", "new"}, std::pair{"data/b.txt", "b"}}) {
    struct stat status;
    ASSERT_EQ(0, stat((scratch / "out" / name).c_str(), &status)) << name;
    EXPECT_EQ(0600u, status.st_mode & 07777u) << name;
    EXPECT_EQ(65534u, status.st_uid) << name;
    EXPECT_EQ(bytes, read_file(scratch / "out" / name)) << name;
  }
}

#endif

}  // namespace
