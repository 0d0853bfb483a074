// POSIX: what a rename would replace is looked at before anything is written, so that a target
// the rename cannot replace is refused while the earlier file is still all there is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix_handles.h"
#include "replace_file.h"

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace {

// True when the link at path was put in a world-writable sticky directory (such as /tmp) by
// another user than this process's and the directory's owners: the kernel refuses to follow
// such a link (fs.protected_symlinks), and links are followed here by hand.
bool is_planted(const std::string& path, const struct stat& link) {
  const std::string::size_type slash = path.rfind('/');
  struct stat directory;
  if (stat(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), &directory) != 0) {
    return true;
  }
  const mode_t shared = S_ISVTX | S_IWOTH;
  return (directory.st_mode & shared) == shared && link.st_uid != geteuid() &&
         link.st_uid != directory.st_uid;
}

// The file that name leads to through any links: the path of the last link's target, or name.
// Returns 0, or ELOOP on a loop of links, or EACCES for a link another user planted.
int follow_links(const std::string& name, std::string* const target) {
  *target = name;
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(target->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    if (is_planted(*target, status)) return EACCES;
    char buffer[4096];
    const ssize_t length = readlink(target->c_str(), buffer, sizeof buffer);
    if (length < 0) return 0;
    const std::string link(buffer, static_cast<std::size_t>(length));
    const std::string::size_type slash = target->rfind('/');
    // A relative link is relative to the directory the link is in.
    *target =
        link[0] == '/' || slash == std::string::npos ? link : target->substr(0, slash + 1) + link;
  }
  return ELOOP;
}

int failed(Replacement* const file, const int error) {
  file->error = error;
  return PLATFORM_FAILED;
}

// True when the process may act as the owner of any file (CAP_FOWNER), as the kernel lets it
// replace another user's file in a sticky directory.
bool may_act_as_any_owner() {
#ifdef __linux__
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
#else
  return geteuid() == 0;
#endif
}

// True when the statx attributes of path (relative to directory; "" for directory itself) say
// that its entries, or it, may not be removed. Where statx or the attributes are unknown, the
// rename at the end is what finds out.
bool is_fixed(const int directory, const char* const path, const int flags) {
#ifdef STATX_ATTR_APPEND
  struct statx attributes;
  if (statx(directory, path, flags | AT_SYMLINK_NOFOLLOW, 0, &attributes) != 0) return false;
  const std::uint64_t fixed =
      (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE) & attributes.stx_attributes_mask;
  return (attributes.stx_attributes & fixed) != 0;
#else
  (void)directory;
  (void)path;
  (void)flags;
  return false;
#endif
}

// Why a rename in directory cannot replace the regular file name, whose status is earlier, or 0
// when it can: with Earlier::OPENED, a file the process may not write is not replaced either.
// EAGAIN when it went away meanwhile.
int replacement_refusal(const int directory, const std::string& name, const struct stat& earlier,
                        const Earlier use) {
  if (use == Earlier::OPENED && faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    // Gone since it was looked at: the free name is looked at again.
    return errno == ENOENT ? EAGAIN : errno;
  }
  struct stat parent;
  if (fstat(directory, &parent) != 0) return errno;
  const uid_t user = geteuid();
  if ((parent.st_mode & S_ISVTX) != 0 && earlier.st_uid != user && parent.st_uid != user &&
      !may_act_as_any_owner()) {
    return EPERM;
  }
  if (is_fixed(directory, name.c_str(), 0) || is_fixed(directory, "", AT_EMPTY_PATH)) return EPERM;
  return 0;
}

// A FIFO or a device, written where it is. O_NONBLOCK: a FIFO with no reader fails at once
// (ENXIO) instead of waiting for one, and a line that waits for a carrier opens all the same;
// writes block again afterwards, as they would on any such file.
int open_directly(const int directory, const std::string& name, Replacement* const file) {
  const int descriptor =
      openat(directory, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return failed(file, errno);
  struct stat status;
  const int flags = fcntl(descriptor, F_GETFL);
  if (fstat(descriptor, &status) != 0 || flags < 0 ||
      fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(descriptor);
    return failed(file, error);
  }
  // A regular file put there since it was looked at would be written over in place.
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    close(descriptor);
    return failed(file, EAGAIN);
  }
  file->handle = descriptor;
  file->identity = identity_of(status);
  return PLATFORM_OK;
}

}  // namespace

int open_target_directory(const std::string& path, ReplaceDirectory* const directory,
                          std::string* const name, int* const error) {
  *directory = ReplaceDirectory{-1, {}};
  std::string target;
  *error = follow_links(path, &target);
  if (*error != 0) return PLATFORM_FAILED;
  const std::string::size_type slash = target.rfind('/');
  *name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A link to "dir/" names a directory whatever is there.
  if (name->empty() || *name == "." || *name == "..") {
    *error = EISDIR;
    return PLATFORM_FAILED;
  }
  return open_replace_directory(slash == std::string::npos ? "." : target.substr(0, slash + 1),
                                false, directory, error);
}

void (*earlier_file_looked_at)(int directory, const std::string& name) = nullptr;

namespace {

// create_replacement once: fails with EAGAIN when the entry changed while it was looked at.
int try_replacement(const ReplaceDirectory& directory, const std::string& name, const Earlier use,
                    Replacement* const file) {
  *file = Replacement{};
  file->handle = -1;
  file->slot = -1;
  const int at = descriptor_of(directory.handle);
  struct stat earlier;
  if (fstatat(at, name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? create_temporary_file(directory, name, file) : failed(file, errno);
  }
  if (S_ISDIR(earlier.st_mode)) return failed(file, EISDIR);
  if (!S_ISREG(earlier.st_mode)) {
    if (use == Earlier::RENAMED_OVER) return create_temporary_file(directory, name, file);
    // A link that appeared since the path was followed is not trusted.
    if (S_ISLNK(earlier.st_mode)) return failed(file, ELOOP);
    return open_directly(at, name, file);
  }
  if (earlier_file_looked_at != nullptr) earlier_file_looked_at(at, name);
  const int refusal = replacement_refusal(at, name, earlier, use);
  if (refusal != 0) return failed(file, refusal);
  // Only its owner may open it until it has the earlier file's permissions: nobody can take a
  // descriptor in between that the earlier file would not have given them.
  if (create_registered_file(at, name, 0600, file) != PLATFORM_OK) return PLATFORM_FAILED;
  file->keeps_earlier = true;
  const int error = keep_earlier_metadata(at, name, earlier, descriptor_of(file->handle));
  if (error != 0) {
    discard_replacement(directory, file);
    return failed(file, error);
  }
  return PLATFORM_OK;
}

}  // namespace

int create_replacement(const ReplaceDirectory& directory, const std::string& name,
                       const Earlier use, Replacement* const file) {
  // Another run may put its package in place while this one looks at the earlier file: the new
  // one is looked at instead. A few times at most, so that a file changed without end cannot
  // keep the run waiting.
  int result = try_replacement(directory, name, use, file);
  for (int tries = 1; tries < 4 && result != PLATFORM_OK && file->error == EAGAIN; ++tries) {
    result = try_replacement(directory, name, use, file);
  }
  return result;
}
