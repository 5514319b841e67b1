// PDS1 data-shard files: one file in the shard folder of a fresh root,
// offered to the guest call its key and arguments name. A consistent file
// replays; anything else is skipped.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/interp/data_shards.h"

#include <cstring>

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
  if (psx_datashard_enter(&s_cpu, key) == 1) FUZZ_CHECK(s_cpu.pc == 0x80010000u, "a replay returns to the caller");
  char stats[1024];
  (void)ds_stats_json(stats, sizeof stats);
  ds_reset_for_tests();
  return 0;
}
