// Runs a built executable as a user would, in a directory of the test's choosing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
  int exit_status;           // as the platform reports it to a shell, when it exited
  int signal;                // the signal that ended it, or 0 when it exited (POSIX)
  std::string output;        // every byte written to standard output
  std::string error_output;  // every byte written to standard error
};

// What the run's surroundings are and do to it.
struct ToolOptions {
  std::vector<std::string> environment;  // "NAME=VALUE" sets NAME for the tool, "NAME" unsets it
  bool wide_arguments = false;           // Windows: the arguments are UTF-8, passed as UTF-16
  // Windows: the arguments are joined as they are, unquoted, into the command line, for a program
  // that reads its command line its own way (cmd.exe).
  bool raw_arguments = false;
  enum Output {
    OUTPUT_READ,          // standard output is a pipe, read to its end
    OUTPUT_CLOSED,        // standard output is closed when the tool starts
    OUTPUT_CLOSED_EARLY,  // standard output is a pipe whose reader has gone
  };
  Output output = OUTPUT_READ;
  std::uint64_t file_size_limit = 0;  // POSIX: a file size limit, SIGXFSZ ignored; 0: none
  // Once a file whose name begins with growing_prefix, in the run's directory, has reached
  // grown_size bytes, the tool is stopped, while_stopped runs (when set), signal is sent (when
  // not 0; POSIX only) and the tool goes on.
  std::string growing_prefix;
  std::uint64_t grown_size = 0;
  std::function<void(const std::filesystem::path& directory)> while_stopped;
  int signal = 0;
  // POSIX: the signal is sent this long after the tool was started instead, whatever it does.
  std::chrono::microseconds signal_after{0};
  // POSIX: the tool runs as user and group 65534 (nobody), in directory as this user entered it;
  // needs root, and an executable that others may run, wherever it lies.
  bool as_nobody = false;
  std::filesystem::path input;      // standard input is this file; empty: the null device
  bool input_through_pipe = false;  // the file's bytes come through a pipe instead
  bool input_closed = false;        // standard input is closed when the tool starts
};

// Runs executable with arguments (taken literally, no shell) in directory.
ToolRun run_tool(const std::string& executable, const std::filesystem::path& directory,
                 const std::vector<std::string>& arguments, const ToolOptions& options = {});

// POSIX: strace, which a test runs a tool under to make a system call fail or wait on demand.
constexpr char STRACE[] = "/usr/bin/strace";

// POSIX: options for a tool run under strace: LeakSanitizer cannot work under its ptrace, and is
// turned off; the rest of AddressSanitizer stays.
ToolOptions traced_options();

// POSIX: why strace cannot trace a tool here (a container may forbid ptrace), or "".
std::string why_not_traced();

// POSIX: why executable cannot be run as another user here (ToolOptions::as_nobody), or "": only
// root may switch users, and that user must be allowed to run the executable.
std::string why_not_as_nobody(const std::string& executable);

// True once a file in directory whose name begins with prefix has reached size bytes: the moment
// a run is stopped for ToolOptions::while_stopped and ToolOptions::signal.
bool has_grown(const std::filesystem::path& directory, const std::string& prefix,
               std::uint64_t size);
