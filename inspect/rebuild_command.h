// The command that makes a package again byte for byte: corvane with the same arguments, from the
// same directory, and with the seed of its session keys as SOURCE_DATE_EPOCH when it holds
// firmware. Written for a POSIX shell, each argument shown as messages show paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

// text as one word of a POSIX shell: as it is when it holds only characters no shell treats
// specially, otherwise between single quotes, each single quote in it written as '\''.
std::string shell_word(const std::string& text);

// "SOURCE_DATE_EPOCH=S corvane ARGUMENTS" with seeded, or "corvane ARGUMENTS" without (a
// package without firmware is the same whatever seeds its keys). Sets exact to whether every
// argument is shown as it is: on Windows the code page may show a character by a substitute.
std::string rebuild_command(const std::vector<NativeString>& arguments, bool seeded,
                            std::uint32_t seed, bool* exact);
