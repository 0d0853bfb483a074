/*
 * The process entry hands run the standard output as its console, the arguments as
 * command_line_arguments gives them, the system time cut to 32 bits, and the environment's
 * SOURCE_DATE_EPOCH.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "driver.h"
#include "platform.h"

namespace {

std::uint32_t current_time_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

const char* source_date_epoch() {
  return std::getenv("SOURCE_DATE_EPOCH");
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  return run(stdout, command_line_arguments(argc, argv), current_time_seconds, source_date_epoch);
}
