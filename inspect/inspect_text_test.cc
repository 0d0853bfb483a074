#include "inspect_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(NameBytes, StopAtTheNulOrTheEndOfTheField) {
  NodeDescriptor descriptor{};
  std::memcpy(descriptor.name,
              "a\x01"
              "b\0junk",
              9);
  EXPECT_EQ(
      "a\x01"
      "b",
      name_bytes(descriptor.name));
  std::memset(descriptor.name, 'n', NODE_NAME_SIZE);
  EXPECT_EQ(std::string(16, 'n'), name_bytes(descriptor.name));
}

// A name is quoted as the listing shows it, so that it can be read back to its bytes.
TEST(QuotedName, EscapesTheNameToBeReadBack) {
  EXPECT_EQ("\"a.txt\"", quoted_name("a.txt"));
  EXPECT_EQ("\"d\\\\a\\x01\\xff\"", quoted_name("d\\a\x01\xff"));
  EXPECT_EQ("\"\"", quoted_name(""));
}

}  // namespace
