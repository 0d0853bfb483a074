// The seeds behind a session key: which values of seed_session_keys make a run draw it first. A
// run is seeded with the second it starts (or SOURCE_DATE_EPOCH), so the seeds of a package's keys
// are the candidate times of its making.
#pragma once

#include <cstddef>
#include <cstdint>

// The most seeds that one key can have: every match comes with a twin that differs only in bit 31,
// and at most 7 values of the low 16 bits match (session_seeds.cc says why). A count over all 2^32
// seeds finds 2, 4 or 6 seeds for every key whose bits 15 and 31 are 0.
constexpr std::size_t SESSION_SEEDS_CAPACITY = 14;

// Seeds found for one key: never more than SESSION_SEEDS_CAPACITY, so a fixed array holds them
// without an allocation that could fail.
struct SessionSeeds {
  std::size_t count;
  std::uint32_t seeds[SESSION_SEEDS_CAPACITY];  // ascending, seeds[0] to seeds[count - 1]
};

// Returns every seed whose first next_session_key after seed_session_keys gives key. A key with
// bit 15 or bit 31 set has none: a draw has 15 bits.
SessionSeeds find_key_seeds(std::uint32_t key);
