/*
 * Times loading the same generated TOML two ways: a plain parse, and read_manifest filling a
 * ModPackage. String builders produce the manifests and Fixtures writes them to a temporary
 * folder. The first benchmark to call fixtures() pays for both files before its timed loop, later
 * ones reuse them, and the folder is removed at exit. The name captured at registration must match
 * a subfolder that Fixtures wrote.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/toml_read.h"
#include "mods/mod_catalog.h"

// The manifest reader beside a bare parse of the same file. Target: the
// reader's own time (Read minus Parse) at most a quarter of the parse, on a
// manifest of 1,000 patches and on one of 20,000 features, 20,000 options
// and a patch of 20,000 sparse fields: nothing in the checks is quadratic.

namespace {

namespace fs = std::filesystem;
using PSXBrenmarkV4::ModPackage;
using PSXBrenmarkV4::ModPackageManager;

std::string head() {
  return "format_version = 6\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"Bench\"\n"
         "[[target]]\ngame_id = \"SLUS-00001\"\n";
}

std::string many_patches() {
  std::string text = head() +
                     "[[feature]]\nid = \"f\"\nname = \"F\"\n"
                     "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
                     "default = 0\n";
  for (int i = 0; i < 1000; ++i) {
    // Each patch expects four bytes and addresses step by 8, so ranges never meet: i = 0 ends
    // before 0x80010004 and i = 1 starts at 0x80010008.
    text += "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::to_string(0x80010000 + 8 * i) +
            "\nexpected = \"0000 0000\"\n";
    // Odd patches carry fixed bytes under a condition; even ones encode the option as two bytes at
    // offset 2, which just fit the four expected.
    text += i % 2 ? "replace = \"0102_0304\"\nwhen = { n = \"3\" }\n"
                  : "replace_from = { option = \"n\", encoding = \"u16le\", offset = 2 }\n";
  }
  return text;
}

std::string wide_package() {
  constexpr int kCount = 20000;
  std::string text = head();
  for (int i = 0; i < kCount; ++i) text += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"F\"\n";
  for (int i = 0; i < kCount; ++i) {
    // All the options share the id n and differ only by feature, so the patch below, owned by f0,
    // pairs with the first one.
    text += "[[option]]\nfeature = \"f" + std::to_string(i) +
            "\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n";
  }
  // Two hex digits make a byte: 40,000 zeros are 20,000 expected bytes, one for each u8 field at
  // offsets 0 to 19999.
  text += "[[patch]]\nfeature = \"f0\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"" +
          std::string(2 * kCount, '0') + "\"\nfields = [\n";
  for (int i = 0; i < kCount; ++i) text += "{ option = \"n\", encoding = \"u8\", offset = " + std::to_string(i) + " },\n";
  return text + "]\n";
}

// The manifests, written once per run into a private folder.
struct Fixtures {
  Fixtures() {
    char pattern[] = "/tmp/psx_manifest_bench_XXXXXX";
    dir = ::mkdtemp(pattern);
    write("patches", many_patches());
    write("wide", wide_package());
  }
  ~Fixtures() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir / name);
    std::ofstream(dir / name / "manifest.toml", std::ios::binary) << text;
  }
  fs::path manifest(const std::string& name) const { return dir / name / "manifest.toml"; }
  fs::path dir;
};

const Fixtures& fixtures() {
  static const Fixtures f;
  return f;
}

void BM_ReadManifest(benchmark::State& state, const char* name) {
  const fs::path path = fixtures().manifest(name);
  for (auto _ : state) {
    // Declared inside the loop so that each pass fills an empty package; its construction and
    // destruction count in the time.
    ModPackage package;
    std::string error;
    if (!ModPackageManager::read_manifest(path, package, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(package);
  }
}

void BM_ParseManifest(benchmark::State& state, const char* name) {
  const fs::path path = fixtures().manifest(name);
  for (auto _ : state) benchmark::DoNotOptimize(PSXBrenmarkV4::cfg::read_toml_file(path));
}

BENCHMARK_CAPTURE(BM_ParseManifest, patches_1000, "patches")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadManifest, patches_1000, "patches")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseManifest, wide_20000, "wide")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadManifest, wide_20000, "wide")->Unit(benchmark::kMillisecond);

}  // namespace
