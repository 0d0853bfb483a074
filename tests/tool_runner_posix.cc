#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "scratch.h"
#include "tool_runner.h"

namespace {

// In the child, before the tool starts: its standard streams and limits. input is a pipe's end
// to read, or -1 when standard input is a file or nothing.
void prepare_child(const std::filesystem::path& directory, const int input, const int output,
                   const int errors, const ToolOptions& options) {
  const int source = input >= 0              ? input
                     : options.input.empty() ? open("/dev/null", O_RDONLY)
                                             : open(options.input.c_str(), O_RDONLY);
  if (chdir(directory.c_str()) != 0 || source < 0 || dup2(source, 0) < 0 || dup2(errors, 2) < 0) {
    _exit(127);
  }
  if (source != 0) close(source);
  if (options.input_closed) close(0);
  if (options.output == ToolOptions::OUTPUT_CLOSED) {
    close(1);
  } else if (dup2(output, 1) < 0) {
    _exit(127);
  }
  for (const std::string& setting : options.environment) {
    const std::string::size_type equals = setting.find('=');
    if (equals == std::string::npos) {
      unsetenv(setting.c_str());
    } else {
      setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
    }
  }
  if (options.file_size_limit != 0) {
    signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  // A run that a test ends with SIGQUIT dumps no core.
  const rlimit no_core{0, 0};
  if (options.signal != 0 && setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(127);
  constexpr id_t NOBODY = 65534;
  if (options.as_nobody && (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                            setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
    _exit(127);
  }
}

// Stops the tool, does what options ask while it stands still, and lets it go on: a signal sent
// meanwhile reaches it when it goes on, exactly where it stopped.
void act_on(const pid_t child, const std::filesystem::path& directory, const ToolOptions& options) {
  kill(child, SIGSTOP);
  siginfo_t stopped{};
  waitid(P_PID, static_cast<id_t>(child), &stopped, WSTOPPED | WEXITED | WNOWAIT);
  if (options.while_stopped) options.while_stopped(directory);
  if (options.signal != 0) kill(child, options.signal);
  kill(child, SIGCONT);
}

// Starts a process that writes the bytes of file into a new pipe; returns the pipe's end to
// read, or -1, and sets writer.
int start_pipe_writer(const std::filesystem::path& file, pid_t* const writer) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  *writer = fork();
  if (*writer == 0) {
    close(ends[0]);
    const int source = open(file.c_str(), O_RDONLY);
    char buffer[65536];
    ssize_t got = 0;
    while (source >= 0 && (got = read(source, buffer, sizeof buffer)) > 0) {
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(ends[1], buffer + done, static_cast<std::size_t>(got - done));
        if (put <= 0) _exit(1);  // the reader has gone: so has the need
        done += put;
      }
    }
    _exit(got == 0 ? 0 : 1);
  }
  close(ends[1]);
  return ends[0];
}

}  // namespace

ToolRun run_tool(const std::string& executable, const std::filesystem::path& directory,
                 const std::vector<std::string>& arguments, const ToolOptions& options) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The writer of standard input starts first, so that it holds no end of the other pipes.
  pid_t writer = -1;
  const int input = options.input_through_pipe ? start_pipe_writer(options.input, &writer) : -1;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {-1, 0, "", ""};
  }
  // A reader that is gone before the tool writes anything: not even the child holds it.
  if (options.output == ToolOptions::OUTPUT_CLOSED_EARLY) {
    close(pipe_ends[0]);
    pipe_ends[0] = -1;
  }
  // Standard error goes to a file, read once the child is gone, so neither stream can fill up
  // while the other is being read.
  std::FILE* const errors = std::tmpfile();
  if (errors == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return {-1, 0, "", ""};
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // Opened while the child is still this user: the build may lie where another user cannot
    // reach it (under /root), and that user needs only the right to run the file itself.
    const int program = options.as_nobody ? open(executable.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (options.as_nobody && program < 0) _exit(127);
    prepare_child(directory, input, pipe_ends[1], fileno(errors), options);
    if (pipe_ends[0] >= 0) close(pipe_ends[0]);
    if (pipe_ends[1] != 1) close(pipe_ends[1]);
    if (program >= 0) {
      fexecve(program, argv.data(), environ);
    } else {
      execv(executable.c_str(), argv.data());
    }
    _exit(127);
  }
  close(pipe_ends[1]);
  if (input >= 0) close(input);
  ToolRun run{-1, 0, "", ""};
  if (options.signal != 0 && options.signal_after.count() > 0) {
    std::this_thread::sleep_until(started + options.signal_after);
    kill(child, options.signal);
  }
  bool acted = options.growing_prefix.empty();
  char buffer[4096];
  // The pipe is read as the child writes; meanwhile the directory is watched for the moment to
  // act.
  for (bool open = pipe_ends[0] >= 0; open || !acted;) {
    if (!acted && has_grown(directory, options.growing_prefix, options.grown_size)) {
      act_on(child, directory, options);
      acted = true;
    }
    if (!open) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        ADD_FAILURE() << executable << " ended before the file grew";
        close(pipe_ends[0]);
        std::fclose(errors);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0, "", ""};
      }
      usleep(1000);
      continue;
    }
    pollfd ready{pipe_ends[0], POLLIN, 0};
    if (poll(&ready, 1, acted ? -1 : 1) == 0) continue;
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      open = false;
      continue;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  if (pipe_ends[0] >= 0) close(pipe_ends[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  } else if (child > 0 && WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  } else {
    ADD_FAILURE() << executable << " did not end";
  }
  if (writer > 0) waitpid(writer, &status, 0);
  run.error_output = stream_contents(errors);
  return run;
}

ToolOptions traced_options() {
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  ToolOptions options;
  options.environment = {
      "ASAN_OPTIONS=" +
      (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : std::string()) +
      "detect_leaks=0"};
  return options;
}

std::string why_not_traced() {
  const ToolRun traced = run_tool(STRACE, std::filesystem::temp_directory_path(),
                                  {"-o", "/dev/null", "true"}, traced_options());
  return traced.exit_status == 0 ? "" : "strace cannot trace here";
}

std::string why_not_as_nobody(const std::string& executable) {
  if (geteuid() != 0) return "not root: no tool can be run as another user";
  // The executable is opened as root and run through its descriptor (see run_tool): that user
  // need not reach its folder, only run it.
  struct stat status;
  if (stat(executable.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
    return "another user may not run " + executable;
  }
  return "";
}
