// The packer's command line: the banner, the usage, the help and version words, the seed of the
// session keys, and the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform.h"

// Exit statuses of corvane. Single inputs that fail never change them.
constexpr int EXIT_OK = 0;                      // the package was written, or help was asked for
constexpr int EXIT_USAGE = -1;                  // no input given: the usage was printed
constexpr int EXIT_BAD_SOURCE_DATE_EPOCH = -3;  // SOURCE_DATE_EPOCH is not whole seconds
constexpr int EXIT_PACKAGE_FAILED = -5;         // package.img cannot be created or written

// Returns the calendar time in whole seconds since 1970-01-01 00:00:00 UTC, cut to 32 bits.
using SeedClock = std::uint32_t (*)();

// Returns the value of the variable SOURCE_DATE_EPOCH, or nullptr when it is unset.
using SourceDateEpoch = const char* (*)();

// Prints the banner on console; then the usage and a few notes on the package, the version, the
// variable, node names and the check of a package when the first help or version word among inputs
// is a help word, or nothing more for a version word; otherwise packs every input, as the command
// line names them, into package.img in the current directory. The session keys are seeded from
// SOURCE_DATE_EPOCH when it is set and not empty, and from clock otherwise; the variable is read
// only when a package is to be made. Every step of the run is reported on console, which is
// flushed before the return. Returns the exit status.
int run(std::FILE* console, const std::vector<NativeString>& inputs, SeedClock clock,
        SourceDateEpoch source_date_epoch);
