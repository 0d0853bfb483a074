#include "text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "scratch.h"

namespace {

// What write_text leaves in a file, and whether it said every character could be written there.
struct Written {
  std::string bytes;
  bool exact;
};

Written written(const std::string& text) {
  std::FILE* const file = std::tmpfile();
  EXPECT_NE(nullptr, file);
  if (file == nullptr) return {"", false};
  const bool exact = writes_exactly(file, text);
  EXPECT_EQ(PLATFORM_OK, write_text(file, text));
  return {stream_contents(file), exact};
}

// A file is no console: on Windows it takes the code page (1252 under the tests), and a character
// it lacks is escaped, never replaced by one that looks like it. POSIX writes the bytes as given.
TEST(TextOutput, WritesAFileInItsCodePageEscapingWhatItLacks) {
  struct Case {
    std::string text;
    std::string bytes;  // on Windows; POSIX writes text itself
    bool exact;         // on Windows; POSIX is always exact
  };
  const Case cases[] = {
      {"cannot open out.img\n", "cannot open out.img\n", true},
      {"caf\xc3\xa9\n", "caf\xe9\n", true},
      {"\xc5\x8dut.img", "\\u014dut.img", false},
      {"\xf0\x9f\x93\xa6 \xe2\x82\xac", "\\U0001f4e6 \x80", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    const Written result = written(c.text);
    EXPECT_EQ(WINDOWS ? c.bytes : c.text, result.bytes) << c.text;
    EXPECT_EQ(WINDOWS ? c.exact : true, result.exact) << c.text;
  }
}

}  // namespace
