/*
 * Sets up file hazards for tests: on Windows a function run in place of ReplaceFileW, on POSIX
 * inode flags set through ioctl and extended attributes, among them an ACL built byte by byte.
 */
#include "file_hazards.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// The replaced file must be gone before the directory can take its name, and the error is set last
// so that GetLastError reads it after FALSE.
BOOL WINAPI take_the_name(const LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  DeleteFileW(replaced);
  CreateDirectoryW(replaced, nullptr);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

#else

bool set_file_flags(const std::filesystem::path& path, const long flags, const bool set) {
  // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW makes the open fail on a link.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  long current = 0;
  bool done = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &current) == 0;
  current = set ? current | flags : current & ~flags;
  // After a failed open or a failed read of the flags, done is already false and the short circuit
  // skips the write.
  done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &current) == 0;
  if (descriptor >= 0) close(descriptor);
  return done;
}

std::string acl_with_user(const std::uint32_t user, const std::uint16_t group_bits,
                          const std::uint16_t other_bits) {
  std::string bytes;
  const auto put = [&](const std::uint32_t value, const int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(2, 4);
  const std::uint32_t NONE = 0xFFFFFFFF;
  // Each row is a tag, the permission bits (6 is rw-) and an id, with tags in ascending order; the
  // 4-byte header and five 8-byte entries make 44 bytes.
  const std::uint32_t entries[][3] = {{0x01, 6, NONE},
                                      {0x02, 6, user},
                                      {0x04, group_bits, NONE},
                                      {0x10, 6, NONE},
                                      {0x20, other_bits, NONE}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return bytes;
}

bool set_acl(const std::filesystem::path& path, const std::string& acl,
             const char* const attribute) {
  return setxattr(path.c_str(), attribute, acl.data(), acl.size(), 0) == 0;
}

std::map<std::string, std::string> extended_attributes(const std::filesystem::path& path) {
  std::map<std::string, std::string> found;
  char names[4096];
  // Names come back separated by NULs. A failure returns -1, so the loop never runs, and a failed
  // value read leaves an empty string.
  const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t start = 0; start < length;) {
    const std::string name(names + start);
    char value[4096];
    const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    found[name] = std::string(value, static_cast<std::size_t>(size > 0 ? size : 0));
    start += static_cast<ssize_t>(name.size()) + 1;
  }
  return found;
}

#endif
