// Text put into the two marked-up reports, escaped for where it lands: a Markdown table cell or
// list item, and HTML text or an attribute value. Both take text as the listing shows it (names
// and paths already escaped for a terminal), and escape once more whatever the markup would read
// as markup, so that no name can break the table or the page it stands in.
#pragma once

#include <string>

// text for a Markdown table cell, a heading or a list item, as GitHub and GitLab render them:
// every character that Markdown or their extensions give a meaning inside a line (`\`, backtick,
// `*`, `[`, `]`, `<`, `&`, `|`, `~`, `!`, `#`, `@`, `$`, `_` but between two letters or digits,
// and a `:` that could open an emoji code) is escaped with a backslash, a control byte is shown
// as \xHH as the listing shows it, and a space at either end becomes &#32; so that the cell keeps
// it. A `>` means something only at the start of a line, where this text never stands.
std::string markdown_text(const std::string& text);

// text for HTML, in an element or an attribute value between double quotes: `&`, `<`, `>`, `"`
// and `'` as character references, a control byte as \xHH as the listing shows it.
std::string html_text(const std::string& text);
