// Time to find the seeds behind a package's session keys: of one key, and of the firmware nodes
// of one package followed as corvane-inspect follows them for its "made at" line and its check of
// a rebuild.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "key_chain.h"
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

// A package with range(0) firmware nodes, all drawn by one run: each node's key followed, then
// the package's seeds.
void BM_follow_keys(benchmark::State& state) {
  SessionKeys generator;
  seed_session_keys(&generator, 1797079051);
  std::vector<NodeDescriptor> nodes(static_cast<std::size_t>(state.range(0)));
  for (NodeDescriptor& node : nodes) {
    make_node_descriptor(&node, "upgrade", 0);
    node.flags = NODE_FLAG_UPGRADE;
    node.session_key = next_session_key(&generator);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(nodes.data());
    KeyChain chain = start_key_chain();
    for (std::size_t i = 0; i < nodes.size(); ++i) follow_key(&chain, i, nodes[i]);
    benchmark::DoNotOptimize(package_seeds(chain));
  }
}

BENCHMARK(BM_find_key_seeds)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_follow_keys)->Arg(1)->Arg(2)->Arg(16)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
