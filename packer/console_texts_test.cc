/*
 * Checks step_text and refusal_text against the exact console texts for directories, files met in
 * a walk, firmware within and over the limit, each kind of refusal and names holding terminal
 * escapes, and checks formatted on long and empty output.
 */
#include "console_texts.h"

#include <gtest/gtest.h>

#include "status.h"

namespace {

// Sets only the fields the texts read; a size of -1 marks an input never measured, which step_text
// reports without a Processing line.
PlanStep input_step(const PackStatus verdict, const std::string& path, const std::int64_t size,
                    const std::string& entry_name = "") {
  PlanStep step{};
  step.kind = STEP_INPUT;
  step.verdict = verdict;
  step.path = path;
  step.entry_name = entry_name;
  step.size = size;
  return step;
}

TEST(StepText, IsWhatTheConsoleShowsBeforePacking) {
  PlanStep directory{};
  directory.kind = STEP_DIRECTORY;
  directory.path = "d";
  // unlisted copies the directory, so only its verdict differs.
  PlanStep unlisted = directory;
  unlisted.verdict = STATUS_CANNOT_LIST;
  PlanStep file = input_step(STATUS_OK, "d/a.txt", 3, "a.txt");
  file.node_name = "a.txt";
  // 6144 bytes of firmware leave 120832 under the 126976-byte limit the expected text shows.
  PlanStep firmware = input_step(STATUS_OK, "app.bin", 6144);
  firmware.is_firmware = true;
  // 126977 is one byte past the limit, so the message ends in = 1B.
  PlanStep big = input_step(STATUS_FIRMWARE_TOO_BIG, "app.bin", 126977);
  big.is_firmware = true;
  // Names that would set a terminal's title and clear its screen.
  PlanStep hostile_directory = directory;
  // ESC and BEL must come back as \x1b and \x07 text, never as raw bytes.
  hostile_directory.path = "x\x1b]0;pwned\a";
  PlanStep hostile_file = input_step(STATUS_OK, "x\x1b]0;pwned\a/\x1b[2J", 1, "\x1b[2J");
  hostile_file.node_name = "\x1b[2J";
  struct Case {
    PlanStep step;
    std::string text;
    std::string refusal;
  };
  // Each case gives the whole text before packing, then the refusal part alone, empty for an
  // accepted step.
  const Case cases[] = {
      {directory, "d is a directory, diving ...\n", ""},
      {unlisted, "Can NOT open directory.\r\n", "Can NOT open directory.\r\n"},
      {input_step(STATUS_CANNOT_STAT, "", -1), "Can NOT stat .", "Can NOT stat ."},
      {file, "File a.txt ...\r\nProcessing d/a.txt (3B) ...\r\nPacking as a.txt ...\r\n", ""},
      {firmware, "Processing app.bin (6144B) ...\r\nFirmware size: 6144B (Remains: 120832B)\r\n",
       ""},
      {big,
       "Processing app.bin (126977B) ...\r\n"
       "Firmware is too big for bootloader (126977B - 126976B = 1B) !\r\n",
       "Firmware is too big for bootloader (126977B - 126976B = 1B) !\r\n"},
      {input_step(STATUS_CANNOT_OPEN, "d/sub", -1, "sub"),
       "File sub ...\r\nCan NOT open d/sub !\r\n", "Can NOT open d/sub !\r\n"},
      {input_step(STATUS_OUTPUT_FILE, "./package.img", -1),
       "Can NOT pack ./package.img: it is the output file !\r\n",
       "Can NOT pack ./package.img: it is the output file !\r\n"},
      {input_step(STATUS_NAME_TOO_LONG, "name-of-16-chars", 1),
       "Processing name-of-16-chars (1B) ...\r\n"
       "Can NOT pack name-of-16-chars: name longer than 15 characters !\r\n",
       "Can NOT pack name-of-16-chars: name longer than 15 characters !\r\n"},
      {hostile_directory, "x\\x1b]0;pwned\\x07 is a directory, diving ...\n", ""},
      {hostile_file,
       "File \\x1b[2J ...\r\nProcessing x\\x1b]0;pwned\\x07/\\x1b[2J (1B) ...\r\n"
       "Packing as \\x1b[2J ...\r\n",
       ""},
      {input_step(STATUS_CANNOT_STAT, "\x1b[2J", -1), "Can NOT stat \\x1b[2J.",
       "Can NOT stat \\x1b[2J."},
      {input_step(STATUS_CANNOT_OPEN, "d/\x1b[2J", -1, "\x1b[2J"),
       "File \\x1b[2J ...\r\nCan NOT open d/\\x1b[2J !\r\n", "Can NOT open d/\\x1b[2J !\r\n"},
      {input_step(STATUS_NAME_TOO_LONG, "\x1b[2J-and-more-chars", 1),
       "Processing \\x1b[2J-and-more-chars (1B) ...\r\n"
       "Can NOT pack \\x1b[2J-and-more-chars: name longer than 15 characters !\r\n",
       "Can NOT pack \\x1b[2J-and-more-chars: name longer than 15 characters !\r\n"},
      {input_step(STATUS_FILE_TOO_LARGE, "huge", 2147483648),
       "Processing huge (2147483648B) ...\r\nCan NOT pack huge: larger than 2147483647 bytes !\r\n",
       "Can NOT pack huge: larger than 2147483647 bytes !\r\n"},
  };
  // Each failure names the step's path, to tell the cases apart.
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, step_text(c.step)) << c.step.path;
    EXPECT_EQ(c.refusal, refusal_text(c.step)) << c.step.path;
  }
}

// Paths have no length limit of their own.
TEST(Formatted, HoldsTextsOfAnyLength) {
  // A 5000-byte path checks that the two-pass sizing in formatted keeps long output whole.
  const std::string path(5000, 'p');
  EXPECT_EQ("Can NOT stat " + path + ".", formatted("Can NOT stat %s.", path.c_str()));
  // An empty result takes the zero-length branch and must not write into the empty string.
  EXPECT_EQ("", formatted("%s", ""));
}

}  // namespace
