/*
 * Small text helpers shared by reports and messages: the program's message line, plural counts,
 * hexadecimal values, checksum words, padding descriptions and node names.
 */
#include "inspect_text.h"

#include <algorithm>
#include <cinttypes>

#include "shown_text.h"
#include "text_output.h"

void print_message(std::FILE* const errors, const std::string& text) {
  // Nothing is left to say where standard error cannot be written.
  write_text(errors, std::string(PROGRAM) + ": " + text + "\n");
}

std::string counted(const std::uint64_t count, const char* const thing) {
  // A count of 0 is plural too: counted(0, "node") gives "0 nodes".
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string hex32(const std::uint64_t value) {
  char text[24];
  // Eight digits is the least; a wider value prints in full, and 24 bytes hold "0x", 16 digits and
  // the NUL.
  std::snprintf(text, sizeof text, "0x%08" PRIx64, value);
  return text;
}

const char* checksum_word(const ChecksumResult result) {
  switch (result) {
    case CHECKSUM_MATCHES:
      return "ok";
    case CHECKSUM_DIFFERS:
      return "BAD";
    case CHECKSUM_UNCHECKED:
      return "-";
  }
  // Reached only for a value outside the three named results.
  return "-";
}

std::string padding_text(const Padding& padding) {
  char value[8];
  std::snprintf(value, sizeof value, "0x%02x", padding.value);
  return counted(padding.length, "byte") + " of " + value + " at offset " +
         std::to_string(padding.offset);
}

std::string name_bytes(const char (&field)[NODE_NAME_SIZE]) {
  // find returns the field's end when no NUL is found, so a full 16-byte name is kept whole.
  return std::string(field, std::find(field, field + NODE_NAME_SIZE, '\0'));
}

std::string quoted_name(const std::string& name) {
  return "\"" + shown_text(name, Shown::READ_BACK) + "\"";
}
