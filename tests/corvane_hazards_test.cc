// corvane under hazards a careful user meets: interruptions, a full disk, links to the package,
// standard streams closed or gone, inputs that change, names no device can use, another run at
// the same time, a package.img that cannot be replaced, another user. Whatever happens,
// package.img is either the earlier package exactly, with all it had, or the complete new one, and
// no other file changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "console.h"
#include "corvane_statuses.h"
#include "corvane_texts.h"
#include "file_hazards.h"
#include "file_tree.h"
#include "inspect_e2e.h"
#include "node_bytes.h"
#include "scratch.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr char EARLIER[] = "an earlier package, which must survive whatever fails";
constexpr char TEMPORARY_PREFIX[] = ".package.img.";
constexpr std::size_t PIECE = std::size_t{1} << 20;

// What tree() shows of bytes given piece by piece by next (which returns how many it put in the
// buffer, 0 at the end): the bytes themselves when there are at most PIECE of them, otherwise
// their size and a digest, so that a large file is compared without being held whole.
std::string digested(const std::function<std::size_t(char*)>& next) {
  std::vector<char> piece(PIECE);
  std::string whole;
  std::uint64_t digest = 0xcbf29ce484222325u;
  std::uint64_t size = 0;
  for (std::size_t got; (got = next(piece.data())) > 0;) {
    if (size + got <= PIECE) whole.append(piece.data(), got);
    for (std::size_t i = 0; i + 8 <= got; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, &piece[i], sizeof word);
      digest = (digest ^ word) * 0x100000001b3u;
    }
    for (std::size_t i = got - got % 8; i < got; ++i) {
      digest = (digest ^ static_cast<unsigned char>(piece[i])) * 0x100000001b3u;
    }
    size += got;
  }
  if (size <= PIECE) return whole;
  return "<" + std::to_string(size) + " bytes, digest " + std::to_string(digest) + ">";
}

// A file's bytes as digested shows them, read a piece at a time.
std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return digested([&](char* const piece) {
    file.read(piece, static_cast<std::streamsize>(PIECE));
    return static_cast<std::size_t>(file.gcount());
  });
}

// The same for head, then zeros, then tail, zeros making up size bytes in all: a large sparse
// file after a few bytes were written into it, or a package of one large node of zeros.
std::string contents_of(const std::string& head, const std::uint64_t size,
                        const std::string& tail = "") {
  std::uint64_t done = 0;
  return digested([&](char* const piece) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, size - done));
    for (std::size_t i = 0; i < length; ++i, ++done) {
      piece[i] = done < head.size()           ? head[done]
                 : done >= size - tail.size() ? tail[done - (size - tail.size())]
                                              : '\0';
    }
    return length;
  });
}

#ifndef _WIN32
// What a run must keep of an entry besides its bytes: permission bits, owner and group, and every
// extended attribute (an ACL among them), as " 0644 0:0 name=hex...".
std::string metadata(const fs::path& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return " <no status>";
  char text[64];
  std::snprintf(text, sizeof text, " %04o %u:%u", static_cast<unsigned>(status.st_mode & 07777),
                static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
  std::string shown = text;
  for (const auto& [name, value] : extended_attributes(path)) {
    shown += " " + name + "=";
    for (const char byte : value) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
      shown += hex;
    }
  }
  return shown;
}

// The metadata of a file this process makes new: 0666 less the umask, and its own user and group.
std::string metadata_of_new_files() {
  const mode_t mask = umask(0);
  umask(mask);
  char text[64];
  std::snprintf(text, sizeof text, " %04o %u:%u", static_cast<unsigned>(0666 & ~mask),
                static_cast<unsigned>(geteuid()), static_cast<unsigned>(getegid()));
  return text;
}
#else
// Wine keeps no permissions or attributes of its own to compare.
std::string metadata(const fs::path&) {
  return "";
}

std::string metadata_of_new_files() {
  return "";
}
#endif

// Every entry under directory by relative path: a file's contents, a link's target, "<dir>",
// "<fifo>", each followed by its metadata.
std::map<std::string, std::string> tree(const fs::path& directory) {
  TreeView view;
  view.link_targets = true;
  view.contents = contents;
  view.metadata = metadata;
  return file_tree(directory, view);
}

// Prepares the scratch directory besides the earlier package.img; returns why the case cannot be
// made here, or "".
using Setup = std::function<std::string(const fs::path& scratch)>;

// An entry as tree() shows it, given as it is or worked out when the test runs: the digest of a
// large file costs a read of all of it, which no test that does not need it should pay for.
struct Shown {
  Shown(const char* const shown) : text(shown) {}
  Shown(std::string shown) : text(std::move(shown)) {}
  explicit Shown(std::function<std::string()> work_out) : make(std::move(work_out)) {}
  std::string get() const { return make ? make() : text; }
  std::string text;
  std::function<std::string()> make;
};

struct Hazard {
  const char* title;
  Setup setup;
  std::vector<std::string> arguments;
  ToolOptions hazard;
  std::string output;  // as the tool writes it
  int exit_status;     // when it exits
  int signal;          // when a signal ends it instead
  Shown package;       // package.img afterwards: the new package, or EARLIER when it survives
  // package.img's metadata afterwards, when the run may not keep the earlier one's: what a new
  // file made by another user gets.
  std::string package_metadata = "";
  // The contents of other entries afterwards, where the hazard or the tool changes them. Their
  // metadata is what it was, or a new file's.
  std::map<std::string, Shown> changed = {};
  const char* tool = CORVANE_EXECUTABLE;
};

void PrintTo(const Hazard& h, std::ostream* out) {
  *out << h.title;
}

const std::string A_NODE = node_bytes("a.txt", "abc");

void put_a(const fs::path& scratch) {
  put_file(scratch, "a.txt", "abc");
}

// A setup that can always be made.
Setup ready(void (*const put)(const fs::path&)) {
  return [put](const fs::path& scratch) {
    put(scratch);
    return std::string();
  };
}

ToolOptions output(const ToolOptions::Output mode) {
  ToolOptions hazard;
  hazard.output = mode;
  return hazard;
}

// Large enough that a run is still reading it when the package being written has passed its
// first megabyte, and it costs no disk to keep.
constexpr std::uint64_t LARGE_SIZE = std::uint64_t{512} << 20;

// What happens once the package being written has passed its first megabyte: large.raw is being
// read. The console text is still in corvane's buffer then, so nothing of it has reached the pipe.
ToolOptions while_reading(const std::function<void(const fs::path&)>& act,
                          const int signal_number = 0) {
  ToolOptions hazard;
  hazard.growing_prefix = TEMPORARY_PREFIX;
  hazard.grown_size = std::uint64_t{1} << 20;
  hazard.while_stopped = act;
  hazard.signal = signal_number;
  return hazard;
}

void put_large(const fs::path& scratch) {
  put_a(scratch);
  write_file(scratch / "large.raw", "");
  fs::resize_file(scratch / "large.raw", LARGE_SIZE);
}

// Another run packs a.txt in the same directory, from start to end, while this one reads.
void another_run(const fs::path& scratch) {
  const ToolRun other = run_tool(CORVANE_EXECUTABLE, scratch, {"a.txt"});
  EXPECT_EQ(0, other.exit_status);
  EXPECT_EQ(A_NODE, read_file(scratch / "package.img"));
}

// The last bytes of large.raw are written again while it is read: same size, other bytes.
constexpr char NEW_TAIL[] = "new tail";
void rewrite_tail(const fs::path& scratch) {
  // File times follow the system's clock tick (a few milliseconds on Linux before 6.13): the
  // write comes after the next tick, or it could leave them as they were at the opening.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::fstream file(scratch / "large.raw", std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(LARGE_SIZE - std::strlen(NEW_TAIL)));
  file.write(NEW_TAIL, static_cast<std::streamsize>(std::strlen(NEW_TAIL)));
}

#ifndef _WIN32

ToolOptions interrupt(const int signal_number) {
  return while_reading({}, signal_number);
}

ToolOptions file_size_limit(const std::uint64_t limit) {
  ToolOptions hazard;
  hazard.file_size_limit = limit;
  return hazard;
}

ToolOptions as_nobody() {
  ToolOptions hazard;
  hazard.as_nobody = true;
  return hazard;
}

// Sent once package.img is the new package, while corvane flushes its directory (made to take
// half a second), before the run has ended.
ToolOptions after_the_rename(const int signal_number) {
  ToolOptions hazard;
  hazard.growing_prefix = "package.img";
  hazard.grown_size = std::strlen(EARLIER) + 1;
  hazard.signal = signal_number;
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  hazard.environment = {
      std::string("LD_PRELOAD=") + SLOW_DIRECTORY_SYNC,
      // The preloaded library comes before the sanitizers' runtime, which would refuse that.
      std::string("ASAN_OPTIONS=") + (sanitizer_options != nullptr ? sanitizer_options : "") +
          ":verify_asan_link_order=0"};
  return hazard;
}

// corvane's arguments for strace, the fsync numbered when failing with EIO: corvane flushes the
// package first, then after the rename its directory.
std::vector<std::string> failing_fsync(const char* const when,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> traced = {"-o",
                                     "/dev/null",
                                     "-qq",
                                     "-e",
                                     std::string("inject=fsync:error=EIO:when=") + when,
                                     CORVANE_EXECUTABLE};
  traced.insert(traced.end(), arguments.begin(), arguments.end());
  return traced;
}

// Puts a.txt, once strace can trace here.
std::string traceable_with_a(const fs::path& scratch) {
  const std::string why_not = why_not_traced();
  if (!why_not.empty()) return why_not;
  put_a(scratch);
  return "";
}

// A directory in which another user may make and replace files, and an input they may read.
std::string shared_with_nobody(const fs::path& scratch, const mode_t directory_mode) {
  const std::string why_not = why_not_as_nobody(CORVANE_EXECUTABLE);
  if (!why_not.empty()) return why_not;
  put_a(scratch);
  fs::permissions(scratch, static_cast<fs::perms>(directory_mode));
  return "";
}

Setup with_flag(const long flag, const char* const name) {
  return [flag, name](const fs::path& scratch) {
    put_a(scratch);
    return set_file_flags(scratch / "package.img", flag, true)
               ? std::string()
               : std::string("no ") + name + " files here";
  };
}

#endif

void put_links(const fs::path& scratch) {
  put_a(scratch);
  fs::create_hard_link(scratch / "package.img", scratch / "hard");
#ifndef _WIN32
  fs::create_symlink("package.img", scratch / "symbolic");
#endif
}

#ifdef _WIN32
// Wine shows the host's root as Z:; /proc/version claims no bytes and yields a line of text.
constexpr char GROWING_INPUT[] = "Z:\\proc\\version";
const std::vector<std::string> LINKS = {"hard"};
#else
constexpr char GROWING_INPUT[] = "/proc/version";
const std::vector<std::string> LINKS = {"hard", "symbolic"};
#endif

std::string links_refused() {
  std::string text;
  for (const std::string& link : LINKS) text += output_file_refused(link);
  return text;
}

std::vector<std::string> links_then_a() {
  std::vector<std::string> arguments = LINKS;
  arguments.push_back("a.txt");
  return arguments;
}

const std::string NAME_REFUSED = ": its name is empty, \".\" or \"..\" !\r\n";
const std::string CANNOT_CREATE = BANNER + "Can NOT create output file package.img !\r\n";

const Hazard HAZARDS[] = {
#ifndef _WIN32
    {"SIGINT half way",
     ready(put_large),
     {"a.txt", "large.raw"},
     interrupt(SIGINT),
     "",
     0,
     SIGINT,
     EARLIER},
    {"SIGTERM half way",
     ready(put_large),
     {"a.txt", "large.raw"},
     interrupt(SIGTERM),
     "",
     0,
     SIGTERM,
     EARLIER},
    {"SIGHUP half way",
     ready(put_large),
     {"a.txt", "large.raw"},
     interrupt(SIGHUP),
     "",
     0,
     SIGHUP,
     EARLIER},
    {"SIGQUIT half way",
     ready(put_large),
     {"a.txt", "large.raw"},
     interrupt(SIGQUIT),
     "",
     0,
     SIGQUIT,
     EARLIER},
    {"SIGKILL half way",
     ready(put_large),
     {"a.txt", "large.raw"},
     interrupt(SIGKILL),
     "",
     0,
     SIGKILL,
     EARLIER},
    {"a signal after the rename ends nothing",
     ready(put_a),
     {"a.txt"},
     after_the_rename(SIGTERM),
     CREATED + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
    {"a failed flush of the package before its rename leaves the earlier one",
     traceable_with_a,
     failing_fsync("1", {"a.txt"}),
     traced_options(),
     CREATED + packed_lines("a.txt", "a.txt", 3) + cannot_write(),
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER,
     "",
     {},
     STRACE},
    {"a failed flush of the directory after the rename is said, and the package stays",
     traceable_with_a,
     failing_fsync("2", {"a.txt"}),
     traced_options(),
     CREATED + packed_lines("a.txt", "a.txt", 3) +
         "Can NOT flush the directory of output file package.img (Input/output error): the "
         "package is in place, but may not survive a power cut !\r\n" +
         closing(55),
     0,
     0,
     A_NODE,
     "",
     {},
     STRACE},
    {"a full disk in the middle of a node",
     [](const fs::path& scratch) {
       put_file(scratch, "big.raw", std::string(3 << 20, 'b'));
       return std::string();
     },
     {"big.raw"},
     file_size_limit(1 << 20),
     CREATED + packed_lines("big.raw", "big.raw", 3 << 20) + cannot_write(),
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"a full disk at the last write",
     [](const fs::path& scratch) {
       put_a(scratch);
       put_file(scratch, "mid.raw", std::string(2000, 'm'));
       return std::string();
     },
     {"a.txt", "mid.raw"},
     file_size_limit(1000),
     CREATED + packed_lines("a.txt", "a.txt", 3) + packed_lines("mid.raw", "mid.raw", 2000) +
         cannot_write(),
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"names no device can use",
     [](const fs::path& scratch) {
       put_a(scratch);
       for (const char* name : {"trail\\", "a\\..", "b\\."}) put_file(scratch, name, "x");
       return std::string();
     },
     {"trail\\", "a\\..", "b\\.", "a.txt"},
     {},
     CREATED + processing("trail\\", 1) + "Can NOT pack trail\\" + NAME_REFUSED +
         processing("a\\..", 1) + "Can NOT pack a\\.." + NAME_REFUSED + processing("b\\.", 1) +
         "Can NOT pack b\\." + NAME_REFUSED + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
    {"another user's package.img in a sticky directory is refused before any input",
     [](const fs::path& scratch) {
       fs::permissions(scratch / "package.img", static_cast<fs::perms>(0666));
       return shared_with_nobody(scratch, 01777);
     },
     {"a.txt"},
     as_nobody(),
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"an append-only package.img is refused before any input",
     with_flag(FS_APPEND_FL, "append-only"),
     {"a.txt"},
     {},
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"an immutable package.img is refused before any input",
     with_flag(FS_IMMUTABLE_FL, "immutable"),
     {"a.txt"},
     {},
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"a link named package.img to a directory is refused before any input",
     [](const fs::path& scratch) {
       put_a(scratch);
       fs::remove(scratch / "package.img");
       fs::create_directory(scratch / "other");
       fs::create_symlink("other/", scratch / "package.img");
       return std::string();
     },
     {"a.txt"},
     {},
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     "<link to other/>"},
    {"a FIFO named package.img with no reader is refused at once",
     [](const fs::path& scratch) {
       put_a(scratch);
       fs::remove(scratch / "package.img");
       return mkfifo((scratch / "package.img").c_str(), 0644) == 0 ? std::string()
                                                                   : std::string("no FIFO here");
     },
     {"a.txt"},
     {},
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     "<fifo>"},
    {"the replacement keeps owner, group, mode, ACL and attributes",
     [](const fs::path& scratch) {
       put_a(scratch);
       const fs::path package = scratch / "package.img";
       if (geteuid() != 0) return std::string("not root: cannot give package.img to another user");
       if (chown(package.c_str(), 1234, 1234) != 0 || !set_acl(package, acl_with_user(1, 4, 0)) ||
           setxattr(package.c_str(), "user.origin", "kept", 4, 0) != 0) {
         return std::string("no ACLs or user attributes here");
       }
       fs::permissions(package, static_cast<fs::perms>(02660));
       return std::string();
     },
     {"a.txt"},
     {},
     CREATED + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
    // setfacl -d -m u:1234:rw . gives every new file an entry for user 1234, the temporary file
    // too; the earlier package has none, and so neither has the new one.
    {"a directory's default ACL lets no one into the replacement",
     [](const fs::path& scratch) {
       put_a(scratch);
       fs::permissions(scratch / "package.img", static_cast<fs::perms>(0660));
       return set_acl(scratch, acl_with_user(1234, 4, 0), "system.posix_acl_default")
                  ? std::string()
                  : std::string("no default ACLs here");
     },
     {"a.txt"},
     {},
     CREATED + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
    {"another user's replacement drops the set-ID bits and widens nothing",
     [](const fs::path& scratch) {
       fs::permissions(scratch / "package.img", static_cast<fs::perms>(06646));
       return shared_with_nobody(scratch, 0777);
     },
     {"a.txt"},
     as_nobody(),
     CREATED + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE,
     " 0644 65534:65534"},
    {"an ACL that would pass to another owner is refused before any input",
     [](const fs::path& scratch) {
       const std::string why_not = shared_with_nobody(scratch, 0777);
       if (!why_not.empty()) return why_not;
       fs::permissions(scratch / "package.img", static_cast<fs::perms>(0666));
       return set_acl(scratch / "package.img", acl_with_user(1, 6, 6))
                  ? std::string()
                  : std::string("no ACLs here");
     },
     {"a.txt"},
     as_nobody(),
     CANNOT_CREATE,
     EXIT_PACKAGE_FAILED,
     0,
     EARLIER},
    {"corvane-inspect never extracts over the link IMAGE was named by",
     [](const fs::path& scratch) {
       write_file(scratch / "real.img", node_bytes("link.img", "inner") + node_bytes("b.txt", "b"));
       fs::create_symlink("real.img", scratch / "link.img");
       return std::string();
     },
     {"--extract", ".", "link.img"},
     {},
     EXTRACT_HEADER +
         "    0           0  link.img                           5  0x0000021c  ok                 "
         "(not extracted)\n"
         "    1          57  b.txt                              1  0x00000062  ok                 "
         "b.txt\n" +
         NO_FIRMWARE + "2 nodes, 110 bytes, 1 problem\n",
     PROBLEMS,
     0,
     EARLIER,
     "",
     {{"b.txt", "b"}},
     CORVANE_INSPECT_EXECUTABLE},
#endif
    {"another run's package, renamed in while this one reads, is not packed",
     ready(put_large),
     {"large.raw", "./package.img"},
     while_reading(another_run),
     CREATED + packed_lines("large.raw", "large.raw", LARGE_SIZE) +
         output_file_refused("./package.img") + closing(LARGE_SIZE + 52),
     0,
     0,
     Shown([] {
       return contents_of(descriptor_bytes("large.raw", LARGE_SIZE, 0), LARGE_SIZE + 52);
     })},
    {"an input rewritten in place at the same size while it is read is not packed",
     ready(put_large),
     {"a.txt", "large.raw"},
     while_reading(rewrite_tail),
     CREATED + packed_lines("a.txt", "a.txt", 3) + processing("large.raw", LARGE_SIZE) +
         "Packing as large.raw ...\r\nReading ... Can NOT read large.raw !\r\n" + closing(55),
     0,
     0,
     A_NODE,
     "",
     {{"large.raw", Shown([] { return contents_of("", LARGE_SIZE, NEW_TAIL); })}}},
    {"links to the package are refused and keep the earlier bytes",
     ready(put_links),
     links_then_a(),
     {},
     CREATED + links_refused() + packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
    {"standard output closed",
     ready(put_a),
     {"a.txt"},
     output(ToolOptions::OUTPUT_CLOSED),
     "",
     0,
     0,
     A_NODE},
    {"standard output into a pipe closed early",
     ready(put_a),
     {"a.txt"},
     output(ToolOptions::OUTPUT_CLOSED_EARLY),
     "",
     0,
     0,
     A_NODE},
    {"an input that yields more than it measured",
     ready(put_a),
     {GROWING_INPUT, "a.txt"},
     {},
     CREATED + processing(GROWING_INPUT, 0) +
         "Packing as version ...\r\nReading ... Can NOT read " + GROWING_INPUT + " !\r\n" +
         packed_lines("a.txt", "a.txt", 3) + closing(55),
     0,
     0,
     A_NODE},
};

class HazardRun : public ScratchTest, public ::testing::WithParamInterface<Hazard> {
 protected:
  void TearDown() override {
#ifndef _WIN32
    // A flag a case set would keep the scratch directory from being removed.
    set_file_flags(scratch / "package.img", FS_APPEND_FL | FS_IMMUTABLE_FL, false);
#endif
    ScratchTest::TearDown();
  }
};

TEST_P(HazardRun, LeavesTheEarlierPackageOrTheWholeNewOne) {
  const Hazard& h = GetParam();
  write_file(scratch / "package.img", EARLIER);
  const std::string why_not = h.setup(scratch);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  std::map<std::string, std::string> expected = tree(scratch);
  const std::string& earlier = expected["package.img"];
  expected["package.img"] =
      h.package.get() + "|" +
      (h.package_metadata.empty() ? earlier.substr(earlier.rfind('|') + 1) : h.package_metadata);
  for (const auto& entry : h.changed) {
    const auto before = expected.find(entry.first);
    expected[entry.first] =
        entry.second.get() + "|" +
        (before == expected.end() ? metadata_of_new_files()
                                  : before->second.substr(before->second.rfind('|') + 1));
  }

  const ToolRun result = run_tool(h.tool, scratch, h.arguments, h.hazard);
  EXPECT_EQ(console(h.output), result.output);
  EXPECT_EQ(h.signal, result.signal);
  if (h.signal == 0) {
    EXPECT_EQ(h.exit_status, result.exit_status);
  }
  std::map<std::string, std::string> found = tree(scratch);
#ifndef _WIN32
  // Nothing can remove the package being written when SIGKILL comes.
  if (h.signal == SIGKILL) {
    for (auto entry = found.begin(); entry != found.end();) {
      entry = entry->first.rfind(TEMPORARY_PREFIX, 0) == 0 ? found.erase(entry) : std::next(entry);
    }
  }
#endif
  EXPECT_EQ(expected, found);
}

INSTANTIATE_TEST_SUITE_P(Corvane, HazardRun, ::testing::ValuesIn(HAZARDS),
                         title_as_test_name<Hazard>);

#ifndef _WIN32

// A thousand runs, each ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT in turn at a moment drawn
// from a seeded generator, anywhere from before corvane starts to after a whole run would have
// ended: none leaves a temporary file, and each leaves either the earlier package, when the
// signal ended it, or the new one, when it exited 0.
using Interrupted = ScratchTest;

TEST_F(Interrupted, RunsLeaveNoTemporaryFileWheneverTheSignalComes) {
  constexpr int RUNS = 1000;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  put_a(scratch);
  // The moments are spread over the time a whole run takes in this build: the shortest of a few,
  // as a disk busy with something else makes some runs much longer.
  auto whole_run = std::chrono::microseconds::max();
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, {"a.txt"}).exit_status);
    whole_run = std::min(whole_run, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
  }
  std::mt19937 generator(17);
  std::uniform_int_distribution<std::int64_t> moment(0, whole_run.count() * 5 / 4);
  int ended_by_signal = 0;
  int completed = 0;
  for (int run = 0; run < RUNS && !HasFailure(); ++run) {
    write_file(scratch / "package.img", EARLIER);
    ToolOptions hazard;
    hazard.signal = signals[run % 4];
    hazard.signal_after = std::chrono::microseconds(1 + moment(generator));
    const ToolRun result = run_tool(CORVANE_EXECUTABLE, scratch, {"a.txt"}, hazard);
    const std::string package = read_file(scratch / "package.img");
    if (result.signal != 0) {
      ++ended_by_signal;
      EXPECT_EQ(hazard.signal, result.signal) << "run " << run;
      EXPECT_EQ(EARLIER, package) << "run " << run;
    } else {
      ++completed;
      EXPECT_EQ(0, result.exit_status) << "run " << run;
      EXPECT_EQ(A_NODE, package) << "run " << run;
    }
    const std::map<std::string, std::string> expected = {{"a.txt", "abc"},
                                                         {"package.img", package}};
    EXPECT_EQ(expected, file_tree(scratch, ONE_LEVEL))
        << "run " << run << ", signal " << hazard.signal << " after " << hazard.signal_after.count()
        << " us";
  }
  std::cout << ended_by_signal << " runs ended by the signal, " << completed
            << " completed; a whole run took " << whole_run.count() << " us\n";
  // Moments on both sides of the rename, or the loop showed nothing.
  EXPECT_GT(ended_by_signal, 0);
  EXPECT_GT(completed, 0);
}

#endif

}  // namespace
