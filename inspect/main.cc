#include <cstdio>
#include <ctime>
#include <new>

#include "inspector.h"
#include "platform.h"

int main(int argc, char** argv) {
  // The one exception the tool's code can meet is running out of memory inside the standard
  // library or the JSON library; it ends the run as a failure, never as a crash.
  try {
    prepare_process();
    // The one clock of the tool: packages dated later than this are made in the future.
    return run_inspector(command_line_arguments(argc, argv), std::time(nullptr));
  } catch (const std::bad_alloc&) {
    std::fputs("corvane-inspect: out of memory\n", stderr);
    return INSPECT_FAILED;
  }
}
