// Parse cost of the addresses the navigation filter sees most.
#include <benchmark/benchmark.h>

#include <string>

#include "app/in_app.hpp"
#include "platform/url.hpp"

namespace {

void BM_ParseStartUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto u = lumeto::url::parse("https://lumeto.es/dashboard/");
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseStartUrl);

void BM_ParseLongQuery(benchmark::State& state) {
  std::string address = "https://app.lumeto.es/facturas/listado/2024/?";
  for (int i = 0; i < 40; ++i) {
    address += "filtro" + std::to_string(i) + "=valor%20" + std::to_string(i * 7) + "&";
  }
  address += "orden=fecha&dir=desc&q=cliente+%C3%B1and%C3%BA#resultados";
  for (auto _ : state) {
    auto u = lumeto::url::parse(address);
    benchmark::DoNotOptimize(u);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * address.size()));
}
BENCHMARK(BM_ParseLongQuery);

void BM_ParseIdnHost(benchmark::State& state) {
  for (auto _ : state) {
    auto u = lumeto::url::parse("https://lum\xd0\xb5to.es/dashboard/");
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseIdnHost);

void BM_StaysInApp(benchmark::State& state) {
  auto u = lumeto::url::parse("https://checkout.stripe.com/pay/cs_test").value();
  for (auto _ : state) benchmark::DoNotOptimize(lumeto::app::stays_in_app(u));
}
BENCHMARK(BM_StaysInApp);

}  // namespace
