// Glob matching over long texts: the matcher's work grows with pattern length times text length,
// never with the number of ways the stars could split the text.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/glob.hpp"

namespace {

void BM_GlobManyStarsNoMatch(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    bool m = lumeto::glob::matches("*a*a*a*a*a*b", text);
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GlobManyStarsNoMatch)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

void BM_GlobPrefixLongText(benchmark::State& state) {
  const std::string text = "https://" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    bool m = lumeto::glob::matches("https://*", text);
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GlobPrefixLongText)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

}  // namespace
