#include "markup_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown_report.h"

namespace {

struct Escaped {
  std::string text;
  std::string markdown;  // as Markdown takes it
  std::string html;
};

// Names a hostile image can hold, as the listing shows them, and what each form writes.
const Escaped HOSTILE[] = {
    {"a|b", "a\\|b", "a|b"},
    {"`x`", "\\`x\\`", "`x`"},
    {"``", "\\`\\`", "``"},
    {"*b*", "\\*b\\*", "*b*"},
    {"_u_", "\\_u\\_", "_u_"},
    {"a_b", "a_b", "a_b"},
    {"<img src=x>", "\\<img src=x>", "&lt;img src=x&gt;"},
    {"a&amp;b", "a\\&amp;b", "a&amp;amp;b"},
    {"\"q\" 'q'", "\"q\" 'q'", "&quot;q&quot; &#39;q&#39;"},
    {"[x](y)", "\\[x\\](y)", "[x](y)"},
    {"a\nb\r", "a\\\\x0ab\\\\x0d", "a\\x0ab\\x0d"},
    {"\x1b[2J", "\\\\x1b\\[2J", "\\x1b[2J"},
    {"a\\\\b", "a\\\\\\\\b", "a\\\\b"},
    {" x ", "&#32;x&#32;", " x "},
    {"x:rocket:", "x\\:rocket:", "x:rocket:"},
    {"12:31:16", "12:31:16", "12:31:16"},
    {"@all #1 $x$ ~s~ !", "\\@all \\#1 \\$x\\$ \\~s\\~ \\!", "@all #1 $x$ ~s~ !"},
    {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
};

TEST(MarkupText, EscapesWhatEachFormReadsAsMarkup) {
  for (const Escaped& name : HOSTILE) {
    EXPECT_EQ(name.markdown, markdown_text(name.text)) << name.text;
    EXPECT_EQ(name.html, html_text(name.text)) << name.text;
  }
}

// The cells of a Markdown table row, split where GitHub splits them: at each | that does not
// follow a backslash.
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '|' && (i == 0 || row[i - 1] != '\\')) {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  cells.push_back(cell);
  return cells;
}

TEST(MarkupText, NoNameBreaksAMarkdownRow) {
  const SizeImage image{"p.img", 1000, true, 4096};
  const std::string start = markdown_start(image);
  // The heading, a blank line, the titles.
  const std::size_t titles = start.find("\n\n") + 2;
  const std::size_t columns =
      cells_of(start.substr(titles, start.find('\n', titles) - titles)).size();
  for (const Escaped& name : HOSTILE) {
    const std::string row = markdown_node({1, name.text, false, 52, 60, "ok", "", {}}, image);
    ASSERT_EQ(row.size() - 1, row.find('\n')) << row;
    const std::vector<std::string> cells = cells_of(row.substr(0, row.size() - 1));
    EXPECT_EQ(columns, cells.size()) << row;
    EXPECT_EQ(" " + name.markdown + " ", cells[2]);
  }
}

}  // namespace
