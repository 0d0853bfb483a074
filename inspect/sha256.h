// SHA-256 (FIPS 180-4), taken a piece at a time, so that a file of any size is hashed in the
// memory of one block. Written here, and checked against the standard's published examples: the
// C library of Linux has no hash of its own, and a cryptography library would be the tools' one
// shared library on Linux and would not link into the static tarball as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
  std::uint32_t state[8];
  std::uint64_t length;    // bytes added so far
  std::uint8_t block[64];  // the bytes of the block not complete yet
  std::size_t block_length;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256 start_sha256();

// Adds the next length bytes.
void add_sha256(Sha256* hash, const std::uint8_t* bytes, std::size_t length);

// The digest of every byte added.
Sha256Digest finish_sha256(Sha256 hash);

// The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string sha256_text(const Sha256Digest& digest);
