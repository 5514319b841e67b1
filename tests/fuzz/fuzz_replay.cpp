// The test build's stand-in for libFuzzer's main: every seed once, then a
// fixed number of deterministic mutations of them, so CI proves each harness
// still builds and that no seed (or near variant) breaks its reader.
//   fuzz_<name> [-runs=N] [-seed=S] [file or folder...]
// PSX_FUZZ_REPLAY_LAST=<file>: each input is written there before it runs,
// so the one that stopped the run can be looked at.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_common.h"

// Replays seeds through a harness without libFuzzer: main loads the files named on the command
// line, runs each unchanged, then runs the requested number of mutants. Every random choice draws
// on one generator state, so the same seeds, order and -seed give the same inputs. The initializer
// is weak because a harness may define none; its address is then null, which main tests before
// calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxInput = 1u << 20;

// Must stay nonzero: the xorshift in next() maps 0 to 0 and would return nothing else.
uint64_t s_rng = 0x9E3779B97F4A7C15ull;

uint64_t next() {
  s_rng ^= s_rng << 13;
  s_rng ^= s_rng >> 7;
  s_rng ^= s_rng << 17;
  return s_rng;
}

// An empty range gives 0 without advancing the generator, so callers that index must check for
// emptiness first.
size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }

void load(const fs::path& p, std::vector<Bytes>* seeds) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    // Directory order is unspecified and mutate() picks seeds by index, so sorting keeps runs
    // repeatable across machines.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) load(f, seeds);
    return;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
    std::exit(2);
  }
  seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One to four of libFuzzer's simple mutations.
Bytes mutate(const std::vector<Bytes>& seeds) {
  Bytes b = seeds[below(seeds.size())];
  static const uint32_t kWords[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x800, 0x930};
  int ops = 1 + static_cast<int>(below(4));
  for (int i = 0; i < ops; ++i) {
    switch (below(8)) {
      case 0:
        if (!b.empty()) b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8));
        break;
      case 1:
        if (!b.empty()) b[below(b.size())] = static_cast<uint8_t>(next());
        break;
      case 2:
        if (b.size() >= 4) {
          // The last start that leaves room for four bytes: a 6-byte input allows offsets 0 to 2.
          size_t at = below(b.size() - 3);
          uint32_t w = kWords[below(sizeof kWords / sizeof kWords[0])];
          std::memcpy(&b[at], &w, 4);
        }
        break;
      case 3:
        if (!b.empty()) {
          // The length is capped by what is left after the start: with 10 bytes and at = 8, n is 1
          // or 2.
          size_t at = below(b.size()), n = 1 + below(std::min<size_t>(16, b.size() - at));
          b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        }
        break;
      case 4: {
        size_t at = below(b.size() + 1), n = 1 + below(8);
        Bytes ins(n);
        for (auto& c : ins) c = static_cast<uint8_t>(next());
        b.insert(b.begin() + static_cast<long>(at), ins.begin(), ins.end());
        break;
      }
      case 5:
        if (!b.empty()) {
          size_t at = below(b.size()), n = 1 + below(std::min<size_t>(64, b.size() - at));
          // Copied out first, since vector::insert may not take a range from the vector itself.
          Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
          b.insert(b.begin() + static_cast<long>(below(b.size() + 1)), piece.begin(), piece.end());
        }
        break;
      case 6:
        b.resize(below(b.size() + 1));
        break;
      default: {
        // Splices: a random-length prefix of this input followed by a slice of another seed,
        // possibly the same one.
        const Bytes& other = seeds[below(seeds.size())];
        if (!other.empty()) {
          size_t from = below(other.size()), n = 1 + below(other.size() - from);
          b.resize(below(b.size() + 1));
          b.insert(b.end(), other.begin() + static_cast<long>(from), other.begin() + static_cast<long>(from + n));
        }
        break;
      }
    }
  }
  // Applies to mutants only; seeds run at their full size.
  if (b.size() > kMaxInput) b.resize(kMaxInput);
  return b;
}

const char* s_last = nullptr;

void run(const Bytes& b) {
  if (s_last) {
    // The stream closes at the end of this block, so the file is complete before the harness can
    // crash.
    std::ofstream out(s_last, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A copy of exactly the input's size, so that reads past it are caught.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(b.size() ? b.size() : 1));
  if (!b.empty()) std::memcpy(copy, b.data(), b.size());
  LLVMFuzzerTestOneInput(copy, b.size());
  std::free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  s_last = std::getenv("PSX_FUZZ_REPLAY_LAST");
  long runs = 0;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) {
      runs = std::atol(argv[i] + 6);
    } else if (std::strncmp(argv[i], "-seed=", 6) == 0) {
      // The low bit is forced on to keep the state nonzero, so -seed=4 and -seed=5 give the same
      // sequence.
      s_rng = std::strtoull(argv[i] + 6, nullptr, 10) | 1;
    } else if (argv[i][0] == '-') {
      continue;  // libFuzzer's other flags mean nothing here
    } else {
      load(argv[i], &seeds);
    }
  }
  for (const Bytes& s : seeds) run(s);
  // mutate() needs at least one seed to index; added after the loop above, this empty one isn't
  // run unmutated, though the summary counts it.
  if (seeds.empty()) seeds.emplace_back();
  for (long i = 0; i < runs; ++i) run(mutate(seeds));
  std::printf("replay: %zu seeds, %ld mutated runs, no finding\n", seeds.size(), runs);
  return 0;
}
