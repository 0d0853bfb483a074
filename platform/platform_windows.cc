// Windows, the tool's home platform: names are UTF-16 from the command line to the file calls,
// so the file opened is always the file named; only what is printed and stored in a node is
// narrowed to the ANSI code page. The C runtime's own status query is used as it is, with its
// refusals. The separator is "\" alone ("/" is a character of the name as far as the base name
// goes), and a walk takes the entries in the order the listing yields them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, whose definitions it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform.h"
#include "windows_handles.h"

namespace {

// The code page of the file APIs, the ANSI one unless a program asked for the OEM one: the
// names' bytes mean what the narrow calls would make of them.
UINT file_code_page() {
  return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

// name in the code page of the file APIs, or empty when a byte of it is not text there.
std::wstring exact_wide_name(const std::string& name) {
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int size = static_cast<int>(name.size());
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name.data(), size, &wide[0], length);
  return wide;
}

// True when stem, the text before a name's first dot, names a device. Spaces before the dot do
// not count: Windows takes "nul .txt" for NUL too.
bool is_device_stem(std::wstring stem) {
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == device) return true;
  }
  if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) {
    return false;
  }
  // The digits, and the superscripts 1, 2 and 3, which Windows also takes for port numbers.
  const wchar_t number = stem[3];
  return (number >= L'0' && number <= L'9') || number == L'\u00b9' || number == L'\u00b2' ||
         number == L'\u00b3';
}

// Closes handle after a failure, keeping the failure's error for system_reason.
int close_after(const HANDLE handle, const int result) {
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return result;
}

// Appends the UTF-8 bytes of the code point to bytes.
void append_utf8(std::string* const bytes, const std::uint32_t point) {
  if (point < 0x80) {
    *bytes += static_cast<char>(point);
  } else if (point < 0x800) {
    *bytes += static_cast<char>(0xC0 | point >> 6);
    *bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *bytes += static_cast<char>(0xE0 | point >> 12);
    *bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *bytes += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *bytes += static_cast<char>(0xF0 | point >> 18);
    *bytes += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    *bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *bytes += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::string system_reason() {
  return error_reason(static_cast<int>(GetLastError()));
}

std::string error_reason(const int code) {
  const auto error = static_cast<DWORD>(code);
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // Messages end in a line end, and a few hold more than one line.
  for (wchar_t& c : words) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  while (!words.empty() && words.back() == L' ') words.pop_back();
  if (words.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(error));
    return number;
  }
  return narrow_name(words);
}

std::vector<NativeString> command_line_arguments(const int, char** const) {
  // The narrow arguments went through the code page's best fit already: the wide command line
  // is what the user typed.
  int count = 0;
  wchar_t** const arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<NativeString> inputs;
  if (arguments == nullptr) return inputs;
  for (int i = 1; i < count; ++i) inputs.emplace_back(arguments[i]);
  LocalFree(arguments);
  return inputs;
}

std::string narrow_name(const NativeString& name, bool* const exact) {
  std::string bytes;
  const int size = static_cast<int>(name.size());
  const int length =
      WideCharToMultiByte(file_code_page(), 0, name.data(), size, nullptr, 0, nullptr, nullptr);
  if (length > 0) {
    bytes.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(file_code_page(), 0, name.data(), size, &bytes[0], length, nullptr,
                        nullptr);
  }
  // A character the code page lacks became a default or best-fit one: the bytes name another
  // file, or none.
  if (exact != nullptr) *exact = native_name(bytes) == name;
  return bytes;
}

bool narrow_names_are_utf8() {
  return (AreFileApisANSI() ? GetACP() : GetOEMCP()) == CP_UTF8;
}

NativeString native_name(const std::string& bytes) {
  NativeString name;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(file_code_page(), 0, bytes.data(), size, nullptr, 0);
  if (length > 0) {
    name.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(file_code_page(), 0, bytes.data(), size, &name[0], length);
  }
  return name;
}

std::string lossless_bytes(const NativeString& name) {
  std::string bytes;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::uint32_t point = name[i];
    const bool pairs = point >= 0xD800 && point <= 0xDBFF && i + 1 < name.size() &&
                       name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (pairs) point = 0x10000 + ((point - 0xD800) << 10) + (name[++i] - 0xDC00u);
    append_utf8(&bytes, point);  // a lone surrogate is written as its own three bytes
  }
  return bytes;
}

bool path_exists(const NativeString& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_INVALID_NAME && error != ERROR_BAD_PATHNAME &&
         error != ERROR_FILENAME_EXCED_RANGE;
}

int query_path_status(const NativeString& path, bool* is_directory) {
  // Refuses "*" and "?", a bare drive such as X: and a trailing "\" or "/" other than a root.
  struct _stat64 status;
  if (_wstat64(path.c_str(), &status) != 0) return PLATFORM_FAILED;
  *is_directory = (status.st_mode & _S_IFMT) == _S_IFDIR;
  return PLATFORM_OK;
}

bool take_identity(const HANDLE file, FileIdentity* const identity, DWORD* const attributes) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information) == 0) return false;
  *identity = {
      information.dwVolumeSerialNumber,
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
  if (attributes != nullptr) *attributes = information.dwFileAttributes;
  return true;
}

bool identify_entry(const NativeString& path, const DWORD flags, FileIdentity* const identity,
                    DWORD* const attributes) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = take_identity(file, identity, attributes);
  CloseHandle(file);
  return known;
}

int identify_file(const std::intptr_t handle, FileIdentity* const identity) {
  return take_identity(handle_of(handle), identity) ? PLATFORM_OK : PLATFORM_FAILED;
}

namespace {

// The size and the two times that say whether a file changed.
bool take_status(const HANDLE file, std::int64_t* const size, std::int64_t* const modified,
                 std::int64_t* const changed) {
  FILE_BASIC_INFO times;
  LARGE_INTEGER length;
  if (GetFileSizeEx(file, &length) == 0 ||
      GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) == 0) {
    return false;
  }
  *size = length.QuadPart;
  *modified = times.LastWriteTime.QuadPart;
  *changed = times.ChangeTime.QuadPart;
  return true;
}

}  // namespace

int identify_path(const NativeString& path, FileIdentity* const identity) {
  return identify_entry(path, 0, identity) ? PLATFORM_OK : PLATFORM_FAILED;
}

int identify_link(const NativeString& path, FileIdentity* const identity) {
  DWORD attributes = 0;
  return identify_entry(path, FILE_FLAG_OPEN_REPARSE_POINT, identity, &attributes) &&
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
             ? PLATFORM_OK
             : PLATFORM_FAILED;
}

void prepare_process() {}

int open_input(const NativeString& path, InputFile* const input) {
  // Opening a directory fails; a device (NUL, CON) opens but is no file to pack.
  const HANDLE file = CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The refusal to open a directory reads "Access is denied", which it is not.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    SetLastError(error);
    return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? PLATFORM_NOT_A_FILE
               : PLATFORM_FAILED;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) return close_after(file, PLATFORM_NOT_A_FILE);
  *input = {reinterpret_cast<std::intptr_t>(file), 0, {}, 0, 0, 0};
  if (!take_status(file, &input->size, &input->modified, &input->changed) ||
      !take_identity(file, &input->identity)) {
    return close_after(file, PLATFORM_FAILED);
  }
  return PLATFORM_OK;
}

bool input_has_changed(const InputFile& input) {
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  return !take_status(handle_of(input.handle), &size, &modified, &changed) ||
         size != input.origin + input.size || modified != input.modified ||
         changed != input.changed;
}

bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

int open_standard_input(InputFile* const input) {
  const HANDLE process = GetCurrentProcess();
  const HANDLE standard = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE file = nullptr;
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return PLATFORM_FAILED;
  }
  if (DuplicateHandle(process, standard, process, &file, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return PLATFORM_FAILED;
  }
  *input = {reinterpret_cast<std::intptr_t>(file), -1, {}, 0, 0, 0};
  if (GetFileType(file) == FILE_TYPE_DISK) {
    // A script may have read the start of the file already: the rest is what it hands over.
    std::int64_t end = 0;
    LARGE_INTEGER position;
    if (!take_status(file, &end, &input->modified, &input->changed) ||
        SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0 ||
        !take_identity(file, &input->identity)) {
      return close_after(file, PLATFORM_FAILED);
    }
    input->origin = position.QuadPart;
    input->size = position.QuadPart < end ? end - position.QuadPart : 0;
  }
  return PLATFORM_OK;
}

std::int64_t read_input(const InputFile& input, std::uint8_t* const bytes,
                        const std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const DWORD asked = clamped(length - done);
    DWORD got = 0;
    if (ReadFile(handle_of(input.handle), bytes + done, asked, &got, nullptr) == 0) {
      // A pipe whose writer has closed it says so by failing: that is its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return -1;
    }
    done += got;
    if (got < asked) break;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t read_input_at(const InputFile& input, std::uint8_t* const bytes,
                           const std::size_t length, const std::int64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const DWORD asked = clamped(length - done);
    const auto at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    // On a handle opened for synchronous reads, the offset is where this read begins.
    if (ReadFile(handle_of(input.handle), bytes + done, asked, &got, &position) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    done += got;
    if (got == 0) break;
  }
  return static_cast<std::int64_t>(done);
}

void close_input(const InputFile& input) {
  CloseHandle(handle_of(input.handle));
}

void set_binary_output(std::FILE* const file) {
  std::fflush(file);
  _setmode(_fileno(file), _O_BINARY);
}

int write_to_file(const std::intptr_t handle, const std::uint8_t* const bytes,
                  const std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    DWORD put = 0;
    if (WriteFile(handle_of(handle), bytes + done, clamped(length - done), &put, nullptr) == 0 ||
        put == 0) {
      return PLATFORM_FAILED;
    }
    done += put;
  }
  return PLATFORM_OK;
}

int write_file_at(const std::intptr_t handle, const std::uint8_t* const bytes,
                  const std::size_t length, const std::int64_t offset) {
  // A positioned write on a handle opened for plain I/O also moves the file pointer: it is put
  // back at the end, where the next write goes.
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  const LARGE_INTEGER none{};
  return WriteFile(handle_of(handle), bytes, clamped(length), &put, &position) != 0 &&
                 put == length && SetFilePointerEx(handle_of(handle), none, nullptr, FILE_END) != 0
             ? PLATFORM_OK
             : PLATFORM_FAILED;
}

int cut_file(const std::intptr_t handle, const std::int64_t length) {
  LARGE_INTEGER position;
  position.QuadPart = length;
  return SetFilePointerEx(handle_of(handle), position, nullptr, FILE_BEGIN) != 0 &&
                 SetEndOfFile(handle_of(handle)) != 0
             ? PLATFORM_OK
             : PLATFORM_FAILED;
}

NativeString base_name(const NativeString& path) {
  const NativeString::size_type separator = path.rfind(L'\\');
  return separator == NativeString::npos ? path : path.substr(separator + 1);
}

NativeString join_path(const NativeString& directory, const NativeString& name) {
  return directory + L"\\" + name;
}

int list_directory(const NativeString& directory, std::vector<NativeString>* names) {
  const NativeString pattern = directory + L"\\*.*";
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileW(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return PLATFORM_FAILED;
  names->clear();
  do {
    names->emplace_back(entry.cFileName);
  } while (FindNextFileW(listing, &entry) != 0);
  FindClose(listing);
  return PLATFORM_OK;
}

int open_directory(const NativeString& path, OpenDirectory* const directory,
                   std::vector<NativeString>* const names) {
  if (list_directory(path, names) != PLATFORM_OK) return PLATFORM_FAILED;
  *directory = {-1, path};
  return PLATFORM_OK;
}

int open_entry_input(const OpenDirectory& directory, const NativeString& name,
                     InputFile* const input) {
  return open_input(join_path(directory.path, name), input);
}

void close_directory(const OpenDirectory&) {}

std::filesystem::path native_path(const std::string& path) {
  // A name that does not convert becomes the empty path, which no file call accepts.
  return native_name(path);
}

std::string folded_name(const std::string& name) {
  std::wstring wide = native_name(name);
  if (wide.empty()) return name;  // such a name cannot be written at all
  CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

bool can_hold_file_name(const std::string& name) {
  const std::wstring wide = exact_wide_name(name);
  if (wide.empty() || wide.back() == L'.' || wide.back() == L' ') return false;
  for (const wchar_t c : wide) {
    if (c < 0x20 || std::wstring(L"<>\"|?*/\\:").find(c) != std::wstring::npos) return false;
  }
  return !is_device_stem(wide.substr(0, wide.find(L'.')));
}
