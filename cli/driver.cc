/*
 * The packer's command line: run prints a banner with the tool's version and the node descriptor
 * version, then pack decides what the arguments ask for. With no input only the usage is printed;
 * a help word adds the notes, and a version word stops after the banner. Otherwise the session-key
 * seed comes from SOURCE_DATE_EPOCH, or from the clock when that is unset or empty, and
 * pack_arguments writes the package. The console is flushed before the exit status is returned.
 */
#include "driver.h"

#include <cstdio>
#include <string>
#include <vector>

#include "argument_word.h"
#include "node_descriptor.h"
#include "pack_run.h"
#include "shown_text.h"
#include "source_date_epoch.h"
#include "status.h"
#include "version.h"

namespace {

constexpr char TOOL_NAME[] = "corvane";

void print_usage(std::FILE* const console) {
  std::fprintf(console, "\r\nusage: %s [file or dir] [file or dir] ... \r\n\n", TOOL_NAME);
  std::fputs("       Program autodetects directories and dives into them (1 level only)\r\n",
             console);
  std::fputs(
      "       Binary application image should have .bin extension in order to be\r\n"
      "       properly detected, encrypted and packaged for bootloader.\r\n"
      "       Application image will be automatically deleted by bootloader\r\n"
      "       after installation and storage place could be reused by application.\r\n\n",
      console);
}

// Printed after the usage when help is asked for: what a newcomer needs before the first run
// and what the usage leaves out. The usage itself stays as it always was.
void print_help_notes(std::FILE* const console) {
  std::fputs(
      "       corvane writes package.img in the current directory and replaces an\r\n"
      "       earlier one whole or not at all. corvane --version prints the version.\r\n"
      "       SOURCE_DATE_EPOCH=<seconds since 1970> fixes the session keys, so the\r\n"
      "       same inputs give the same package, byte for byte.\r\n"
      "       A node name holds at most 15 characters; a longer one is skipped.\r\n"
      "       To check that a package holds exactly what corvane makes of its inputs:\r\n"
      "       corvane-inspect package.img --against [file or dir] ...\r\n"
      "       Manual: man corvane; on Windows, doc\\corvane.1.html beside corvane.exe.\r\n\n",
      console);
}

// The words are looked at before the variable or the clock, so a help or version run never reads
// either.
int pack(std::FILE* const console, const std::vector<NativeString>& inputs, const SeedClock clock,
         const SourceDateEpoch read_source_date_epoch) {
  if (inputs.empty()) {
    print_usage(console);
    return EXIT_USAGE;
  }
  std::size_t word_index = 0;
  // Only the first help or version word among the inputs counts, so "app.bin --help" prints help
  // and packs nothing.
  switch (first_argument_word(inputs, &word_index)) {
    case WORD_HELP:
      print_usage(console);
      print_help_notes(console);
      return EXIT_OK;
    case WORD_VERSION:
      return EXIT_OK;
    case WORD_INPUT:
      break;
  }
  const char* const source_date_epoch = read_source_date_epoch();
  std::uint32_t seed = 0;
  // An unset variable and an empty one are treated alike: both fall back to the clock.
  if (source_date_epoch == nullptr || *source_date_epoch == '\0') {
    seed = clock();
  } else if (!parse_source_date_epoch(source_date_epoch, &seed)) {
    // The value is shown, so a control byte in it must not reach the terminal.
    std::fprintf(console,
                 "Can NOT use SOURCE_DATE_EPOCH \"%s\": expected whole seconds since 1970 !\r\n",
                 shown_text(source_date_epoch).c_str());
    return EXIT_BAD_SOURCE_DATE_EPOCH;
  }
  // Failures of single inputs are reported inside pack_arguments and do not change the exit
  // status; only a failed package does.
  return pack_arguments(console, seed, inputs) == STATUS_OK ? EXIT_OK : EXIT_PACKAGE_FAILED;
}

}  // namespace

int run(std::FILE* const console, const std::vector<NativeString>& inputs, const SeedClock clock,
        const SourceDateEpoch source_date_epoch) {
  std::fprintf(console, "%s %s\r\n", TOOL_NAME, CORVANE_VERSION);
  std::fprintf(console, "Node Descriptor Version: %i\r\n",
               static_cast<int>(NODE_DESCRIPTOR_VERSION));
  const int status = pack(console, inputs, clock, source_date_epoch);
  // The flush makes everything the run wrote reach the console before the caller reads or closes
  // it.
  std::fflush(console);
  return status;
}
