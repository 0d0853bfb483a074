#include "text_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string numbered_lines(const char* const prefix, const std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// The lines as diff -u prints them, but for a hunk header that always gives both counts.
TEST(DiffTexts, GivesTheHunksOfAUnifiedDiff) {
  struct Case {
    const char* title;
    std::string old_text;
    std::string new_text;
    Lines lines;
  };
  const std::string ten = numbered_lines("", 10);
  std::string inserted = ten;
  inserted.insert(10, "new\n");  // after "0\n" ... "4\n"
  const Case cases[] = {
      {"the same texts", "a\nb\n", "a\nb\n", {}},
      {"lines removed before lines added",
       "a\nb\n",
       "c\nd\n",
       {"@@ -1,2 +1,2 @@", "-a", "-b", "+c", "+d"}},
      {"changes between kept lines",
       "a\nb\nc\n",
       "x\nb\ny\n",
       {"@@ -1,3 +1,3 @@", "-a", "+x", " b", "-c", "+y"}},
      {"from nothing", "", "a\n", {"@@ -0,0 +1,1 @@", "+a"}},
      {"to nothing", "a\nb\n", "", {"@@ -1,2 +0,0 @@", "-a", "-b"}},
      {"three lines of context each side",
       ten,
       inserted,
       {"@@ -3,6 +3,7 @@", " 2", " 3", " 4", "+new", " 5", " 6", " 7"}},
      {"changes six kept lines apart share a hunk",
       "a\n1\n2\n3\n4\n5\n6\nb\n",
       "A\n1\n2\n3\n4\n5\n6\nB\n",
       {"@@ -1,8 +1,8 @@", "-a", "+A", " 1", " 2", " 3", " 4", " 5", " 6", "-b", "+B"}},
      {"changes seven kept lines apart do not",
       "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
       "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       {"@@ -1,4 +1,4 @@", "-a", "+A", " 1", " 2", " 3", "@@ -6,4 +6,4 @@", " 5", " 6", " 7", "-b",
        "+B"}},
      {"a last line without a line end",
       "a\nb",
       "a\nc",
       {"@@ -1,2 +1,2 @@", " a", "-b", "\\ No newline at end of file", "+c",
        "\\ No newline at end of file"}},
      {"a line end added",
       "hello",
       "hello\n",
       {"@@ -1,1 +1,1 @@", "-hello", "\\ No newline at end of file", "+hello"}},
      {"bytes that would disturb a terminal",
       "led=on\r\n\tx\n",
       "led=\x1b[2J\r\n\tx\n",
       {"@@ -1,2 +1,2 @@", "-led=on\\x0d", "+led=\\x1b[2J\\x0d", " \\x09x"}},
      {"a backslash and UTF-8",
       "path=C:\\a\n",
       "path=\xc3\xa9\n",
       {"@@ -1,1 +1,1 @@", "-path=C:\\\\a", "+path=\\xc3\\xa9"}},
  };
  for (const Case& c : cases) {
    const TextDiff diff = diff_texts(c.old_text, c.new_text);
    EXPECT_TRUE(diff.shown) << c.title;
    EXPECT_EQ(c.lines, diff.lines) << c.title;
  }
}

// A small generator, the same on every platform.
struct Random {
  std::uint64_t state;
  std::size_t below(const std::size_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>((state >> 33) % bound);
  }
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The old text with the hunks applied, as patch applies them, checking each kept and removed line
// against the old text and each hunk's header against its lines; the test's texts hold no byte
// that is escaped.
std::string patched(const std::string& old_text, const Lines& diff) {
  const std::vector<std::string> old_lines = split(old_text);
  std::string text;
  std::size_t next = 0;         // the next old line not yet taken
  std::string* last = nullptr;  // the line a "\ No newline" marker is about
  std::size_t left_old = 0;
  std::size_t left_new = 0;
  for (const std::string& line : diff) {
    if (line.rfind("@@ ", 0) == 0) {
      EXPECT_EQ(0u, left_old + left_new) << "a hunk counts its lines";
      std::size_t old_start = 0;
      std::size_t new_start = 0;
      EXPECT_EQ(4, std::sscanf(line.c_str(), "@@ -%zu,%zu +%zu,%zu @@", &old_start, &left_old,
                               &new_start, &left_new))
          << line;
      const std::size_t first = left_old == 0 ? old_start : old_start - 1;
      EXPECT_LE(next, first);
      for (; next < first; ++next) text += old_lines.at(next);
      continue;
    }
    const std::string body = line.substr(1);
    switch (line[0]) {
      case ' ':
      case '-': {
        const std::string& old_line = old_lines.at(next++);
        EXPECT_EQ(old_line.substr(0, old_line.find('\n')), body);
        if (line[0] == ' ') {
          text += old_line;
          --left_new;
        }
        --left_old;
        // A kept or removed line brings its own line end, or none.
        last = nullptr;
        break;
      }
      case '+':
        text += body + "\n";
        --left_new;
        last = &text;
        break;
      case '\\':
        if (last != nullptr && !last->empty() && last->back() == '\n') last->pop_back();
        break;
      default:
        ADD_FAILURE() << line;
    }
  }
  for (; next < old_lines.size(); ++next) text += old_lines[next];
  return text;
}

std::size_t common_subsequence(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> longest(a.size() + 1,
                                                std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      longest[i][j] =
          a[i] == b[j] ? longest[i + 1][j + 1] + 1 : std::max(longest[i + 1][j], longest[i][j + 1]);
    }
  }
  return longest[0][0];
}

// On texts of a few repeated lines, where the fewest changes are hard to find: the hunks turn the
// old text into the new one, and remove and add no more lines than must be.
TEST(DiffTexts, TurnsTheOldTextIntoTheNewWithTheFewestLines) {
  Random random{2026};
  const char* const words[] = {"a\n", "b\n", "c\n", "d"};
  for (int round = 0; round < 500; ++round) {
    std::string texts[2];
    for (std::string& text : texts) {
      const std::size_t count = random.below(25);
      for (std::size_t i = 0; i < count; ++i) text += words[random.below(3)];
      if (random.below(4) == 0) text += words[3];
    }
    const TextDiff diff = diff_texts(texts[0], texts[1]);
    ASSERT_TRUE(diff.shown);
    EXPECT_EQ(texts[1], patched(texts[0], diff.lines)) << texts[0] << "|" << texts[1];
    const std::vector<std::string> old_lines = split(texts[0]);
    const std::vector<std::string> new_lines = split(texts[1]);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < diff.lines.size(); ++i) {
      const char sign = diff.lines[i][0];
      changed += sign == '-' || sign == '+';
      // In each run of changed lines, as diff -u gives them, the removed lines come first.
      EXPECT_FALSE(sign == '-' && i > 0 && diff.lines[i - 1][0] == '+')
          << texts[0] << "|" << texts[1];
    }
    EXPECT_EQ(old_lines.size() + new_lines.size() - 2 * common_subsequence(old_lines, new_lines),
              changed)
        << texts[0] << "|" << texts[1];
    EXPECT_EQ(old_lines.size(), diff.old_lines);
    EXPECT_EQ(new_lines.size(), diff.new_lines);
  }
}

// The work stays bounded: more than TEXT_EDIT_LIMIT lines removed and added are only counted;
// lines both texts begin and end with do not count towards it.
TEST(DiffTexts, CountsTheLinesOfTextsWithTooManyChanges) {
  const TextDiff at_limit = diff_texts(numbered_lines("o", 100), numbered_lines("n", 100));
  EXPECT_TRUE(at_limit.shown);
  EXPECT_EQ(201u, at_limit.lines.size());

  const TextDiff over = diff_texts(numbered_lines("o", 101), numbered_lines("n", 100));
  EXPECT_FALSE(over.shown);
  EXPECT_EQ(Lines{}, over.lines);
  EXPECT_EQ("101 lines -> 100 lines, more than 200 lines removed or added: no line diff",
            unshown_diff_line(over));

  // 65536 bytes of short lines, one changed in the middle.
  const std::string large = numbered_lines("", 13000).substr(0, TEXT_SIZE_LIMIT);
  std::string changed = large;
  changed.replace(changed.find("\n6500\n") + 1, 4, "six5");
  const TextDiff few = diff_texts(large, changed);
  EXPECT_TRUE(few.shown);
  EXPECT_EQ((Lines{"@@ -6498,7 +6498,7 @@", " 6497", " 6498", " 6499", "-6500", "+six5", " 6501",
                   " 6502", " 6503"}),
            few.lines);
}

TEST(IsText, TakesValidUtf8WithoutNulUpTo64KiB) {
  struct Case {
    const char* title;
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with control bytes", "led=on\r\n\t\x1b", true},
      {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       true},
      {"a byte order mark", "\xef\xbb\xbfx", true},
      {"a NUL", std::string("a\0b", 3), false},
      {"a byte no UTF-8 has", "\xff", false},
      {"a continuation byte alone", "\x80", false},
      {"a sequence cut short at the end", "ab\xe2\x82", false},
      {"a sequence broken by ASCII", "\xe2x\xac", false},
      {"overlong", "\xc0\x80", false},
      {"overlong in three bytes", "\xe0\x9f\xbf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"64 KiB", std::string(TEXT_SIZE_LIMIT, 'x'), true},
      {"over 64 KiB", std::string(TEXT_SIZE_LIMIT + 1, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text,
              is_text(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()))
        << c.title;
  }
}

}  // namespace
