#include <cstdio>
#include <new>

#include "inspector.h"
#include "platform.h"

int main(int argc, char** argv) {
  // The one exception the tool's code can meet is running out of memory inside the standard
  // library or the JSON library; it ends the run as a failure, never as a crash.
  try {
    prepare_process();
    return run_inspector(command_line_arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("corvane-inspect: out of memory\n", stderr);
    return INSPECT_FAILED;
  }
}
