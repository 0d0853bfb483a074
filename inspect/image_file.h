// Opening IMAGE: a regular file named on the command line, or standard input with "-". The
// inspector measures the image before it reads it (a node's size is checked against the bytes
// left, and the JSON document names the size first), so standard input that is a pipe or a
// device is first copied to an anonymous temporary file, a piece at a time, and the copy is
// inspected; standard input that is a regular file is read where it stands.
#pragma once

#include <string>

#include "platform.h"

// IMAGE as messages name it: "standard input" for "-", else the path as corvane prints it.
std::string image_name(const NativeString& image);

// Opens image, "-" being standard input, for inspection: measured, read from its start. Only a
// regular file is opened by name, so that a FIFO or a device cannot block or feed the reader for
// ever. Returns INSPECT_OK, or INSPECT_FAILED with why in error (no program name, no line end).
int open_image(const NativeString& image, InputFile* file, std::string* error);
