// What differs between the platforms corvane is built for: the path separator, directory
// listing, file identity, the names of files, and the file calls that standard C++ leaves out.
// Everything else in the tools is written once, against these plain functions.
//
// Results: PLATFORM_OK, or PLATFORM_FAILED when the call could not do what it says; the few
// calls that return something else say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

constexpr int PLATFORM_OK = 0;
constexpr int PLATFORM_FAILED = -1;      // system_reason says why
constexpr int PLATFORM_NOT_A_FILE = -2;  // open_input: the path is there, but no regular file

// The system's words for why the last call that failed did: strerror(errno) on POSIX, the text
// of FormatMessageW(GetLastError()) on Windows narrowed as names are, without a line end. Valid
// right after a call here returned PLATFORM_FAILED (or a standard C call failed), before any
// other call.
std::string system_reason();

// The same words for an error kept earlier: errno on POSIX, GetLastError() on Windows (a
// Replacement's error, say).
std::string error_reason(int error);

// A path as the system's file calls take it: bytes on POSIX, UTF-16 on Windows, where the
// narrow calls would first turn it into the ANSI code page, best fit and all, and so could
// reach another file than the one named.
using NativeString = std::filesystem::path::string_type;

// The tool's arguments after its own name, as the system gives them.
std::vector<NativeString> command_line_arguments(int argument_count, char** arguments);

// The bytes in which the tools print a name and store it in a node: on Windows the ANSI code
// page, with its substitutes for characters it cannot show. Sets exact to whether name comes
// back from those bytes unchanged (nullptr: not asked).
std::string narrow_name(const NativeString& name, bool* exact = nullptr);

// True when the bytes of narrow_name are UTF-8: taken so on POSIX, where names are bytes that
// systems today read as UTF-8; on Windows where the code page of the file APIs is UTF-8 (65001).
bool narrow_names_are_utf8();

// The inverse of narrow_name for bytes in the code page.
NativeString native_name(const std::string& bytes);

// Bytes that stand for name one to one, for parsing text of which only the ASCII characters
// matter (options): the bytes themselves on POSIX, WTF-8 on Windows (UTF-8 that also carries a
// lone surrogate), so that every ASCII character stays itself and no other becomes one.
std::string lossless_bytes(const NativeString& name);

// True when path names an entry of the file system, a link that leads nowhere included, or when
// the system will not tell (a directory on the way that may not be searched). False only when
// there is surely nothing of that name.
bool path_exists(const NativeString& path);

// Reads the status of path (links followed). Returns PLATFORM_OK and sets is_directory, or
// PLATFORM_FAILED when the status cannot be read (the path is missing, empty, or refused).
int query_path_status(const NativeString& path, bool* is_directory);

// Which file a name reaches, however it is spelled: the device and inode on POSIX, the volume
// and file index on Windows.
struct FileIdentity {
  std::uint64_t volume;
  std::uint64_t index;
};

inline bool is_same_file(const FileIdentity& one, const FileIdentity& other) {
  return one.volume == other.volume && one.index == other.index;
}

// Finds which file the platform's handle of an open file is. Returns PLATFORM_OK or
// PLATFORM_FAILED.
int identify_file(std::intptr_t handle, FileIdentity* identity);

// Finds which file path reaches now, links followed. Returns PLATFORM_OK, or PLATFORM_FAILED when
// it reaches none.
int identify_path(const NativeString& path, FileIdentity* identity);

// Finds which link path is, when it is a symbolic link (its own identity, not its target's).
// Returns PLATFORM_OK, or PLATFORM_FAILED when path is no link.
int identify_link(const NativeString& path, FileIdentity* identity);

// An input file open for reading.
struct InputFile {
  std::intptr_t handle;   // the platform's own handle
  std::int64_t size;      // bytes from origin to its end, measured when it was opened
  FileIdentity identity;  // taken when it was opened
  std::int64_t modified;  // its modification time then, in the platform's units
  std::int64_t changed;   // its status change time then, in the platform's units
  std::int64_t origin;    // where its bytes begin: 0, or where standard input stood when opened
};

// Opens path for reading when it names a regular file (links followed), never blocking on a FIFO
// or device, and measures it. Returns PLATFORM_OK; PLATFORM_NOT_A_FILE when it names a directory,
// FIFO, socket or device; or PLATFORM_FAILED. Nothing is left open on a failure.
int open_input(const NativeString& path, InputFile* input);

// True when the input's size, modification time or status change time is no longer what it was
// when it was opened (for standard input that is no regular file: when it can no longer be read
// from), or cannot be read: it was written meanwhile, even at the same size, and
// bytes read from it may be half old and half new. A file's times tick with the system's clock,
// which may be coarser than a write (a few milliseconds on Linux before 6.13).
bool input_has_changed(const InputFile& input);

// True when standard input is a terminal (a console on Windows).
bool standard_input_is_terminal();

// Opens standard input as an input file, through a handle of its own, so that closing it leaves
// standard input open. When it is a regular file, origin is its current position, size the bytes
// from there to its end, and its times are taken as open_input takes them; anything else (a pipe,
// a device) has size -1 and is read until it ends. Returns PLATFORM_OK or PLATFORM_FAILED.
int open_standard_input(InputFile* input);

// Reads up to length bytes into bytes, as many as the file yields before its end. Returns the
// count, less than length only at the end of the file, or -1 when reading fails. A regular file
// yields fewer bytes than asked for only at its end, so asking for one byte more than expected
// finds the end without a further call.
std::int64_t read_input(const InputFile& input, std::uint8_t* bytes, std::size_t length);

// Reads up to length bytes at offset of the regular file open as input. Returns the count, less
// than length only at the end of the file, or -1 when reading fails. Where read_input reads next
// afterwards differs (Windows moves it), so a file is read one way or the other, not both.
std::int64_t read_input_at(const InputFile& input, std::uint8_t* bytes, std::size_t length,
                           std::int64_t offset);

void close_input(const InputFile& input);

// Opens the null device on each of the standard descriptors that is closed, so that no file
// opened later takes its place, and has a reader that goes away or a file size limit make
// writes fail instead of ending the process. Standard input found closed is opened for writing
// only, so that reading it fails as reading a closed descriptor does: a closed standard input is
// never taken for an empty one.
void prepare_process();

// Makes file, a standard stream, take bytes as they are: on Windows its text mode would write
// every LF as CR LF. Nothing to do on POSIX.
void set_binary_output(std::FILE* file);

// Writes all length bytes to the file open for writing as handle, at its current position.
// Returns PLATFORM_OK, or PLATFORM_FAILED when not all were written.
int write_to_file(std::intptr_t handle, const std::uint8_t* bytes, std::size_t length);

// Overwrites length bytes at offset of the regular file open as handle; the next write still goes
// to its end. Returns PLATFORM_OK or PLATFORM_FAILED.
int write_file_at(std::intptr_t handle, const std::uint8_t* bytes, std::size_t length,
                  std::int64_t offset);

// Cuts the regular file open as handle back to its first length bytes; the next write goes
// there. Returns PLATFORM_OK or PLATFORM_FAILED.
int cut_file(std::intptr_t handle, std::int64_t length);

// Returns the part of path after its last directory separator, or the whole path when it has
// none.
NativeString base_name(const NativeString& path);

// Joins a directory and the bare name of one of its entries.
NativeString join_path(const NativeString& directory, const NativeString& name);

// Fills names with the bare name of every entry of directory, dot entries included, in the
// order the walk packs them. Returns PLATFORM_OK, or PLATFORM_FAILED when the directory cannot
// be listed; a failure part-way through ends the list where it stands.
int list_directory(const NativeString& directory, std::vector<NativeString>* names);

// A directory kept open while its entries are opened. On POSIX each entry is looked up in the
// directory that was listed, whatever happens to its path meanwhile, and without walking the
// whole path again; Windows opens each entry by its joined path.
struct OpenDirectory {
  std::intptr_t handle;  // the platform's own handle, or -1 where entries are opened by path
  NativeString path;     // as given
};

// Opens directory and lists it as list_directory does. Returns PLATFORM_OK, or PLATFORM_FAILED
// with nothing left open.
int open_directory(const NativeString& path, OpenDirectory* directory,
                   std::vector<NativeString>* names);

// open_input for the entry called name in directory.
int open_entry_input(const OpenDirectory& directory, const NativeString& name, InputFile* input);

void close_directory(const OpenDirectory& directory);

// The file system's name for the bytes path, as narrow_name gives names, so that
// std::filesystem and std::fstream reach the same file as the calls above. On Windows the bytes
// are read in the code page of the file APIs, where std::filesystem would read them in the C
// locale, as if every byte were a character of its own.
std::filesystem::path native_path(const std::string& path);

// True when the file system of this platform can hold a file of exactly this name, which has
// no "/", "\" or ":" and is not empty, "." or "..". POSIX holds every such name. Windows holds
// none that it would take for a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also
// with a superscript 1, 2 or 3), CONIN$ or CONOUT$, in any letter case, alone or before a
// dot), none that ends in a dot or a space, none that holds < > " | ? * or a character below
// U+0020, and none whose bytes are not text in the code page of the file APIs.
bool can_hold_file_name(const std::string& name);

// Returns a key for name under which two names of one file are equal, so that no two nodes are
// extracted into one file. On Windows letters of every script are of one case, as NTFS compares
// names (read through the code page of the file APIs); on POSIX only A to Z are, which keeps the
// names given to ASCII nodes the same on every system.
std::string folded_name(const std::string& name);
