/*
 * Opens an image for reading, from a named path or from standard input, and wraps the opened
 * InputFile in an ImageSource whose read, change-check and close callbacks each capture their own
 * copy of that file. open_image sends standard input to open_standard_input_image, which refuses a
 * terminal and reads a measured input where it stands. An input with no size is first copied into
 * a scratch file by copy_to_scratch_file. Every failure leaves its text in error and returns
 * INSPECT_FAILED.
 */
#include "image_file.h"

#include <vector>

#include "inspect_status.h"
#include "options.h"
#include "replace_file.h"
#include "report.h"

namespace {

// Bytes copied from a pipe at a time.
constexpr std::size_t COPY_SIZE = std::size_t{1} << 16;

// Copies input to its end into a new scratch file, which becomes file. Returns
// INSPECT_OK, or INSPECT_FAILED with error set.
int copy_to_scratch_file(const InputFile& input, InputFile* const file, std::string* const error) {
  InputFile copy;
  if (create_scratch_file(&copy) != PLATFORM_OK) {
    *error = "cannot make a temporary file for standard input: " + shown_text(system_reason());
    return INSPECT_FAILED;
  }
  // One 64 KiB buffer is reused for every read, so memory stays the same whatever the input's
  // length.
  std::vector<std::uint8_t> buffer(COPY_SIZE);
  std::int64_t copied = 0;
  for (;;) {
    const std::int64_t got = read_input(input, buffer.data(), buffer.size());
    if (got < 0) {
      *error = "cannot read standard input: " + shown_text(system_reason());
      // The scratch file is closed on each failure, so nothing of it is left open for the caller.
      close_input(copy);
      return INSPECT_FAILED;
    }
    if (got > 0 &&
        write_to_file(copy.handle, buffer.data(), static_cast<std::size_t>(got)) != PLATFORM_OK) {
      *error = "cannot copy standard input to a temporary file: " + shown_text(system_reason());
      close_input(copy);
      return INSPECT_FAILED;
    }
    copied += got;
    // A pipe hands out what it holds; only nothing at all is its end.
    if (got == 0) break;
  }
  // The size is the count of bytes copied, since a pipe had none to measure: reads of 65536, then
  // 100, then 0 bytes give 65636.
  copy.size = copied;
  *file = copy;
  return INSPECT_OK;
}

int open_standard_input_image(ImageFile* const opened, std::string* const error) {
  if (standard_input_is_terminal()) {
    *error = "cannot read standard input: it is a terminal, not a package image";
    return INSPECT_FAILED;
  }
  InputFile input;
  if (open_standard_input(&input) != PLATFORM_OK) {
    *error = "cannot read standard input: " + shown_text(system_reason());
    return INSPECT_FAILED;
  }
  // A size of 0 or more means standard input was measured and can be read in place; a negative
  // size takes the copy path.
  if (input.size >= 0) {
    *opened = {file_image_source(input), input.identity};
    return INSPECT_OK;
  }
  InputFile copy;
  const int status = copy_to_scratch_file(input, &copy, error);
  // Standard input is closed whether or not the copy succeeded; on success only the copy stays
  // open.
  close_input(input);
  if (status != INSPECT_OK) return status;
  *opened = {file_image_source(copy), copy.identity};
  // Only this process can reach the copy, and it wrote every byte of it before reading.
  opened->source.has_changed = [] { return false; };
  return INSPECT_OK;
}

}  // namespace

std::string image_name(const NativeString& image) {
  return is_standard_input(image) ? "standard input" : shown_path(image);
}

ImageSource file_image_source(const InputFile& file) {
  ImageSource source;
  source.size = static_cast<std::uint64_t>(file.size);
  source.read_at = [file](std::uint8_t* const bytes, const std::size_t length,
                          const std::uint64_t offset, std::string* const reason) {
    const std::int64_t got =
        read_input_at(file, bytes, length, file.origin + static_cast<std::int64_t>(offset));
    // reason is set only when the read fails; a count of 0 or more passes through unchanged.
    if (got < 0) *reason = system_reason();
    return got;
  };
  source.has_changed = [file] { return input_has_changed(file); };
  source.close = [file] { close_input(file); };
  return source;
}

int open_image(const NativeString& image, ImageFile* const opened, std::string* const error) {
  if (is_standard_input(image)) return open_standard_input_image(opened, error);
  InputFile file;
  const int status = open_input(image, &file);
  if (status == PLATFORM_OK) {
    *opened = {file_image_source(file), file.identity};
    return INSPECT_OK;
  }
  const int opened_status = status;
  *error =
      "cannot open " + image_name(image) + ": " +
      (opened_status == PLATFORM_NOT_A_FILE ? "not a regular file" : shown_text(system_reason()));
  return INSPECT_FAILED;
}
