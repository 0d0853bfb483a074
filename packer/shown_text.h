// Bytes from outside the program (arguments, names in a package, values of variables) as the
// tools show them in messages of their own: plain ASCII, so that no byte can disturb a terminal or
// a log reader, whatever the bytes were.
#pragma once

#include <cstddef>
#include <string>

// Returns bytes with every byte that could disturb a terminal written as \xHH (control bytes and
// bytes over 0x7E) and the backslash as \\, so the text is plain ASCII and can be read back.
std::string escape_bytes(const char* bytes, std::size_t length);

// Returns text with every byte that could disturb a terminal written as \xHH; a backslash stays
// as it is, being the separator of the tools' home platform.
std::string shown_text(const std::string& text);
