/*
 * Builds the console text printed for each plan step before packing: a directory's diving line or
 * listing failure, an input's File, Processing and Packing or firmware-size lines, and one refusal
 * text per verdict. formatted sizes its result by a first vsnprintf pass, then writes into a
 * std::string, and every path and name goes through shown_name.
 */
#include "console_texts.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "node_descriptor.h"
#include "shown_text.h"
#include "status.h"

std::string formatted(const char* const format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The first vsnprintf uses up the argument list, so a copy is kept for the second pass.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // text.size() + 1 gives vsnprintf room for its terminating null at the string's end.
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string refusal_text(const PlanStep& step) {
  const std::string shown = shown_name(step.path);
  const char* const path = shown.c_str();
  switch (step.verdict) {
    case STATUS_CANNOT_STAT:
      return formatted("Can NOT stat %s.", path);
    case STATUS_CANNOT_LIST:
      // This text names no path, while the stat text above has no line end.
      return "Can NOT open directory.\r\n";
    case STATUS_CANNOT_OPEN:
      return formatted("Can NOT open %s !\r\n", path);
    case STATUS_OUTPUT_FILE:
      return formatted("Can NOT pack %s: it is the output file !\r\n", path);
    case STATUS_FILE_TOO_LARGE:
      return formatted("Can NOT pack %s: larger than 2147483647 bytes !\r\n", path);
    case STATUS_FIRMWARE_TOO_BIG: {
      const std::int64_t limit = FIRMWARE_SIZE_LIMIT;
      // limit is held as an int64_t to match PRId64; a size of 126977 against a limit of 126976
      // prints 126977B - 126976B = 1B.
      return formatted("Firmware is too big for bootloader (%" PRId64 "B - %" PRId64 "B = %" PRId64
                       "B) !\r\n",
                       step.size, limit, step.size - limit);
    }
    case STATUS_NAME_TOO_LONG:
      return formatted("Can NOT pack %s: name longer than 15 characters !\r\n", path);
    case STATUS_NAME_NOT_IN_CODE_PAGE:
      return formatted("Can NOT pack %s: its name does not fit the code page !\r\n", path);
    case STATUS_NAME_NOT_A_FILE:
      return formatted("Can NOT pack %s: its name is empty, \".\" or \"..\" !\r\n", path);
    case STATUS_NAME_NOT_A_WINDOWS_FILE:
      return formatted("Can NOT pack %s: its name is not a file name on Windows !\r\n", path);
    // Not refusals: a step is accepted, or these come later, from packing it.
    case STATUS_OK:
    case STATUS_NO_MEMORY:
    case STATUS_PACKAGE_FAILED:
    case STATUS_SHORT_READ:
      return "";
  }
  return "";
}

std::string step_text(const PlanStep& step) {
  if (step.kind == STEP_DIRECTORY) {
    // The diving line ends in \n alone, not \r\n.
    return step.verdict == STATUS_OK
               ? formatted("%s is a directory, diving ...\n", shown_name(step.path).c_str())
               : refusal_text(step);
  }
  std::string text;
  if (!step.entry_name.empty()) {
    text = formatted("File %s ...\r\n", shown_name(step.entry_name).c_str());
  }
  // A file that could not be opened, or that is the package, has not been measured.
  if (step.size < 0) return text + refusal_text(step);
  text +=
      formatted("Processing %s (%" PRId64 "B) ...\r\n", shown_name(step.path).c_str(), step.size);
  // A refusal found after measuring, such as a name too long, follows the Processing line.
  if (step.verdict != STATUS_OK) return text + refusal_text(step);
  if (step.is_firmware) {
    const std::int64_t limit = FIRMWARE_SIZE_LIMIT;
    // Remains is what the limit leaves: 6144 bytes leave 120832.
    return text + formatted("Firmware size: %" PRId64 "B (Remains: %" PRId64 "B)\r\n", step.size,
                            limit - step.size);
  }
  return text + formatted("Packing as %s ...\r\n", shown_name(step.node_name).c_str());
}
