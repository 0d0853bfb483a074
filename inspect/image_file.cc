#include "image_file.h"

#include <vector>

#include "inspect_status.h"
#include "options.h"
#include "report.h"

namespace {

// Bytes copied from a pipe at a time.
constexpr std::size_t COPY_SIZE = std::size_t{1} << 16;

// Copies input to its end into a new scratch file, which becomes file, rewound. Returns
// INSPECT_OK, or INSPECT_FAILED with error set.
int copy_to_scratch_file(const InputFile& input, InputFile* const file, std::string* const error) {
  InputFile copy;
  if (create_scratch_file(&copy) != PLATFORM_OK) {
    *error = "cannot make a temporary file for standard input: " + shown_text(system_reason());
    return INSPECT_FAILED;
  }
  std::vector<std::uint8_t> buffer(COPY_SIZE);
  std::int64_t copied = 0;
  for (;;) {
    const std::int64_t got = read_input(input, buffer.data(), buffer.size());
    if (got < 0) {
      *error = "cannot read standard input: " + shown_text(system_reason());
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
  if (rewind_file(copy.handle) != PLATFORM_OK) {
    *error = "cannot read back the copy of standard input: " + shown_text(system_reason());
    close_input(copy);
    return INSPECT_FAILED;
  }
  copy.size = copied;
  *file = copy;
  return INSPECT_OK;
}

int open_standard_input_image(InputFile* const file, std::string* const error) {
  if (standard_input_is_terminal()) {
    *error = "cannot read standard input: it is a terminal, not a package image";
    return INSPECT_FAILED;
  }
  InputFile input;
  if (open_standard_input(&input) != PLATFORM_OK) {
    *error = "cannot read standard input: " + shown_text(system_reason());
    return INSPECT_FAILED;
  }
  if (input.size >= 0) {
    *file = input;
    return INSPECT_OK;
  }
  const int status = copy_to_scratch_file(input, file, error);
  close_input(input);
  return status;
}

}  // namespace

std::string image_name(const NativeString& image) {
  return is_standard_input(image) ? "standard input" : shown_path(image);
}

int open_image(const NativeString& image, InputFile* const file, std::string* const error) {
  if (is_standard_input(image)) return open_standard_input_image(file, error);
  const int opened = open_input(image, file);
  if (opened == PLATFORM_OK) return INSPECT_OK;
  *error = "cannot open " + image_name(image) + ": " +
           (opened == PLATFORM_NOT_A_FILE ? "not a regular file" : shown_text(system_reason()));
  return INSPECT_FAILED;
}
