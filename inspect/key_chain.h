// The session keys of a package's firmware nodes, followed node by node as the image streams,
// in constant memory: which seeds of seed_session_keys could have drawn them in node order. A
// run seeds its generator with the second it starts (or SOURCE_DATE_EPOCH) and draws one key per
// firmware image, so those seeds are the times at which the package can have been made. That is
// a property of the generator, not a signature: anyone can make a package whose keys are the
// draws of any second chosen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "node_descriptor.h"
#include "session_keys.h"
#include "session_seeds.h"

// The most keys that may be left out between two firmware nodes of one run. corvane draws a
// firmware input's key before reading it, so each firmware input that fails afterwards (no memory
// for its node, a read that fails, an input that changes while read) leaves out one key, and a
// run has few firmware inputs: the bootloader installs one. Yet a key of another run is taken for
// one drawn within that many keys at most once in 2^30 / (3 x 64), some 5.6 million times: keys
// have 30 bits, and a key's 2, 4 or 6 seeds draw at most 3 sequences of keys (twins draw the
// same), fewer once a second key is followed.
constexpr std::size_t MAX_SKIPPED_KEYS = 64;

// What a node's key is to the keys of the firmware nodes before it.
enum KeyDraw {
  KEY_NOT_DRAWN,    // not a firmware node: corvane draws no key for it
  KEY_BEGINS_RUN,   // the first firmware node, or the first after a key that no seed draws
  KEY_DRAWN_NEXT,   // the next key of a seed that drew the keys before it, since the run began
  KEY_DRAWN_LATER,  // a key such a seed draws after the next, at most MAX_SKIPPED_KEYS later:
                    // firmware inputs failed after their keys were drawn
  KEY_ANOTHER_RUN,  // no such seed draws it next or soon after: another run's keys begin here
  KEY_NO_SEED,      // no seed draws it: bit 15 or bit 31 is set, and draws have 15 bits
};

// A seed that drew every key of the current run of keys.
struct SeedCandidate {
  std::uint32_t seed;
  SessionKeys generator;  // advanced past the last key of the run
};

struct KeyChain {
  std::size_t firmware_count;  // firmware nodes followed
  bool broken;                 // a key was KEY_ANOTHER_RUN or KEY_NO_SEED: no one run drew all
  std::size_t skipped_keys;    // keys left out between the firmware nodes (KEY_DRAWN_LATER)
  std::size_t previous_index;  // the last firmware node followed, when firmware_count > 0
  std::size_t count;           // candidates of the current run of keys, ascending
  SeedCandidate candidates[SESSION_SEEDS_CAPACITY];
};

// What follow_key found out about one node.
struct KeyStep {
  KeyDraw draw;
  std::size_t previous_index;  // the firmware node before it, with KEY_ANOTHER_RUN and
                               // KEY_DRAWN_LATER
  std::size_t skipped_keys;    // with KEY_DRAWN_LATER: the keys left out before it, at least 1
  std::size_t expected_count;  // with KEY_ANOTHER_RUN and KEY_DRAWN_LATER: the keys the run
                               // before draws next,
  std::uint32_t expected[SESSION_SEEDS_CAPACITY];  // distinct and ascending
};

KeyChain start_key_chain();

// Follows the node at index whose descriptor was just read: a node flagged upgrade is a firmware
// node, and its key goes on the run of keys before it, the next key or one drawn a few keys
// later, or begins another one.
KeyStep follow_key(KeyChain* chain, std::size_t index, const NodeDescriptor& descriptor);

// The seeds that drew every firmware node's key in node order, ascending: none when there is no
// firmware node or no one run drew them all. A seed and the seed 2^31 later draw the same keys
// for ever, so there are always at least two.
std::vector<std::uint32_t> package_seeds(const KeyChain& chain);

// The package's seeds as times, the likeliest first: those not later than now, the most recent
// first, then those later than now, the soonest first.
std::vector<std::uint32_t> seeds_by_likelihood(const KeyChain& chain, std::int64_t now);

// What the listing says of when the package was made, or "" without a firmware node:
//   "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)", every seed not later than
//   now, most recent first, joined by " or ";
//   "made in the future: T (SOURCE_DATE_EPOCH=S) or ...", the soonest first, when every seed is
//   later than now (a clock set ahead, or a SOURCE_DATE_EPOCH still to come);
//   either followed by ", 1 key skipped: a firmware input failed after its key was drawn" (or
//   "N keys skipped: firmware inputs failed after their keys were drawn") when keys were left
//   out between the firmware nodes;
//   "the session keys are not those of one corvane run" when no seed drew them all.
std::string made_text(const KeyChain& chain, std::int64_t now);

// "T UTC (SOURCE_DATE_EPOCH=S)" for one seed.
std::string seed_time_text(std::uint32_t seed);
