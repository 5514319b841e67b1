/*
 * Times ModPackageManager::resolve on a catalog built in memory, with only the overlay payloads on
 * disk. build_catalog fills the package map directly, so no manifest is parsed, and records each
 * payload's digest as it writes the file. The timed loop then resolves the same catalog over and
 * over, stopping if a plan fails or lacks an overlay.
 */
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"

// One resolution of 50 packages with 1,000 writes, a fifth of them
// overlapping other packages' writes with equal bytes, and 100 disc overlays
// of 4 KiB read and verified from their files. Target: under 20 ms (the
// launcher re-plans on every click).

namespace {

using namespace PSXBrenmarkV4;

constexpr int kPackages = 50;
constexpr int kPatchesPerPackage = 20;
constexpr int kOverlaysPerPackage = 2;
constexpr size_t kOverlayBytes = 4096;

// Every package writes the same value at one address, so overlaps agree.
uint8_t value_at(uint64_t address) { return static_cast<uint8_t>(address * 31 + 7); }

// Builds an 8-byte write over zeros. Both the expected and the new bytes depend on nothing but the
// address, so patches that overlap agree on both.
ModPatch patch_at(uint64_t address) {
  ModPatch p;
  p.feature = "f";
  p.address = address;
  p.expected.assign(8, 0);
  for (uint64_t i = 0; i < 8; ++i) p.replace.push_back(value_at(address + i));
  return p;
}

class Payloads {
 public:
  Payloads() {
    char templ[] = "/tmp/psx_mod_resolve_bench.XXXXXX";
    if (mkdtemp(templ)) root_ = templ;
  }
  ~Payloads() {
    std::error_code ec;
    // root_ stays empty when no folder was made, and then nothing is removed.
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

ModPackageManager build_catalog(const std::filesystem::path& root) {
  ModPackageManager mods(root);
  for (int k = 0; k < kPackages; ++k) {
    ModPackage p;
    p.id = fmt::format("pkg{:02}", k);
    p.version = "1.0.0";
    p.name = p.id;
    p.targets = {{"*", "", ""}};
    ModFeature f;
    f.id = "f";
    f.name = "F";
    f.default_enabled = true;
    p.features = {f};
    for (int j = 0; j < kPatchesPerPackage; ++j) {
      const bool shared = j % 5 == 0;  // overlaps the same range of every other package, shifted by 4
      // Shared: j = 5 gives 0x80100140 for even k and 0x80100144 for odd k, so the two ranges have
      // four bytes in common. Otherwise each patch has its own 8 bytes: k = 1, j = 1 gives slot
      // 21, at 0x800100A8.
      const uint64_t address = shared ? 0x80100000 + static_cast<uint64_t>(j) * 64 + static_cast<uint64_t>(k % 2) * 4
                                      : 0x80010000 + static_cast<uint64_t>(k * kPatchesPerPackage + j) * 8;
      p.patches.push_back(patch_at(address));
    }
    for (int i = 0; i < kOverlaysPerPackage; ++i) {
      // Numbers overlays across the whole catalog, so files and disc ranges stay distinct: k = 3,
      // i = 1 gives n = 7, at offset 28672.
      const int n = k * kOverlaysPerPackage + i;
      std::string payload(kOverlayBytes, '\0');
      for (size_t b = 0; b < payload.size(); ++b) payload[b] = static_cast<char>(b * 13 + n);
      const std::filesystem::path file = root / fmt::format("overlay{}.bin", n);
      std::ofstream(file, std::ios::binary) << payload;
      ModOverlay o;
      o.feature = "f";
      o.target = ModPatchTarget::disc_user;
      o.offset = static_cast<uint64_t>(n) * kOverlayBytes;
      o.file = file;
      o.size = kOverlayBytes;
      o.sha256 = fingerprint_text(payload);
      p.overlays.push_back(o);
    }
    mods.packages[p.id]["1.0.0"] = p;
  }
  return mods;
}

void BM_Resolve50Packages(benchmark::State& state) {
  // Declared before the catalog because the overlay files must exist for as long as plans are
  // resolved; its destructor deletes them.
  const Payloads payloads;
  const ModPackageManager mods = build_catalog(payloads.root());
  const std::string disc(64, 'd');
  for (auto _ : state) {
    ModResolution plan = mods.resolve("SLUS-00001", std::string(64, 'e'), disc);
    if (!plan.ok || plan.overlays.size() != kPackages * kOverlaysPerPackage) {
      state.SkipWithError(plan.errors.empty() ? "unexpected plan" : plan.errors.front().c_str());
      break;
    }
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_Resolve50Packages)->Unit(benchmark::kMillisecond);

}  // namespace
