// What the POSIX files of platform/ share: descriptors kept as the platform's handles,
// identities taken from a file's status, and the registered temporary files of replace_file.h.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform.h"
#include "replace_file.h"

inline int descriptor_of(const std::intptr_t handle) {
  return static_cast<int>(handle);
}

inline FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Creates a new temporary file for base in the directory open as directory, with mode before
// the umask, and registers it for removal on a termination signal. Returns PLATFORM_OK, or
// PLATFORM_FAILED with file->error set and nothing made.
int create_registered_file(int directory, const std::string& base, mode_t mode, Replacement* file);

// Gives the new file open as file what the earlier file name in directory (whose status is
// earlier) has: its owner and group where the process may set them, its extended attributes and
// its permission bits, never widening who may read or write it (see create_replacement).
// Returns 0, or the errno that says why it cannot be done without widening access.
int keep_earlier_metadata(int directory, const std::string& name, const struct stat& earlier,
                          int file);

// The permission bits for a file replacing one of mode earlier_mode, when its owner or group
// (kept_owner, kept_group) could not be kept, and the process, its owner now, had own_access
// (read 4, write 2, execute 1) to the earlier file. No set-ID bit survives; the process, when it
// owns the new file, may read and write it, and each other class gets no more than every user
// who falls in it now had before.
mode_t replacement_mode(mode_t earlier_mode, bool kept_owner, bool kept_group, mode_t own_access);

// Called by create_replacement once it has taken the status of a regular file it replaces, and
// before it opens that file to read its metadata: the moment in which another process may put
// something else at the name. Tests set it to make such a change happen there every time, which
// a racing process hits only now and then; the tools leave it null.
extern void (*earlier_file_looked_at)(int directory, const std::string& name);
