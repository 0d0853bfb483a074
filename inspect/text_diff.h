// The lines in which two texts differ, as a unified diff, for a text node (a configuration file,
// a table of strings) that changed between two packages: "-led=on", "+led=off" says more to a
// person than the first byte that differs.
//
// The work is bounded whatever the texts hold: each side is at most TEXT_SIZE_LIMIT bytes, and
// the search for the fewest lines removed and added (Myers' algorithm, after the lines both texts
// begin and end with are set aside) stops once more than TEXT_EDIT_LIMIT lines would have to be
// removed or added; the texts are then only counted in lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes a text may have, on each side, to be compared line by line: 64 KiB.
constexpr std::size_t TEXT_SIZE_LIMIT = 65536;
// Lines removed and added, together, beyond which no diff is shown.
constexpr std::size_t TEXT_EDIT_LIMIT = 200;
// Unchanged lines shown before and after each change, as diff -u shows them.
constexpr std::size_t TEXT_CONTEXT_LINES = 3;

// True when bytes are a text: at most TEXT_SIZE_LIMIT of them, valid UTF-8, and no NUL.
bool is_text(const std::uint8_t* bytes, std::size_t length);

// How two texts differ, in lines.
struct TextDiff {
  std::size_t old_lines;           // lines of the old text; a last line without "\n" counts
  std::size_t new_lines;           // the same of the new text
  bool shown;                      // false: more than TEXT_EDIT_LIMIT lines differ, lines is empty
  std::vector<std::string> lines;  // the hunks of a unified diff, without line ends
};

// The unified diff of two texts: hunks of "@@ -a,b +c,d @@", then each line of it as " ", "-" or
// "+" and the line, escaped to be read back (Shown::READ_BACK), with TEXT_CONTEXT_LINES lines of
// context, and "\ No newline at end of file" after a last line that has no line end. Texts that
// are the same give no lines.
TextDiff diff_texts(const std::string& old_text, const std::string& new_text);

// The line that stands for a diff not shown: "N lines -> M lines, more than L lines removed or
// added: no line diff".
std::string unshown_diff_line(const TextDiff& diff);
