/*
 * Wraps bytes in an ImageSource whose size is fixed when it is made; has_changed always returns
 * false and close does nothing.
 */
#include "image_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

ImageSource memory_image_source(std::string bytes) {
  // read_at captures this shared pointer, so every copy of the source reads the same bytes, kept
  // alive while any copy exists.
  const auto held = std::make_shared<const std::string>(std::move(bytes));
  ImageSource source;
  source.size = held->size();
  source.read_at = [held](std::uint8_t* const into, const std::size_t length,
                          const std::uint64_t offset, std::string*) -> std::int64_t {
    if (offset >= held->size()) return 0;
    const std::size_t count =
        std::min<std::size_t>(length, held->size() - static_cast<std::size_t>(offset));
    std::memcpy(into, held->data() + offset, count);
    return static_cast<std::int64_t>(count);
  };
  source.has_changed = [] { return false; };
  source.close = [] {};
  return source;
}
