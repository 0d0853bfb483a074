// corvane's exit statuses as its end-to-end tests see them: the platform reports them to a shell,
// POSIX keeping the low 8 bits (-1, -3 and -5 read 255, 253 and 251), Windows the whole 32-bit
// status. Apart from corvane's texts, so that a test of the driver itself, which returns them as
// they are, can share the texts.
#pragma once

#ifdef _WIN32
constexpr int EXIT_USAGE = -1;
constexpr int EXIT_BAD_SOURCE_DATE_EPOCH = -3;
constexpr int EXIT_PACKAGE_FAILED = -5;
#else
constexpr int EXIT_USAGE = 255;
constexpr int EXIT_BAD_SOURCE_DATE_EPOCH = 253;
constexpr int EXIT_PACKAGE_FAILED = 251;
#endif
