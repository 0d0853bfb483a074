// corvane-inspect's name, the one way its messages go out, and the small texts that its
// reports and messages share: counts, hexadecimal values and the names of nodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_reader.h"
#include "node_walk.h"

// The name every message of corvane-inspect begins with.
constexpr char PROGRAM[] = "corvane-inspect";

// Writes "corvane-inspect: TEXT" and a line end to errors, as the platform writes messages.
void print_message(std::FILE* errors, const std::string& text);

// count and thing, a plural when count is not 1: "1 node", "2 nodes".
std::string counted(std::uint64_t count, const char* thing);

// value as "0x%08x".
std::string hex32(std::uint64_t value);

// Whether a node's payload sums to its checksum, as the reports say it: "ok", "BAD", or "-" when
// it was not checked.
const char* checksum_word(ChecksumResult result);

// Erased bytes as the reports name them: "9721 bytes of 0xff at offset 6663".
std::string padding_text(const Padding& padding);

// The bytes of a node's name: its field up to the NUL, or all of it when it holds none.
std::string name_bytes(const char (&field)[NODE_NAME_SIZE]);

// A node's name, or a name given for one, as messages quote it: "NAME", its bytes escaped to be
// read back (Shown::READ_BACK), as the listing shows them.
std::string quoted_name(const std::string& name);
