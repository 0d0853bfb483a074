// What the runners of both platforms share.
#include "tool_runner.h"

// A directory that cannot be listed, or an entry whose size cannot be read, does not count as
// grown; rfind at 0 tests the prefix.
bool has_grown(const std::filesystem::path& directory, const std::string& prefix,
               const std::uint64_t size) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.file_size(error) >= size &&
        !error) {
      return true;
    }
  }
  return false;
}
