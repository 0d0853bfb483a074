#include "key_chain.h"

#include <algorithm>

#include "utc_time.h"

namespace {

// Begins a run of keys at key: every seed that draws it first.
std::size_t begin_run(KeyChain* const chain, const std::uint32_t key) {
  const SessionSeeds seeds = find_key_seeds(key);
  chain->count = 0;
  for (std::size_t i = 0; i < seeds.count; ++i) {
    SeedCandidate& candidate = chain->candidates[chain->count++];
    candidate.seed = seeds.seeds[i];
    seed_session_keys(&candidate.generator, seeds.seeds[i]);
    next_session_key(&candidate.generator);
  }
  return chain->count;
}

std::string joined(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  for (const std::uint32_t seed : seeds) {
    if (!text.empty()) text += " or ";
    text += seed_time_text(seed);
  }
  return text;
}

}  // namespace

KeyChain start_key_chain() {
  return KeyChain{};
}

KeyStep follow_key(KeyChain* const chain, const std::size_t index,
                   const NodeDescriptor& descriptor) {
  KeyStep step{};
  if ((descriptor.flags & NODE_FLAG_UPGRADE) == 0) {
    step.draw = KEY_NOT_DRAWN;
    return step;
  }
  const std::uint32_t key = descriptor.session_key;
  step.previous_index = chain->previous_index;
  ++chain->firmware_count;
  chain->previous_index = index;
  if (chain->count == 0) {
    // The first firmware node, or the first after a key that no seed draws, whose break was
    // counted there: a run begins.
    step.draw = begin_run(chain, key) > 0 ? KEY_BEGINS_RUN : KEY_NO_SEED;
    if (step.draw == KEY_NO_SEED) chain->broken = true;
    return step;
  }
  // Each candidate's next key, kept aside in case none is key.
  SeedCandidate ahead[SESSION_SEEDS_CAPACITY];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chain->count; ++i) {
    ahead[i] = chain->candidates[i];
    const std::uint32_t next = next_session_key(&ahead[i].generator);
    step.expected[i] = next;
    if (next == key) chain->candidates[kept++] = ahead[i];
  }
  if (kept > 0) {
    chain->count = kept;
    step.draw = KEY_DRAWN_NEXT;
    return step;
  }
  // A firmware input that failed after its key was drawn left that key out: the run goes on a
  // few keys later. The fewest keys left out that any candidate explains are taken.
  std::size_t expected_count = 0;
  for (std::size_t skipped = 1; skipped <= MAX_SKIPPED_KEYS && kept == 0; ++skipped) {
    for (std::size_t i = 0; i < chain->count; ++i) {
      if (next_session_key(&ahead[i].generator) != key) continue;
      // The key this candidate drew next, in place of key.
      step.expected[expected_count++] = step.expected[i];
      chain->candidates[kept++] = ahead[i];
    }
    step.skipped_keys = skipped;
  }
  if (kept > 0) {
    chain->count = kept;
    chain->skipped_keys += step.skipped_keys;
    step.draw = KEY_DRAWN_LATER;
  } else {
    chain->broken = true;
    step.skipped_keys = 0;
    expected_count = chain->count;
  }
  std::sort(step.expected, step.expected + expected_count);
  step.expected_count = static_cast<std::size_t>(
      std::unique(step.expected, step.expected + expected_count) - step.expected);
  if (step.draw == KEY_DRAWN_LATER) return step;
  // A new run begins here, so that two packages joined are one difference, not one per node.
  step.draw = begin_run(chain, key) > 0 ? KEY_ANOTHER_RUN : KEY_NO_SEED;
  if (step.draw == KEY_NO_SEED) step.expected_count = 0;
  return step;
}

std::vector<std::uint32_t> package_seeds(const KeyChain& chain) {
  std::vector<std::uint32_t> seeds;
  if (chain.broken) return seeds;
  for (std::size_t i = 0; i < chain.count; ++i) seeds.push_back(chain.candidates[i].seed);
  return seeds;
}

std::vector<std::uint32_t> seeds_by_likelihood(const KeyChain& chain, const std::int64_t now) {
  const std::vector<std::uint32_t> seeds = package_seeds(chain);
  std::vector<std::uint32_t> ordered;
  for (auto seed = seeds.rbegin(); seed != seeds.rend(); ++seed) {
    if (*seed <= now) ordered.push_back(*seed);
  }
  for (const std::uint32_t seed : seeds) {
    if (seed > now) ordered.push_back(seed);
  }
  return ordered;
}

std::string made_text(const KeyChain& chain, const std::int64_t now) {
  if (chain.firmware_count == 0) return "";
  if (chain.broken) return "the session keys are not those of one corvane run";
  const std::vector<std::uint32_t> ordered = seeds_by_likelihood(chain, now);
  std::vector<std::uint32_t> past;
  for (const std::uint32_t seed : ordered) {
    if (seed <= now) past.push_back(seed);
  }
  const std::string made =
      past.empty() ? "made in the future: " + joined(ordered) : "made at " + joined(past);
  if (chain.skipped_keys == 0) return made;
  return made +
         (chain.skipped_keys == 1
              ? std::string(", 1 key skipped: a firmware input failed after its key was drawn")
              : ", " + std::to_string(chain.skipped_keys) +
                    " keys skipped: firmware inputs failed after their keys were drawn");
}

std::string seed_time_text(const std::uint32_t seed) {
  return utc_text(seed) + " (SOURCE_DATE_EPOCH=" + std::to_string(seed) + ")";
}
