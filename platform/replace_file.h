// Every file the tools write replaces its target whole or not at all: package.img, and each file
// corvane-inspect extracts. One mechanism for all of them, and for the anonymous scratch files
// corvane-inspect keeps what it reads in, after git's tempfile and lockfile:
//
// - the new file is created exclusively beside its target, relative to an open handle on the
//   target's directory, under one naming scheme (temporary_file_name);
// - it is registered at once in a list of files that SIGINT, SIGTERM, SIGHUP and SIGQUIT (on
//   Windows, a console event) remove before the process ends as the signal would. Those signals
//   are held from before the file is created until it is registered, and while it is renamed and
//   taken off the list, so no moment leaves it behind, or removes a name it no longer has. On
//   Windows the file is also marked to be deleted when its handle closes, until it is renamed:
//   a process killed outright leaves none either;
// - one call commits it, flushed as the caller chooses, by renaming it over the target; every
//   failure removes it and keeps the system's reason.
//
// The list is the one piece of process-wide state the platform keeps: a signal handler, or the
// thread Windows runs a console handler on, can reach nothing else. It is changed only while the
// signals are held (on Windows, under a lock the console handler takes too).
//
// Results: PLATFORM_OK or PLATFORM_FAILED, as in platform.h, and REPLACED_NOT_FLUSHED from a
// commit. After a failure, the record's error is errno (POSIX) or GetLastError() (Windows) of the
// call that failed, for messages that name the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform.h"

// commit_replacement: the file has its name, and the run may go on as after PLATFORM_OK, but what
// makes the rename last failed (the flush of its directory; on Windows the write-through of the
// move), and the record's error says why: until the system writes that directory out, a power
// cut may give the name back to the earlier file, or to none.
constexpr int REPLACED_NOT_FLUSHED = 1;

// What a commit puts on the disk before it returns.
enum class Durability {
  // The file is flushed before the rename and the directory after it, so that after a power
  // cut the target names either the earlier file or the whole new one.
  ON_DISK,
  // Neither is flushed: the rename alone. What a power cut leaves of the file is up to the file
  // system.
  CACHED,
};

// What a successful commit means for the rest of the process.
enum class CommitEnd {
  // The run goes on: the termination signals take effect again once the file is in place.
  GO_ON,
  // The rename completes the run: the termination signals stay held until the process ends, so
  // that none arriving afterwards can make a run that succeeded end as if it had failed.
  RUN_DONE,
};

// True when a commit with durability flushes the file and its directory.
inline bool flushes(const Durability durability) {
  return durability == Durability::ON_DISK;
}

// True when a commit with end completes the run.
inline bool ends_run(const CommitEnd end) {
  return end == CommitEnd::RUN_DONE;
}

// What create_replacement makes of an entry already at the name, besides a regular file whose
// permissions and metadata it keeps.
enum class Earlier {
  // What opening it for writing would do: a FIFO or a device is written where it is, a link that
  // appeared since the path was resolved is refused, and so is a regular file the process may not
  // write. package.img, as corvane has always opened it.
  OPENED,
  // The rename replaces whatever is there but a directory: a link, a FIFO or a device as much as
  // a file the process may not write. Nothing is ever written through it. An extracted file.
  RENAMED_OVER,
};

// A directory held open while files are replaced in it.
struct ReplaceDirectory {
  std::intptr_t handle;        // the platform's own handle
  std::filesystem::path path;  // Windows: the final path names are joined to; POSIX: unused
};

// A file being written to replace another.
struct Replacement {
  std::intptr_t handle;        // the platform's own handle, for write_to_file and the like
  bool is_temporary;           // a new file to be renamed; false: a device or FIFO written directly
  bool keeps_earlier;          // it takes the earlier file's permissions and metadata over
  FileIdentity identity;       // of the file written, which stays when it is renamed
  std::string temporary_name;  // its name in the directory until it is renamed
  int slot;                    // its place in the list of files a signal removes, or -1
  int error;                   // the system's reason for the last failure
  // A failed commit left the file under temporary_name, never removed: the earlier file had
  // left the name already, and this one is all there is (Windows only).
  bool kept_temporary;
  bool keeps_read_only;  // Windows: it replaces a file marked read-only, and is marked so
};

// The temporary name of a new file for base: "." + base (at most 200 bytes of it) + "." + value
// as 16 hexadecimal digits + ".tmp". A name that begins with a dot is never packed by a directory
// walk, and one of 23 bytes or more that ends in ".tmp" never meets a name extraction gives a node
// (one of at most 15 bytes, or such a name with ".N" added).
std::string temporary_file_name(const std::string& base, std::uint64_t value);

// Opens the directory at path, making it and its parents first when make_missing. Windows holds
// it open without delete sharing, so that it can be neither renamed nor removed meanwhile, and
// joins names to the final path of that handle (links resolved). Returns PLATFORM_OK, or
// PLATFORM_FAILED with error set: path is empty, no directory, or cannot be made (the reason the
// system gave for that) or opened.
int open_replace_directory(const NativeString& path, bool make_missing, ReplaceDirectory* directory,
                           int* error);

// open_replace_folder: the entry is there, but no folder (a file, a FIFO, a device).
constexpr int PLATFORM_NOT_A_FOLDER = -3;
// open_replace_folder: the entry is a link (on Windows any reparse point, a junction too).
constexpr int PLATFORM_LINK = -4;

// Opens the folder called name (one name, no separator) in directory, for files to be replaced
// in as in a directory open_replace_directory opened, making it first when it is missing, with
// the permissions any new folder gets there; made says whether this call made it. A link there
// is never followed, even one to a folder, and a folder held open cannot be swapped for one: on
// POSIX its descriptor is what counts, Windows holds it without delete sharing. Returns
// PLATFORM_OK; PLATFORM_NOT_A_FOLDER or PLATFORM_LINK for what is there instead; or
// PLATFORM_FAILED with error set (it cannot be made or opened).
int open_replace_folder(const ReplaceDirectory& directory, const std::string& name,
                        ReplaceDirectory* folder, bool* made, int* error);

// Removes the folder called name in directory when it is empty, as a folder made for a file that
// was not written after all; anything else there stays. The folder must not be held open.
void remove_empty_folder(const ReplaceDirectory& directory, const std::string& name);

// Opens the directory of the file path names and sets name to the file's name there. On POSIX
// links are followed to the last one's target, which is what a rename must replace. The file
// itself need not exist. Returns PLATFORM_OK, or PLATFORM_FAILED with error set (a loop of links,
// a name that can only be a directory, a directory that cannot be opened).
int open_target_directory(const std::string& path, ReplaceDirectory* directory, std::string* name,
                          int* error);

void close_replace_directory(const ReplaceDirectory& directory);

// Creates a new, empty temporary file for base in directory, with the permissions any new file
// gets there, registered for removal on a termination signal. Returns PLATFORM_OK, or
// PLATFORM_FAILED with nothing made.
int create_temporary_file(const ReplaceDirectory& directory, const std::string& base,
                          Replacement* file);

// Begins replacing the entry called name in directory, and finds out before anything is written
// whether a rename can replace it:
// - nothing there: a temporary file as create_temporary_file makes it;
// - a regular file that a rename can replace (not another user's in a sticky directory, unless
//   the process may act as its owner; not append-only or immutable) and, with Earlier::OPENED,
//   that the process may write: a temporary file that keeps its owner and group where the
//   process may set them, its extended attributes (POSIX ACLs and security labels among them)
//   and its permission bits. It never gives anyone access they had not to the earlier file: when
//   the owner or group cannot be kept, the set-user-ID and set-group-ID bits are dropped and each
//   class of users gets no more than every user who falls in it had; where that cannot be made
//   sure (an access ACL that would change hands), the replacement is refused. Windows keeps them
//   at the commit instead, by ReplaceFileW;
// - anything else but a directory, with Earlier::RENAMED_OVER: a temporary file as
//   create_temporary_file makes it; a file marked read-only on Windows is replaced too, and the
//   new file is marked read-only in its place;
// - a FIFO or a device, with Earlier::OPENED: opened for writing without waiting and written
//   directly, never renamed (a FIFO with no reader fails at once).
// Anything else (a directory; with Earlier::OPENED a socket, or a link that appeared since the
// path was resolved) fails. Returns PLATFORM_OK, or PLATFORM_FAILED with error set, nothing made
// and the entry untouched.
int create_replacement(const ReplaceDirectory& directory, const std::string& name, Earlier earlier,
                       Replacement* file);

// Closes the file and renames it over name in directory, whatever name is (a link there is
// replaced, not followed), flushed as durability says; a device or FIFO is just closed. After
// the rename the file stays in place whatever a later step meets, and end says what the rest of
// the run may still do. Returns PLATFORM_OK; REPLACED_NOT_FLUSHED (only with Durability::ON_DISK)
// when what makes the rename last failed, error set; or PLATFORM_FAILED with error set, the
// temporary file removed and name as it was, unless kept_temporary says otherwise.
int commit_replacement(const ReplaceDirectory& directory, Replacement* file,
                       const std::string& name, Durability durability, CommitEnd end);

// Closes the file and removes it when it is temporary.
void discard_replacement(const ReplaceDirectory& directory, Replacement* file);

// Finds which file the entry called name in directory is, the entry itself when it is a link.
// Returns PLATFORM_OK with identity set, or PLATFORM_FAILED when there is no such entry.
int query_entry_identity(const ReplaceDirectory& directory, const std::string& name,
                         FileIdentity* identity);

// The same for the file the entry leads to, links followed. Returns PLATFORM_FAILED when it leads
// nowhere.
int query_entry_target_identity(const ReplaceDirectory& directory, const std::string& name,
                                FileIdentity* identity);

// Creates an anonymous scratch file, open for reading and writing, that no name reaches and that
// only this process can use: it is gone once closed, whatever ends the process. It is made in the
// directory of temporary files ($TMPDIR or /tmp on POSIX, GetTempPathW on Windows). Where the
// file system cannot make a file without a name (POSIX), or always (Windows), it is made under a
// name of temporary_file_name's, for the base "corvane-inspect": on POSIX removed at once while
// the termination signals are held, on Windows marked to be deleted when its handle closes, so
// that no list of files to remove needs to know it. Returns PLATFORM_OK with size 0, or
// PLATFORM_FAILED (system_reason says why).
int create_scratch_file(InputFile* file);
