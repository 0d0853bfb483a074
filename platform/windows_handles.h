// What the Windows files of platform/ share: handles kept as the platform's handles, the one
// reader of a file's identity, and the size of one read or write.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform.h"

inline HANDLE handle_of(const std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Reads which file the open file is: its volume and index there, which no other name of another
// file shares; and its attributes, when asked. Returns false when they cannot be read.
bool take_identity(HANDLE file, FileIdentity* identity, DWORD* attributes = nullptr);

// The same for the entry at path, opened only to be looked at, a folder too, whoever else has it
// open; flags may add FILE_FLAG_OPEN_REPARSE_POINT, to take a link for itself rather than for what
// it leads to. Returns false when nothing is there, or it cannot be read.
bool identify_entry(const NativeString& path, DWORD flags, FileIdentity* identity,
                    DWORD* attributes = nullptr);

// ReadFile and WriteFile take at most 4 GiB - 1 at a time.
inline DWORD clamped(const std::size_t length) {
  return length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
}

// ReplaceFileW and MoveFileExW, as commit_replacement calls them. Tests put in their place
// functions that fail as the system can, leaving the files as documented for that failure, which
// no file system here can be made to do on demand; the tools leave them as they are.
using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                      DWORD flags, LPVOID exclude, LPVOID reserved);
using MoveFileCall = BOOL(WINAPI*)(LPCWSTR existing, LPCWSTR target, DWORD flags);
extern ReplaceFileCall replace_file_call;
extern MoveFileCall move_file_call;
