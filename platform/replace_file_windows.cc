// Windows: no call makes a file relative to a directory handle, so the directory is held open
// without delete sharing (it can be neither renamed nor deleted meanwhile) and every file is named
// from the final path that handle has, links resolved. Names are made wide from the code page of
// the file APIs, so a name in the directory is exactly the text it was given as.
//
// A temporary file is marked to be deleted when its handle closes, from its creation until its
// rename: however the process ends, Windows removes it.

#include "replace_file.h"
#include "windows_handles.h"

ReplaceFileCall replace_file_call = ReplaceFileW;
MoveFileCall move_file_call = MoveFileExW;

namespace {

constexpr int REGISTRY_SIZE = 8;
constexpr int TEMPORARY_NAME_TRIES = 100;

// The process-wide list of replace_file.h: the handles of the temporary files, all marked to be
// deleted when they close. The console handler runs on a thread of its own: the lock keeps it from
// looking while a file is made or renamed, and keeps this thread from making or renaming one
// once the handler has decided to end the process.
SRWLOCK registry_lock = SRWLOCK_INIT;
HANDLE registered_files[REGISTRY_SIZE];
bool handler_installed = false;
bool run_done = false;  // a commit completed the run

// Marks the file to be deleted when its last handle closes, or no longer.
bool set_delete_on_close(const HANDLE file, const bool delete_it) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = delete_it ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Ctrl+C, Ctrl+Break, closing the console, logging off, shutting down.
BOOL WINAPI end_on_console_event(const DWORD) {
  AcquireSRWLockExclusive(&registry_lock);
  // The package is in place: the run finishes as the success it is.
  if (run_done) {
    ReleaseSRWLockExclusive(&registry_lock);
    return TRUE;
  }
  for (const HANDLE file : registered_files) {
    if (file != nullptr) set_delete_on_close(file, true);
  }
  // The lock stays taken: nothing is made or renamed before the default handler ends the
  // process, which closes every handle and so deletes every registered file.
  return FALSE;
}

std::uint64_t random_value() {
  LARGE_INTEGER ticks{};
  QueryPerformanceCounter(&ticks);
  return static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 ^
         static_cast<std::uint64_t>(ticks.QuadPart);
}

int failed(Replacement* const file, const DWORD error) {
  file->error = static_cast<int>(error);
  return PLATFORM_FAILED;
}

// Called under the lock. Returns the slot, or -1 when the list is full.
int register_file(const HANDLE file) {
  for (int slot = 0; slot < REGISTRY_SIZE; ++slot) {
    if (registered_files[slot] != nullptr) continue;
    registered_files[slot] = file;
    return slot;
  }
  return -1;
}

// Creates a new file for base in the folder at directory, under the first free name
// temporary_file_name gives, which is left in name, with the access, sharing and flags given.
// CREATE_NEW never opens a name already there. Returns the handle, or INVALID_HANDLE_VALUE with
// error set and nothing made.
HANDLE create_named_file(const std::filesystem::path& directory, const std::string& base,
                         const DWORD access, const DWORD sharing, const DWORD flags,
                         std::string* const name, DWORD* const error) {
  const std::uint64_t start = random_value();
  HANDLE handle = INVALID_HANDLE_VALUE;
  *error = ERROR_FILE_EXISTS;
  for (std::uint64_t i = 0; i < TEMPORARY_NAME_TRIES && *error == ERROR_FILE_EXISTS; ++i) {
    *name = temporary_file_name(base, start + i);
    const std::filesystem::path native = native_path(*name);
    if (native.empty()) {
      *error = ERROR_INVALID_NAME;
      break;
    }
    handle = CreateFileW((directory / native).c_str(), access, sharing, nullptr, CREATE_NEW, flags,
                         nullptr);
    *error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  return handle;
}

// Creates the temporary file and puts it on the list, all under the lock, so that the console
// handler never finds it made but unknown.
int create_registered_file(const ReplaceDirectory& directory, const std::string& base,
                           Replacement* const file) {
  AcquireSRWLockExclusive(&registry_lock);
  if (!handler_installed) {
    handler_installed = SetConsoleCtrlHandler(end_on_console_event, TRUE) != 0;
  }
  DWORD error = ERROR_SUCCESS;
  // FILE_FLAG_OPEN_REPARSE_POINT takes a link there for a name, not for what it leads to. Delete
  // sharing lets it be renamed while open.
  HANDLE handle = create_named_file(
      directory.path, base, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, &file->temporary_name, &error);
  if (handle != INVALID_HANDLE_VALUE) {
    file->slot = set_delete_on_close(handle, true) ? register_file(handle) : -1;
    if (file->slot < 0) {
      error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_TOO_MANY_OPEN_FILES;
      CloseHandle(handle);
      DeleteFileW((directory.path / native_path(file->temporary_name)).c_str());
      handle = INVALID_HANDLE_VALUE;
    }
  }
  ReleaseSRWLockExclusive(&registry_lock);
  if (handle == INVALID_HANDLE_VALUE) return failed(file, error);
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  file->is_temporary = true;
  if (!take_identity(handle, &file->identity)) {
    const DWORD identity_error = GetLastError();
    discard_replacement(directory, file);
    return failed(file, identity_error);
  }
  return PLATFORM_OK;
}

// Marks the file at path read-only, or no longer. Returns true when it was done.
bool set_read_only(const std::filesystem::path& path, const bool read_only) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // FILE_ATTRIBUTE_NORMAL goes alone, or not at all.
  DWORD changed = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY);
  if (read_only) changed |= FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesW(path.c_str(), changed != 0 ? changed : FILE_ATTRIBUTE_NORMAL) != 0;
}

// Takes the file off the list and closes it. Marked, it is deleted as it closes.
void close_registered(Replacement* const file) {
  AcquireSRWLockExclusive(&registry_lock);
  if (file->slot >= 0) registered_files[file->slot] = nullptr;
  ReleaseSRWLockExclusive(&registry_lock);
  file->slot = -1;
  CloseHandle(handle_of(file->handle));
  file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

// Moves the temporary file over name in directory, written through as durability asks. A move
// that fails once the file has the name (its write-through, say) leaves it in place all the
// same. Returns PLATFORM_OK; REPLACED_NOT_FLUSHED for such a move with Durability::ON_DISK; or
// PLATFORM_FAILED, the file under its temporary name. Sets error on a failure.
int move_into_place(const ReplaceDirectory& directory, const Replacement& file,
                    const std::string& name, const Durability durability, DWORD* const error) {
  const std::filesystem::path temporary = directory.path / native_path(file.temporary_name);
  const std::filesystem::path target = directory.path / native_path(name);
  if (move_file_call(
          temporary.c_str(), target.c_str(),
          MOVEFILE_REPLACE_EXISTING | (flushes(durability) ? MOVEFILE_WRITE_THROUGH : 0)) != 0) {
    return PLATFORM_OK;
  }
  *error = GetLastError();
  FileIdentity now;
  if (query_entry_identity(directory, name, &now) != PLATFORM_OK ||
      !is_same_file(now, file.identity)) {
    return PLATFORM_FAILED;
  }
  return flushes(durability) ? REPLACED_NOT_FLUSHED : PLATFORM_OK;
}

// Makes path and those of its parents that are missing. Returns ERROR_SUCCESS, or the error of
// the first that could not be made (ERROR_ALREADY_EXISTS when something is there).
DWORD make_directories(const std::filesystem::path& path) {
  if (CreateDirectoryW(path.c_str(), nullptr) != 0) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  const std::filesystem::path parent = path.parent_path();
  if (error != ERROR_PATH_NOT_FOUND || parent.empty() || parent == path) return error;
  const DWORD parent_error = make_directories(parent);
  if (parent_error != ERROR_SUCCESS && parent_error != ERROR_ALREADY_EXISTS) return parent_error;
  return CreateDirectoryW(path.c_str(), nullptr) != 0 ? ERROR_SUCCESS : GetLastError();
}

// Takes over handle, open on path, as a directory to replace files in. Returns PLATFORM_OK;
// PLATFORM_LINK or PLATFORM_NOT_A_FOLDER, when links are refused (refuse_links) and it is one or
// when it is no directory; or PLATFORM_FAILED with error set. handle is closed unless it is held.
int hold_directory(const HANDLE handle, const bool refuse_links, ReplaceDirectory* const directory,
                   int* const error) {
  FileIdentity identity;
  DWORD attributes = 0;
  if (!take_identity(handle, &identity, &attributes)) {
    *error = static_cast<int>(GetLastError());
    CloseHandle(handle);
    return PLATFORM_FAILED;
  }
  if (refuse_links && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return PLATFORM_LINK;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // A file of that name opens too; that it is no directory is the reason to give.
    *error = ERROR_DIRECTORY;
    CloseHandle(handle);
    return refuse_links ? PLATFORM_NOT_A_FOLDER : PLATFORM_FAILED;
  }
  wchar_t final_path[32768];
  const DWORD length = GetFinalPathNameByHandleW(handle, final_path, 32768, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 32768) {
    *error = static_cast<int>(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    CloseHandle(handle);
    return PLATFORM_FAILED;
  }
  *directory = {reinterpret_cast<std::intptr_t>(handle), std::wstring(final_path, length)};
  return PLATFORM_OK;
}

// Opens the directory at path without delete sharing: while the handle is open, nobody can
// rename or delete it. flags may add FILE_FLAG_OPEN_REPARSE_POINT, to open a link as itself.
HANDLE open_directory_handle(const std::filesystem::path& path, const DWORD flags) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// True when path, a final path, names an entry of the directory whose final path is parent. A
// folder reached through a link or a junction has its target's final path instead; Wine shows a
// link of its host's as a plain folder, and only so.
bool is_entry_of(const std::wstring& parent, const std::wstring& path) {
  std::wstring::size_type end = parent.size();
  while (end > 0 && parent[end - 1] == L'\\') --end;
  return path.rfind(L'\\') == end &&
         CompareStringOrdinal(path.data(), static_cast<int>(end), parent.data(),
                              static_cast<int>(end), TRUE) == CSTR_EQUAL;
}

// True when error says that nothing is at a path.
bool is_missing(const DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

int open_replace_directory(const NativeString& path, const bool make_missing,
                           ReplaceDirectory* const directory, int* const error) {
  *directory = ReplaceDirectory{reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), {}};
  const std::filesystem::path native = path;
  if (native.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return PLATFORM_FAILED;
  }
  const DWORD not_made = make_missing ? make_directories(native) : ERROR_SUCCESS;
  const HANDLE handle = open_directory_handle(native, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    // That it is missing follows from why it could not be made, which is the reason to give.
    const DWORD open_error = GetLastError();
    *error = static_cast<int>(is_missing(open_error) && not_made != ERROR_SUCCESS &&
                                      not_made != ERROR_ALREADY_EXISTS
                                  ? not_made
                                  : open_error);
    return PLATFORM_FAILED;
  }
  return hold_directory(handle, false, directory, error);
}

int open_target_directory(const std::string& path, ReplaceDirectory* const directory,
                          std::string* const name, int* const error) {
  const std::string::size_type separator = path.find_last_of("\\/:");
  *name = separator == std::string::npos ? path : path.substr(separator + 1);
  if (name->empty() || *name == "." || *name == "..") {
    *directory = ReplaceDirectory{reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), {}};
    *error = ERROR_DIRECTORY;
    return PLATFORM_FAILED;
  }
  return open_replace_directory(
      native_name(separator == std::string::npos ? "." : path.substr(0, separator + 1)), false,
      directory, error);
}

void close_replace_directory(const ReplaceDirectory& directory) {
  if (handle_of(directory.handle) != INVALID_HANDLE_VALUE) CloseHandle(handle_of(directory.handle));
}

int create_temporary_file(const ReplaceDirectory& directory, const std::string& base,
                          Replacement* const file) {
  *file = Replacement{};
  file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  file->slot = -1;
  return create_registered_file(directory, base, file);
}

int create_replacement(const ReplaceDirectory& directory, const std::string& name,
                       const Earlier use, Replacement* const file) {
  *file = Replacement{};
  file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  file->slot = -1;
  const std::filesystem::path target = directory.path / native_path(name);
  // A directory cannot be replaced, nor a file marked read-only that would be opened for writing.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const DWORD refused = use == Earlier::RENAMED_OVER
                            ? FILE_ATTRIBUTE_DIRECTORY
                            : FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0) {
    return failed(file, ERROR_ACCESS_DENIED);
  }
  if (use == Earlier::RENAMED_OVER) {
    if (create_registered_file(directory, name, file) != PLATFORM_OK) return PLATFORM_FAILED;
    file->keeps_earlier = attributes != INVALID_FILE_ATTRIBUTES;
    file->keeps_read_only =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return PLATFORM_OK;
  }
  // A file that may not be written is not replaced either; a device is written where it is (one
  // that Wine shows from the host may have no attributes, but opens).
  const HANDLE existing =
      CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return failed(file, GetLastError());
    return create_registered_file(directory, name, file);
  }
  if (GetFileType(existing) != FILE_TYPE_DISK) {
    file->handle = reinterpret_cast<std::intptr_t>(existing);
    return PLATFORM_OK;
  }
  CloseHandle(existing);
  if (create_registered_file(directory, name, file) != PLATFORM_OK) return PLATFORM_FAILED;
  file->keeps_earlier = true;
  return PLATFORM_OK;
}

int commit_replacement(const ReplaceDirectory& directory, Replacement* const file,
                       const std::string& name, const Durability durability, const CommitEnd end) {
  const HANDLE handle = handle_of(file->handle);
  if (!file->is_temporary) {
    file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    return CloseHandle(handle) != 0 ? PLATFORM_OK : failed(file, GetLastError());
  }
  const std::filesystem::path temporary = directory.path / native_path(file->temporary_name);
  const std::filesystem::path target_name = native_path(name);
  const std::filesystem::path target = directory.path / target_name;
  // On the disk before it has the name: a power cut never leaves the name on a file whose bytes
  // are not there yet.
  if (target_name.empty() || (flushes(durability) && FlushFileBuffers(handle) == 0)) {
    const DWORD error = target_name.empty() ? ERROR_INVALID_NAME : GetLastError();
    close_registered(file);
    return failed(file, error);
  }
  // No rename replaces a file while it is marked read-only: the mark goes for the moment of the
  // rename, and comes back on the new file, or on the earlier one when it stays.
  const bool lifted = file->keeps_read_only && set_read_only(target, false);
  AcquireSRWLockExclusive(&registry_lock);
  int moved = PLATFORM_FAILED;
  DWORD error = ERROR_SUCCESS;
  if (file->keeps_earlier && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // ReplaceFileW gives the new file the earlier one's ACL and attributes. It opens the new file
    // itself and shares no writing with a handle that writes, so ours closes first: only an end
    // of the process in the moment before the rename can leave the file behind.
    set_delete_on_close(handle, false);
    CloseHandle(handle);
    const bool replaced = replace_file_call(target.c_str(), temporary.c_str(), nullptr,
                                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    error = GetLastError();
    // After these two the earlier file has left the name already (gone; or, after the second,
    // under a name of the system's, since no backup name is given), and so has one that another
    // process removed meanwhile; the new one still has its temporary name. It is moved into
    // place, and never removed, being all there is.
    const bool name_left =
        !replaced &&
        (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
         (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
          GetLastError() == ERROR_FILE_NOT_FOUND));
    if (replaced) {
      moved = PLATFORM_OK;
    } else if (name_left) {
      moved = move_into_place(directory, *file, name, durability, &error);
      file->kept_temporary = moved == PLATFORM_FAILED;
    } else {
      // Every other failure leaves both files with their own names.
      DeleteFileW(temporary.c_str());
    }
  } else {
    // Open and so marked for deletion until the last moment, the file is renamed through the
    // delete sharing it was opened with.
    set_delete_on_close(handle, false);
    moved = move_into_place(directory, *file, name, durability, &error);
    if (moved == PLATFORM_FAILED) set_delete_on_close(handle, true);
    CloseHandle(handle);
  }
  if (file->slot >= 0) registered_files[file->slot] = nullptr;
  if (moved != PLATFORM_FAILED && ends_run(end)) run_done = true;
  ReleaseSRWLockExclusive(&registry_lock);
  file->slot = -1;
  file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
  if (lifted) set_read_only(target, true);
  if (moved != PLATFORM_OK) file->error = static_cast<int>(error);
  return moved;
}

void discard_replacement(const ReplaceDirectory&, Replacement* const file) {
  if (handle_of(file->handle) == INVALID_HANDLE_VALUE) return;
  if (!file->is_temporary) {
    CloseHandle(handle_of(file->handle));
    file->handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    return;
  }
  close_registered(file);
}

namespace {

int query_identity(const ReplaceDirectory& directory, const std::string& name, const DWORD flags,
                   FileIdentity* const identity) {
  const std::filesystem::path wide = native_path(name);
  return !wide.empty() && identify_entry((directory.path / wide).native(), flags, identity)
             ? PLATFORM_OK
             : PLATFORM_FAILED;
}

}  // namespace

int query_entry_identity(const ReplaceDirectory& directory, const std::string& name,
                         FileIdentity* const identity) {
  return query_identity(directory, name, FILE_FLAG_OPEN_REPARSE_POINT, identity);
}

int query_entry_target_identity(const ReplaceDirectory& directory, const std::string& name,
                                FileIdentity* const identity) {
  return query_identity(directory, name, 0, identity);
}

int open_replace_folder(const ReplaceDirectory& directory, const std::string& name,
                        ReplaceDirectory* const folder, bool* const made, int* const error) {
  *folder = ReplaceDirectory{reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), {}};
  *made = false;
  // The folder itself, the one above it or a path through others is no folder inside it.
  const std::filesystem::path wide = native_path(name);
  if (wide.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    *error = ERROR_INVALID_NAME;
    return PLATFORM_FAILED;
  }
  const std::filesystem::path path = directory.path / wide;
  // CreateDirectoryW makes nothing where any entry is, a link included.
  const bool made_now = CreateDirectoryW(path.c_str(), nullptr) != 0;
  const DWORD make_error = made_now ? ERROR_SUCCESS : GetLastError();
  // A link or a junction there, put there before or after, is opened as itself and refused.
  const HANDLE handle = open_directory_handle(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD open_error = GetLastError();
    *error = static_cast<int>(
        is_missing(open_error) && !made_now && make_error != ERROR_ALREADY_EXISTS ? make_error
                                                                                  : open_error);
    return PLATFORM_FAILED;
  }
  const int held = hold_directory(handle, true, folder, error);
  if (held == PLATFORM_OK && !is_entry_of(directory.path.native(), folder->path.native())) {
    close_replace_directory(*folder);
    *folder = ReplaceDirectory{reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE), {}};
    return PLATFORM_LINK;
  }
  *made = made_now && held == PLATFORM_OK;
  return held;
}

void remove_empty_folder(const ReplaceDirectory& directory, const std::string& name) {
  const std::filesystem::path wide = native_path(name);
  if (wide.empty()) return;
  // Opened as itself and looked at before it goes: a link that took its place stays, and so does
  // a folder that is not empty, which the system refuses to delete.
  const HANDLE handle =
      CreateFileW((directory.path / wide).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  FileIdentity identity;
  DWORD attributes = 0;
  if (take_identity(handle, &identity, &attributes) &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
          FILE_ATTRIBUTE_DIRECTORY) {
    set_delete_on_close(handle, true);
  }
  CloseHandle(handle);
}

int create_scratch_file(InputFile* const file) {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return PLATFORM_FAILED;
  std::string name;
  DWORD error = ERROR_SUCCESS;
  // No sharing, and deleted when the handle closes: nobody else opens it, nothing outlives the
  // process, and no console handler needs to know it.
  const HANDLE handle = create_named_file(
      std::wstring(directory, length), "corvane-inspect", GENERIC_READ | GENERIC_WRITE, 0,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &name, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    SetLastError(error);
    return PLATFORM_FAILED;
  }
  FileIdentity identity;
  if (!take_identity(handle, &identity)) {
    error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return PLATFORM_FAILED;
  }
  *file = {reinterpret_cast<std::intptr_t>(handle), 0, identity, 0, 0, 0};
  return PLATFORM_OK;
}
