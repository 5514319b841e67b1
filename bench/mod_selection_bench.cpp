#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "mods/mod_catalog.h"

// Selection edits over crafted manifests. Targets: switching on the top of 40
// diamond layers, and switching off the root of a 10,000-feature chain whose
// constraints are listed deepest first, each under 50 ms.

namespace {

using namespace PSXBrenmarkV4;

ModConstraint requirement(const std::string& owner, const std::string& required) {
  ModConstraint c;
  c.feature = owner;
  c.kind = ModConstraintKind::requires_feature;
  c.requires_feature = required;
  return c;
}

std::string chain_id(int i) { return fmt::format("f{}", i); }

ModFeature named(const std::string& id) {
  ModFeature f;
  f.id = id;
  f.name = id;
  return f;
}

ModPackageManager catalog_with(ModPackage package) {
  ModPackageManager mods("/nonexistent/mods");
  package.version = "1.0.0";
  const std::string id = package.id;
  mods.packages[id]["1.0.0"] = std::move(package);
  return mods;
}

// Layer k: two features, each requiring both features of layer k + 1.
void BM_SetFeatureEnabledDiamond40(benchmark::State& state) {
  ModPackage p;
  p.id = "diamond";
  for (int k = 0; k <= 40; ++k) {
    for (const char* side : {"l", "r"}) p.features.push_back(named(side + std::to_string(k)));
  }
  for (int k = 0; k < 40; ++k) {
    for (const char* side : {"l", "r"}) {
      for (const char* next : {"l", "r"}) {
        p.constraints.push_back(requirement(side + std::to_string(k), next + std::to_string(k + 1)));
      }
    }
  }
  ModPackageManager mods = catalog_with(std::move(p));
  for (auto _ : state) {
    mods.selections.clear();
    if (!mods.set_feature_enabled("diamond", "l0", true, nullptr)) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_SetFeatureEnabledDiamond40)->Unit(benchmark::kMillisecond);

// f0 requires f1, ... f9998 requires f9999; the constraints listed from the
// deepest, so each pass of a naive cascade switches off one feature.
void BM_SetFeatureEnabledChainOff(benchmark::State& state) {
  constexpr int kLength = 10000;
  ModPackage p;
  p.id = "chain";
  for (int i = 0; i < kLength; ++i) p.features.push_back(named(chain_id(i)));
  for (int i = kLength - 2; i >= 0; --i) {
    p.constraints.push_back(requirement(chain_id(i), chain_id(i + 1)));
  }
  ModPackageManager mods = catalog_with(std::move(p));
  if (!mods.set_feature_enabled("chain", "f0", true, nullptr)) state.SkipWithError("refused");
  const ModSelection all_on = mods.selections.at("chain");
  const std::string root = chain_id(kLength - 1);
  for (auto _ : state) {
    state.PauseTiming();
    mods.selections["chain"] = all_on;
    state.ResumeTiming();
    if (!mods.set_feature_enabled("chain", root, false, nullptr)) {
      state.SkipWithError("refused");
    }
  }
  if (mods.feature_enabled("chain", "f0")) state.SkipWithError("the cascade stopped short");
}
BENCHMARK(BM_SetFeatureEnabledChainOff)->Unit(benchmark::kMillisecond);

}  // namespace
