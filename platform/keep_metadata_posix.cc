// POSIX: a replacement takes over the earlier file's owner, group, extended attributes and
// permission bits, so that replacing a file changes its bytes and nothing else; where the process
// may not set one of them, access is narrowed, never widened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "posix_handles.h"

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace {

// The extended attribute that holds a file's access ACL.
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// Attributes that decide who may use the file: they are kept, or the replacement is refused.
bool guards_access(const std::string& name) {
  return name == ACCESS_ACL || name.compare(0, 9, "security.") == 0;
}

// True when an attribute that could not be read or set, with error, may be left behind: the
// process may not touch it, or it went away meanwhile. Any other failure (an I/O error) refuses
// the replacement rather than lose it.
bool may_be_left(const std::string& name, const int error) {
  return !guards_access(name) &&
         (error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA);
}

#ifdef __linux__

// Where the earlier file's attributes are read: a descriptor open for reading, or, where the
// process may not read the file, /proc's name for a descriptor that only locates it (ACLs and
// security labels need no read permission).
struct AttributeSource {
  int descriptor;    // open for reading, or -1
  std::string path;  // "/proc/self/fd/N" of an O_PATH descriptor, when descriptor is -1
  int located;       // that O_PATH descriptor, or -1
};

// Reads what read(buffer, size) yields, asking for the size first. Returns false with errno set.
template <typename Read>
bool read_sized(const Read& read, std::vector<char>* const bytes) {
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    bytes->resize(static_cast<std::size_t>(size));
    const ssize_t got = read(bytes->data(), bytes->size());
    if (got >= 0) {
      bytes->resize(static_cast<std::size_t>(got));
      return true;
    }
    // It grew between the two calls: ask again.
    if (errno != ERANGE) return false;
  }
  return false;
}

bool list_attributes(const AttributeSource& source, std::vector<std::string>* const names) {
  std::vector<char> list;
  const bool listed = read_sized(
      [&](char* const buffer, const std::size_t size) {
        return source.descriptor >= 0 ? flistxattr(source.descriptor, buffer, size)
                                      : listxattr(source.path.c_str(), buffer, size);
      },
      &list);
  // A file system without extended attributes: there are none to keep.
  if (!listed) return errno == ENOTSUP;
  for (std::size_t start = 0; start < list.size();) {
    const std::string name(&list[start]);
    names->push_back(name);
    start += name.size() + 1;
  }
  return true;
}

bool read_attribute(const AttributeSource& source, const std::string& name,
                    std::vector<char>* const value) {
  return read_sized(
      [&](char* const buffer, const std::size_t size) {
        return source.descriptor >= 0 ? fgetxattr(source.descriptor, name.c_str(), buffer, size)
                                      : getxattr(source.path.c_str(), name.c_str(), buffer, size);
      },
      value);
}

bool read_own_attribute(const int file, const std::string& name, std::vector<char>* const value) {
  return read_sized(
      [&](char* const buffer, const std::size_t size) {
        return fgetxattr(file, name.c_str(), buffer, size);
      },
      value);
}

// Opens the earlier file to read its attributes, and makes sure it is still the file whose
// status was taken. Returns 0, EAGAIN when it is not, or another errno.
int open_source(const int directory, const std::string& name, const struct stat& earlier,
                AttributeSource* const source) {
  *source = {-1, "", -1};
  int descriptor =
      openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0 && errno == EACCES) {
    descriptor = openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
      source->located = descriptor;
      source->path = "/proc/self/fd/" + std::to_string(descriptor);
    }
  } else {
    source->descriptor = descriptor;
  }
  // A link (O_NOFOLLOW) or nothing there now: the entry changed since it was looked at.
  if (descriptor < 0) return errno == ELOOP || errno == ENOENT ? EAGAIN : errno;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return errno;
  return is_same_file(identity_of(status), identity_of(earlier)) ? 0 : EAGAIN;
}

void close_source(const AttributeSource& source) {
  if (source.descriptor >= 0) close(source.descriptor);
  if (source.located >= 0) close(source.located);
}

// Copies every attribute of the earlier file that the new one lacks or has otherwise. One the
// process may not read or set is lost, unless it guards access. Returns 0 or an errno.
int copy_attributes(const AttributeSource& source, const std::vector<std::string>& names,
                    const int file) {
  std::vector<char> value;
  std::vector<char> own;
  for (const std::string& name : names) {
    if (!read_attribute(source, name, &value)) {
      if (may_be_left(name, errno)) continue;
      return errno;
    }
    // A label the system gave the new file already needs no permission to relabel it.
    if (read_own_attribute(file, name, &own) && own == value) continue;
    if (fsetxattr(file, name.c_str(), value.data(), value.size(), 0) != 0 &&
        !may_be_left(name, errno)) {
      return errno;
    }
  }
  return 0;
}

#endif

// The bits of mode that apply to one class of users.
mode_t class_bits(const mode_t mode, const int shift) {
  return mode >> shift & 7;
}

mode_t own_access_to(const int directory, const std::string& name) {
  mode_t access = 0;
  if (faccessat(directory, name.c_str(), R_OK, AT_EACCESS) == 0) access |= 4;
  if (faccessat(directory, name.c_str(), W_OK, AT_EACCESS) == 0) access |= 2;
  if (faccessat(directory, name.c_str(), X_OK, AT_EACCESS) == 0) access |= 1;
  return access;
}

}  // namespace

mode_t replacement_mode(const mode_t earlier_mode, const bool kept_owner, const bool kept_group,
                        const mode_t own_access) {
  // The owner of the earlier file could give itself any access to it, so any it gets is none it
  // lacked. Otherwise the owner is this process, with the access it had, and reading and writing
  // what it wrote itself: that takes nothing from anyone else.
  const mode_t owner = kept_owner ? class_bits(earlier_mode, 6) : own_access | 6;
  // With its group kept, the group's members and everyone else have what they had. With another
  // group, who is in it is unknown: its members, and everyone else, may have been in the earlier
  // group or not, so each class gets what both had.
  const mode_t shared = class_bits(earlier_mode, 3) & class_bits(earlier_mode, 0);
  const mode_t group = kept_group ? class_bits(earlier_mode, 3) : shared;
  const mode_t other = kept_group ? class_bits(earlier_mode, 0) : shared;
  return (earlier_mode & S_ISVTX) | owner << 6 | group << 3 | other;
}

int keep_earlier_metadata(const int directory, const std::string& name, const struct stat& earlier,
                          const int file) {
  // Owner and group first: a change of owner clears the set-ID bits and file capabilities that
  // the steps after it set. Where the owner may not be given away, the group alone may be; what
  // was kept shows in the file's status, and access narrows for what was not.
  if (fchown(file, earlier.st_uid, earlier.st_gid) != 0) {
    const int group_only = fchown(file, static_cast<uid_t>(-1), earlier.st_gid);
    (void)group_only;
  }
  struct stat now;
  if (fstat(file, &now) != 0) return errno;
  const bool kept_owner = now.st_uid == earlier.st_uid;
  const bool kept_group = now.st_gid == earlier.st_gid;
#ifdef __linux__
  AttributeSource source;
  std::vector<std::string> names;
  int error = open_source(directory, name, earlier, &source);
  if (error == 0 && !list_attributes(source, &names)) error = errno;
  bool has_acl = false;
  for (const std::string& attribute : names) has_acl = has_acl || attribute == ACCESS_ACL;
  // An ACL's owner and group entries would apply to whoever owns the new file: who gains what
  // cannot be told.
  if (error == 0 && has_acl && !(kept_owner && kept_group)) error = EPERM;
  if (error == 0) error = copy_attributes(source, names, file);
  close_source(source);
  if (error != 0) return error;
  // One the directory's default ACL gave the new file would let in users the earlier one kept
  // out.
  if (!has_acl && fremovexattr(file, ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return errno;
  }
#endif
  const mode_t mode = kept_owner && kept_group
                          ? earlier.st_mode & 07777
                          : replacement_mode(earlier.st_mode, kept_owner, kept_group,
                                             own_access_to(directory, name));
  return fchmod(file, mode) == 0 ? 0 : errno;
}
