// Opening IMAGE: a regular file named on the command line, or standard input with "-", as a
// source that every reader of the image reads through. The inspector measures the image before
// it reads it (a node's size is checked against the bytes left, and the JSON document names the
// size first), so standard input that is a pipe or a device is first copied to an anonymous
// temporary file, a piece at a time, and the copy is inspected; standard input that is a regular
// file is read where it stands. A file is watched for changes while it is read, as corvane
// watches its inputs; the copy of a pipe, which no one else can reach, never changes.
#pragma once

#include <string>

#include "image_source.h"
#include "platform.h"

// An image opened for reading.
struct ImageFile {
  ImageSource source;
  FileIdentity identity;  // of the file read, which no extracted file may replace
};

// IMAGE as messages name it: "standard input" for "-", else the path as corvane prints it.
std::string image_name(const NativeString& image);

// A source that reads file, which it takes over, from its origin on, and that has changed when
// the file has. Closing the source closes the file.
ImageSource file_image_source(const InputFile& file);

// Opens image, "-" being standard input, for inspection: measured, read from its start. Only a
// regular file is opened by name, so that a FIFO or a device cannot block or feed the reader for
// ever. Returns INSPECT_OK, or INSPECT_FAILED with why in error (no program name, no line end).
int open_image(const NativeString& image, ImageFile* opened, std::string* error);
