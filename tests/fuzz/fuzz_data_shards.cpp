// PDS1 data-shard files: one file in the shard folder of a fresh root,
// offered to the guest call its key and arguments name. A consistent file
// replays; anything else is skipped. A replay leaves what the file recorded:
// its result registers, and its writes (in file order) in RAM and the
// scratchpad.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/interp/data_shards.h"

#include <cstring>
#include <map>

#include "runtime/memory/memory.h"

namespace {

CPUState s_cpu;

uint32_t word_at(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= size) std::memcpy(&v, data + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::boot_bare_machine(&s_cpu);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = fuzz::fresh_dir("data_shards");
  const uint32_t key = word_at(data, size, 4);
  ds_reset_for_tests();
  FUZZ_CHECK(ds_init(root.c_str(), "game") == 1, "the shard folder is made");
  char name[32];
  std::snprintf(name, sizeof name, "/%08X_00000000.dss", key);
  fuzz::write_file(root + "/game/datashards" + name, data, size);
  ds_set_enabled(1);
  // The call the file's own arguments name, returning to a RAM address.
  for (int i = 0; i < 4; ++i) s_cpu.gpr[4 + i] = word_at(data, size, 32 + 4 * size_t(i));
  s_cpu.gpr[29] = 0x801FFF00u;
  s_cpu.gpr[31] = 0x80010000u;
  if (psx_datashard_enter(&s_cpu, key) == 1) {
    FUZZ_CHECK(s_cpu.pc == 0x80010000u, "a replay returns to the caller");
    // The file's layout: a 124-byte head (counts at 16..31, the 19 result
    // registers from 48), the read ranges and bytes, the write ranges and bytes.
    const uint32_t nr = word_at(data, size, 16), nw = word_at(data, size, 20), rb = word_at(data, size, 24);
    for (int i = 0; i < 15; ++i) FUZZ_CHECK(s_cpu.gpr[i + 1] == word_at(data, size, 48 + 4 * size_t(i)), "result registers");
    FUZZ_CHECK(s_cpu.hi == word_at(data, size, 48 + 4 * 17) && s_cpu.lo == word_at(data, size, 48 + 4 * 18), "hi and lo");
    size_t ranges = 124 + 8 * size_t(nr) + rb, bytes = ranges + 8 * size_t(nw);
    std::map<uint32_t, uint8_t> last;  // flat address -> the last byte written there
    for (uint32_t w = 0; w < nw; ++w, ranges += 8) {
      const uint32_t start = word_at(data, size, ranges), length = word_at(data, size, ranges + 4);
      for (uint32_t i = 0; i < length; ++i) last[start + i] = data[bytes++];
    }
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* spad = memory_get_scratchpad_ptr();
    for (const auto& [at, byte] : last) {
      if (at >= 0x200000u + 1024u) continue;  // past the flat space: the reader's to refuse
      FUZZ_CHECK((at < 0x200000u ? ram[at] : spad[at - 0x200000u]) == byte, "a replay leaves the recorded bytes");
    }
  }
  char stats[1024];
  (void)ds_stats_json(stats, sizeof stats);
  ds_reset_for_tests();
  return 0;
}
