// POSIX: every file is made, renamed and removed relative to its directory's descriptor, so no
// path that another process swaps meanwhile can redirect it.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "posix_handles.h"
#include "replace_file.h"

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// More than the tools ever have at once: package.img alone, or one extracted file.
constexpr int REGISTRY_SIZE = 8;

// Room for the longest temporary name, which temporary_file_name keeps within 222 bytes.
constexpr std::size_t REGISTERED_NAME_SIZE = 256;

// Tries this many names before giving up: only names planted in advance can be there, and the
// random part makes each one a guess.
constexpr int TEMPORARY_NAME_TRIES = 100;

struct RegisteredFile {
  volatile sig_atomic_t in_use;
  int directory;  // the descriptor the name is relative to
  char name[REGISTERED_NAME_SIZE];
};

// The process-wide list of replace_file.h, and whether the handlers that clean it are in place.
// Both change only while the termination signals are held, so a handler never sees them half
// made.
RegisteredFile registered_files[REGISTRY_SIZE];
bool handlers_installed = false;

// Removes every registered file, then ends the process as the signal would have: the handler
// puts the default action back and raises the signal again, which is delivered once the handler
// returns, so that a shell sees the signal (130 after Ctrl+C), and SIGQUIT still dumps core.
void remove_registered_files_and_end(const int signal_number) {
  for (const RegisteredFile& file : registered_files) {
    if (file.in_use != 0) unlinkat(file.directory, file.name, 0);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Holds the termination signals back, and returns the mask to restore.
sigset_t hold_termination_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : TERMINATION_SIGNALS) sigaddset(&held, signal_number);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void release_termination_signals(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Called with the signals held. A signal ignored by whoever started the process (nohup, a
// background job) stays ignored. While one handler runs, the other signals wait, so that the
// list is cleaned once.
void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  struct sigaction action {};
  action.sa_handler = remove_registered_files_and_end;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : TERMINATION_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : TERMINATION_SIGNALS) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
}

// Called with the signals held. Returns the slot, or -1 when the list is full.
int register_file(const int directory, const std::string& name) {
  for (int slot = 0; slot < REGISTRY_SIZE; ++slot) {
    RegisteredFile& file = registered_files[slot];
    if (file.in_use != 0) continue;
    file.directory = directory;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    file.in_use = 1;
    return slot;
  }
  return -1;
}

void unregister_file(const int slot) {
  if (slot >= 0) registered_files[slot].in_use = 0;
}

std::uint64_t random_value() {
  std::uint64_t value = 0;
  // Never waits for the system's entropy pool early at boot: the process id and the address of a
  // local variable are a fallback that is still unlikely to be guessed, and a name already taken
  // is passed over anyway.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<std::uint64_t>(getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&value);
  }
  return value;
}

// Removes a temporary file: closed already, it is unlinked and taken off the list in one held
// moment, so that a signal never removes its name after another process may have taken it.
void remove_temporary(const int directory, Replacement* const file) {
  const sigset_t previous = hold_termination_signals();
  unlinkat(directory, file->temporary_name.c_str(), 0);
  unregister_file(file->slot);
  release_termination_signals(previous);
  file->slot = -1;
}

// Creates a new file for base in the directory open as directory, opened with access (O_WRONLY
// or O_RDWR), under the first free name temporary_file_name gives, which is left in name. Called
// with the termination signals held, so that the caller registers the name, or takes it away,
// before a signal can find it. Returns the descriptor, or -1 with error set and nothing made.
int create_named_file(const int directory, const std::string& base, const int access,
                      const mode_t mode, std::string* const name, int* const error) {
  const std::uint64_t start = random_value();
  int descriptor = -1;
  *error = EEXIST;
  for (std::uint64_t i = 0; i < TEMPORARY_NAME_TRIES && *error == EEXIST; ++i) {
    *name = temporary_file_name(base, start + i);
    // O_EXCL: a name already there, a link included, is never opened; O_NOFOLLOW says so twice.
    descriptor =
        openat(directory, name->c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    *error = descriptor < 0 ? errno : 0;
  }
  return descriptor;
}

// The directory of temporary files, as POSIX tools take it.
std::string temporary_directory() {
  const char* const directory = std::getenv("TMPDIR");
  return directory != nullptr && directory[0] == '/' ? directory : "/tmp";
}

}  // namespace

int create_registered_file(const int directory, const std::string& base, const mode_t mode,
                           Replacement* const file) {
  *file = Replacement{};
  file->handle = -1;
  file->slot = -1;
  // Held from before the file exists until it is on the list: a signal in between would find
  // it made but unknown.
  const sigset_t previous = hold_termination_signals();
  install_handlers();
  int error = 0;
  int descriptor =
      create_named_file(directory, base, O_WRONLY, mode, &file->temporary_name, &error);
  if (descriptor >= 0) {
    file->slot = register_file(directory, file->temporary_name);
    if (file->slot < 0) {
      close(descriptor);
      unlinkat(directory, file->temporary_name.c_str(), 0);
      descriptor = -1;
      error = EMFILE;
    }
  }
  release_termination_signals(previous);
  if (descriptor < 0) {
    file->error = error;
    return PLATFORM_FAILED;
  }
  file->handle = descriptor;
  file->is_temporary = true;
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    file->error = errno;
    close(descriptor);
    remove_temporary(directory, file);
    return PLATFORM_FAILED;
  }
  file->identity = identity_of(status);
  return PLATFORM_OK;
}

int open_replace_directory(const NativeString& path, const bool make_missing,
                           ReplaceDirectory* const directory, int* const error) {
  *directory = ReplaceDirectory{-1, {}};
  if (path.empty()) {
    *error = ENOENT;
    return PLATFORM_FAILED;
  }
  std::error_code not_made;
  if (make_missing) std::filesystem::create_directories(path, not_made);
  const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    // That it is missing follows from why it could not be made, which is the reason to give.
    *error = errno == ENOENT && not_made ? not_made.value() : errno;
    return PLATFORM_FAILED;
  }
  directory->handle = descriptor;
  return PLATFORM_OK;
}

void close_replace_directory(const ReplaceDirectory& directory) {
  if (directory.handle >= 0) close(descriptor_of(directory.handle));
}

int create_temporary_file(const ReplaceDirectory& directory, const std::string& base,
                          Replacement* const file) {
  // 0666 as for any new file: the umask, or the directory's default ACL, takes off what the user
  // wants taken off.
  return create_registered_file(descriptor_of(directory.handle), base, 0666, file);
}

int commit_replacement(const ReplaceDirectory& directory, Replacement* const file,
                       const std::string& name, const Durability durability, const CommitEnd end) {
  const int descriptor = descriptor_of(file->handle);
  file->handle = -1;
  if (!file->is_temporary) {
    if (close(descriptor) == 0) return PLATFORM_OK;
    file->error = errno;
    return PLATFORM_FAILED;
  }
  const int at = descriptor_of(directory.handle);
  // On the disk before it has the name: a power cut never leaves the name on a file whose bytes
  // are not there yet. A close that fails may have lost written bytes: the file is not whole.
  const bool written = !flushes(durability) || fsync(descriptor) == 0;
  const int write_error = errno;
  const bool closed = close(descriptor) == 0;
  if (!written || !closed) {
    file->error = written ? errno : write_error;
    remove_temporary(at, file);
    return PLATFORM_FAILED;
  }
  const sigset_t previous = hold_termination_signals();
  const bool renamed = renameat(at, file->temporary_name.c_str(), at, name.c_str()) == 0;
  file->error = renamed ? 0 : errno;
  if (!renamed) unlinkat(at, file->temporary_name.c_str(), 0);
  unregister_file(file->slot);
  file->slot = -1;
  // Once the package is in place the run has done its work: a signal from here on is not let
  // through to make it end as a failure. It stays pending and goes with the process.
  if (!renamed || !ends_run(end)) release_termination_signals(previous);
  if (!renamed) return PLATFORM_FAILED;
  // The new name on the disk too. A file system that does not flush directories (EINVAL) keeps
  // the name as it keeps any other: nothing failed there that could be said.
  if (flushes(durability) && fsync(at) != 0 && errno != EINVAL) {
    file->error = errno;
    return REPLACED_NOT_FLUSHED;
  }
  return PLATFORM_OK;
}

void discard_replacement(const ReplaceDirectory& directory, Replacement* const file) {
  if (file->handle >= 0) close(descriptor_of(file->handle));
  file->handle = -1;
  if (file->is_temporary && file->slot >= 0)
    remove_temporary(descriptor_of(directory.handle), file);
}

int query_entry_identity(const ReplaceDirectory& directory, const std::string& name,
                         FileIdentity* const identity) {
  struct stat status;
  if (fstatat(descriptor_of(directory.handle), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return PLATFORM_FAILED;
  }
  *identity = identity_of(status);
  return PLATFORM_OK;
}

int query_entry_target_identity(const ReplaceDirectory& directory, const std::string& name,
                                FileIdentity* const identity) {
  struct stat status;
  if (fstatat(descriptor_of(directory.handle), name.c_str(), &status, 0) != 0) {
    return PLATFORM_FAILED;
  }
  *identity = identity_of(status);
  return PLATFORM_OK;
}

int open_replace_folder(const ReplaceDirectory& directory, const std::string& name,
                        ReplaceDirectory* const folder, bool* const made, int* const error) {
  *folder = ReplaceDirectory{-1, {}};
  *made = false;
  // The folder itself, the one above it or a path through others is no folder inside it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    *error = EINVAL;
    return PLATFORM_FAILED;
  }
  const int at = descriptor_of(directory.handle);
  // 0777 as for any new folder: the umask, or the directory's default ACL, takes off what the
  // user wants taken off.
  const bool made_now = mkdirat(at, name.c_str(), 0777) == 0;
  const int make_error = made_now ? 0 : errno;
  // O_NOFOLLOW: a link there, put there before the mkdirat or after it, is never gone through.
  const int descriptor = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor >= 0) {
    folder->handle = descriptor;
    *made = made_now;
    return PLATFORM_OK;
  }
  *error = errno == ENOENT && make_error != 0 && make_error != EEXIST ? make_error : errno;
  struct stat status;
  if ((errno == ENOTDIR || errno == ELOOP) &&
      fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
    return S_ISLNK(status.st_mode) ? PLATFORM_LINK : PLATFORM_NOT_A_FOLDER;
  }
  return PLATFORM_FAILED;
}

void remove_empty_folder(const ReplaceDirectory& directory, const std::string& name) {
  // A folder that is not empty, or anything that is no folder (a link that took its place), is
  // refused by the call itself.
  unlinkat(descriptor_of(directory.handle), name.c_str(), AT_REMOVEDIR);
}

int create_scratch_file(InputFile* const file) {
  const std::string directory = temporary_directory();
  int descriptor = -1;
#ifdef O_TMPFILE
  descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Some file systems cannot make a file without a name; the name is then taken away at once.
  if (descriptor < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return PLATFORM_FAILED;
  }
#endif
  if (descriptor < 0) {
    const int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return PLATFORM_FAILED;
    // The name lives only while the signals are held: no interruption may leave it behind, and
    // no handler needs to know it.
    const sigset_t previous = hold_termination_signals();
    std::string name;
    int error = 0;
    descriptor = create_named_file(at, "corvane-inspect", O_RDWR, 0600, &name, &error);
    if (descriptor >= 0 && unlinkat(at, name.c_str(), 0) != 0) {
      error = errno;
      close(descriptor);
      descriptor = -1;
    }
    release_termination_signals(previous);
    close(at);
    if (descriptor < 0) {
      errno = error;
      return PLATFORM_FAILED;
    }
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    errno = error;
    return PLATFORM_FAILED;
  }
  *file = {descriptor, 0, identity_of(status), 0, 0, 0};
  return PLATFORM_OK;
}
