/*
 * Maps each SystemError to the platform's own error code and asks the system for that code's text,
 * so that tests can compare it with exactly what the tools print.
 */
#include "system_words.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace {

#ifdef _WIN32
unsigned long code_of(const SystemError error) {
  // Several errors share one code, so their texts come out the same; the return after the switch
  // covers values outside the enumeration.
  switch (error) {
    case MISSING_FILE:
      return ERROR_FILE_NOT_FOUND;
    case MISSING_PATH:
    case FILE_ON_THE_WAY:
      return ERROR_PATH_NOT_FOUND;
    case NOT_A_DIRECTORY:
      return ERROR_DIRECTORY;
    case IS_A_DIRECTORY:
    case ACCESS_DENIED:
      return ERROR_ACCESS_DENIED;
    case BROKEN_PIPE:
      return ERROR_NO_DATA;
    case FILE_TOO_LARGE:
    case IO_ERROR:
      return ERROR_GEN_FAILURE;
    case CLOSED_HANDLE:
      return ERROR_INVALID_HANDLE;
  }
  return ERROR_GEN_FAILURE;
}
#else
int code_of(const SystemError error) {
  switch (error) {
    case MISSING_FILE:
    case MISSING_PATH:
      return ENOENT;
    case FILE_ON_THE_WAY:
    case NOT_A_DIRECTORY:
      return ENOTDIR;
    case IS_A_DIRECTORY:
      return EISDIR;
    case BROKEN_PIPE:
      return EPIPE;
    case ACCESS_DENIED:
      return EACCES;
    case FILE_TOO_LARGE:
      return EFBIG;
    case IO_ERROR:
      return EIO;
    case CLOSED_HANDLE:
      return EBADF;
  }
  return EIO;
}
#endif

}  // namespace

std::string system_words(const SystemError error) {
#ifdef _WIN32
  char text[512] = {};
  // When it fails, FormatMessageA returns 0 and words comes out empty; a language of 0 lets the
  // system choose one.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code_of(error), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  for (char& c : words) {
    // A message that ends in "\r\n" becomes a single line: both characters turn into spaces, which
    // the trimming below then drops.
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
#else
  return std::strerror(code_of(error));
#endif
}
