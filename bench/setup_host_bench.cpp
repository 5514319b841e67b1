// The setup host's quick paths: resolving and activating the toolchain (no
// health probe; the launcher does it before each job), and a retail BIOS
// search that finds nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"

namespace {

// A private folder with a project, a data home holding a pack in the shared
// cache, and the host state pointed at them.
class World {
 public:
  World() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/setup-host-bench.XXXXXX";
    root_ = mkdtemp(tmpl.data());
    const std::string pack = root_ + "/data/vornik/toolchains/cmake-clang-v1/1.0.15";
    std::filesystem::create_directories(pack + "/bin");
    std::filesystem::create_directories(root_ + "/a/b/c/proj");
    for (const char* tool : {"cmake", "clang", "ld.lld"}) std::ofstream(pack + "/bin/" + tool) << "#!/bin/sh\n";
    std::ofstream(pack + "/vornik-toolchain.json") << "{\"version\": \"1.0.15\"}\n";
    std::filesystem::create_directory_symlink(pack, root_ + "/data/vornik/toolchains/cmake-clang-v1/latest");
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    codegen_host_state_reset(&kCodegenConfig);
    std::strcpy(g_project_root, (root_ + "/a/b/c/proj").c_str());
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

void BM_ResolveAndActivateToolchain(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    activate_toolchain_path();
    benchmark::DoNotOptimize(g_toolchain_bin[0]);
  }
  if (!g_toolchain_bin[0]) state.SkipWithError("no pack resolved");
}
BENCHMARK(BM_ResolveAndActivateToolchain)->Unit(benchmark::kMicrosecond);

void BM_RetailBiosSearchFindingNothing(benchmark::State& state) {
  World world;
  char found[1300];
  for (auto _ : state) benchmark::DoNotOptimize(discover_retail_bios_c(found));
}
BENCHMARK(BM_RetailBiosSearchFindingNothing)->Unit(benchmark::kMicrosecond);

}  // namespace
