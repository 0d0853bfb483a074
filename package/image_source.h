// Where the bytes of a package image come from, behind one small record of functions, so that
// every reader of an image reads it one way: a file named on the command line, standard input,
// or bytes in memory. A test hands a reader a source that changes, fails or ends early at the
// moment it chooses, so that what a race would show is an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct ImageSource {
  // The image's bytes, as measured when it was opened.
  std::uint64_t size;
  // Reads up to length bytes at offset, counted from the image's first byte, into bytes. Returns
  // the count, fewer than length only where the source ends, or -1 when reading fails, with
  // reason set to the system's words.
  std::function<std::int64_t(std::uint8_t* bytes, std::size_t length, std::uint64_t offset,
                             std::string* reason)>
      read_at;
  // True when what the source reads is no longer what was measured when it was opened (its
  // size, modification or change time differs, or can no longer be read): bytes read from it
  // may be half old and half new.
  std::function<bool()> has_changed;
  // Releases what the source holds open.
  std::function<void()> close;
};

// A source of bytes held in memory, which never changes.
ImageSource memory_image_source(std::string bytes);
