// Test support: what a test does to a file that a run must then cope with. On POSIX the flags
// that keep a file from being replaced, and the extended attributes, an access ACL among them,
// that a replacement must keep; on Windows a ReplaceFileW that fails after the replaced file has
// left its name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#ifdef _WIN32
#include "windows_handles.h"

// A ReplaceFileCall in place of ReplaceFileW: deletes the replaced file, makes a directory at its
// name before the new file can have it, and fails with ERROR_UNABLE_TO_MOVE_REPLACEMENT, as
// ReplaceFileW does when another process takes the name in that moment.
BOOL WINAPI take_the_name(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                          LPVOID exclude, LPVOID reserved);
#else
// Sets or clears flags (FS_APPEND_FL, FS_IMMUTABLE_FL) of the file at path, a link never
// followed. Returns false where the file system or the process cannot.
bool set_file_flags(const std::filesystem::path& path, long flags, bool set);

// The bytes of a POSIX ACL as system.posix_acl_access and system.posix_acl_default hold them: the
// owner rw-, user rw-, the group group_bits, mask rw-, others other_bits.
std::string acl_with_user(std::uint32_t user, std::uint16_t group_bits, std::uint16_t other_bits);

// Gives path the ACL in attribute. Returns false where the file system cannot hold one.
bool set_acl(const std::filesystem::path& path, const std::string& acl,
             const char* attribute = "system.posix_acl_access");

// Every extended attribute of path (a link itself, not followed), by name.
std::map<std::string, std::string> extended_attributes(const std::filesystem::path& path);
#endif
