// Time to find the seeds behind a package's session keys, per key and per run of keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "session_keys.h"
#include "session_seeds.h"

namespace {

// The shipped example's key, with four seeds; its work is the same for every key with a seed.
void BM_find_key_seeds(benchmark::State& state) {
  std::uint32_t key = 0x43F21207;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(find_key_seeds(key));
  }
}

// The keys of a package with range(0) firmware nodes, all drawn by one run.
void BM_find_key_sequence_seeds(benchmark::State& state) {
  SessionKeys generator;
  seed_session_keys(&generator, 1797079051);
  std::vector<std::uint32_t> keys(static_cast<std::size_t>(state.range(0)));
  for (std::uint32_t& key : keys) key = next_session_key(&generator);
  for (auto _ : state) {
    benchmark::DoNotOptimize(keys.data());
    benchmark::DoNotOptimize(find_key_sequence_seeds(keys.data(), keys.size()));
  }
}

BENCHMARK(BM_find_key_seeds)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_find_key_sequence_seeds)->Arg(1)->Arg(2)->Arg(16)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
