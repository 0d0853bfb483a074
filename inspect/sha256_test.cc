/*
 * Checks the incremental SHA-256 against published digests, feeding each message in pieces of
 * several sizes so that the block handling of add_sha256 is exercised at and across block
 * boundaries.
 */
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string sha256_of(const std::string& text, const std::size_t piece) {
  Sha256 hash = start_sha256();
  // substr shortens the last piece to whatever remains; an empty message skips the loop, so its
  // hash covers no added bytes at all.
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    add_sha256(&hash, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  }
  return sha256_text(finish_sha256(hash));
}

// The examples of FIPS 180-4 (the NIST "Example Algorithm" pages for SHA-256) and the empty
// message, hashed whole and in pieces that cross the 64-byte blocks anywhere.
TEST(Sha256, GivesThePublishedDigests) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& vector : vectors) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{64},
                                    std::size_t{65}, std::size_t{1} << 20}) {
      EXPECT_EQ(vector.digest, sha256_of(vector.message, piece))
          << vector.message.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

}  // namespace
