// Bytes from outside the program (arguments, names in a package, values of variables) as the
// tools show them in messages of their own, escaped for where the message goes, so that no byte
// can disturb a terminal or a log reader, whatever the bytes were. One function per destination.
#pragma once

#include <cstddef>
#include <string>

// Returns bytes with every byte that could disturb a terminal written as \xHH (control bytes and
// bytes over 0x7E) and the backslash as \\, so the text is plain ASCII and can be read back.
std::string escape_bytes(const char* bytes, std::size_t length);

// Returns text with every byte that could disturb a terminal written as \xHH; a backslash stays
// as it is, being the separator of the tools' home platform.
std::string shown_text(const std::string& text);

// Returns a path or name as corvane's console texts show it: each control byte written as \xHH
// (below 0x20, 0x7F, and U+0080 to U+009F where names are UTF-8, see narrow_names_are_utf8),
// every other byte as it is, backslashes and the letters of every script included. A name
// without control bytes shows exactly as it is.
std::string shown_name(const std::string& name);
