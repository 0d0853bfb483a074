// corvane-inspect: lists, verifies and extracts one package image, and checks it against the
// inputs it was meant to hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "against.h"
#include "image_file.h"
#include "inspect_status.h"
#include "options.h"
#include "platform.h"

// Inspects the image opened as image, read through its source to its measured size, as
// options ask: lists and verifies every node, extracts them, checks them against inputs (each
// opened by open_input to be compared), and dates the package by its firmware keys as seen at now
// (seconds since 1970). The listing or the JSON document goes to out; each problem, difference
// and failure to errors. Returns the exit status.
int inspect_image(const ImageFile& image, const InspectOptions& options,
                  const InputOpener& open_input, std::int64_t now, std::FILE* out,
                  std::FILE* errors);

// The whole command: reads the arguments after the program's path, as the system gave them,
// opens IMAGE and inspects it on standard output and standard error, now being the moment of the
// check. Returns the exit status.
int run_inspector(const std::vector<NativeString>& arguments, std::int64_t now);
