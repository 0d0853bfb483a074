// The system's words for the failures the tools report, asked of the system itself (strerror on
// POSIX, FormatMessageA on Windows), so that a test can expect the exact message a tool prints.
#pragma once

#include <string>

enum SystemError {
  MISSING_FILE,     // ENOENT; ERROR_FILE_NOT_FOUND
  MISSING_PATH,     // ENOENT; ERROR_PATH_NOT_FOUND: a directory on the way is missing
  FILE_ON_THE_WAY,  // ENOTDIR; ERROR_PATH_NOT_FOUND: a file where the path needs a directory
  NOT_A_DIRECTORY,  // ENOTDIR; ERROR_DIRECTORY: a file where a directory was to be made
  IS_A_DIRECTORY,   // EISDIR; ERROR_ACCESS_DENIED: a directory where a file was to be put
  BROKEN_PIPE,      // EPIPE; ERROR_NO_DATA: the reader of a pipe has gone
  ACCESS_DENIED,    // EACCES; ERROR_ACCESS_DENIED: the user may not
  FILE_TOO_LARGE,   // EFBIG (POSIX only): past the file size limit
  IO_ERROR,         // EIO (POSIX only)
  CLOSED_HANDLE,    // EBADF; ERROR_INVALID_HANDLE: a standard stream that was closed
};

std::string system_words(SystemError error);
