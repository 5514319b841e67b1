// Savestate blobs: all or nothing. After a refused blob every state digest
// of the machine (and the CPU record) equals the one before the load. An
// accepted blob resumes as the product resumes one, its devices run on for
// two frames, and the machine is saved again; after one more frame the
// second blob loads back to exactly the digests it was saved with.
// One machine serves every input: its digests are taken again only when a
// load changed it.
// PSX_FUZZ_WRITE_SEEDS=<folder>: writes the blobs this machine saves
// (compressed and raw) as seeds and exits.
#include "tests/fuzz/fuzz_common.h"

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/state_digest.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kBios = 0x12345678u;
constexpr uint32_t kEntry = 0x80010000u;

CPUState s_cpu;
// The machine as it stands between inputs.
std::vector<uint32_t> s_digests;
CPUState s_cpu_kept;

std::vector<uint32_t> digests() {
  return {netplay_core_digest(&s_cpu), netplay_av_digest(),    netplay_cdrom_digest(), netplay_spu_digest(),
          netplay_mdec_digest(),       netplay_aux_digest(),   netplay_spad_digest(),  netplay_dma_digest(),
          netplay_sio_digest()};
}

void keep() {
  s_digests = digests();
  std::memcpy(&s_cpu_kept, &s_cpu, sizeof s_cpu_kept);
}

// The product's steps after a load, before the guest resumes.
void resume() {
  psx_cycles_resync_after_restore(&s_cpu);
  interrupts_resync_after_restore();
  cdrom_accelerate_after_savestate();
}

// Device time only: the guest's code is not run.
void run_frames(int n) {
  for (int i = 0; i < n; ++i) {
    psx_advance_cycles(PSX_CYCLES_PER_FRAME_NTSC);
    interrupts_service_scheduled_events();
  }
}

void write_seed(const std::string& dir, const char* name, bool raw) {
  uint8_t* buf = nullptr;
  size_t len = 0;
  const int ok = raw ? boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &buf, &len)
                     : boot_state_save_buffer(&s_cpu, kBios, kEntry, &buf, &len);
  FUZZ_CHECK(ok == 1, "the machine saves");
  fuzz::write_file(dir + "/" + name, buf, len);
  std::free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::boot_bare_machine(&s_cpu);
  // State of its own in RAM, scratchpad and a few registers.
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < 0x4000; ++i) ram[0x10000 + i] = static_cast<uint8_t>(i * 7);
  memory_get_scratchpad_ptr()[3] = 0x5A;
  psx_write_word(0x1F801814u, 0x03000001u);
  psx_write_half(0x1F801C00u, 0x1234u);
  s_cpu.pc = kEntry;
  s_cpu.gpr[9] = 0xCAFEF00Du;

  if (const char* dir = fuzz::seed_output_dir()) {
    std::filesystem::create_directories(dir);
    write_seed(dir, "compressed.pst", false);
    write_seed(dir, "raw.pst", true);
    std::exit(0);
  }
  keep();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (boot_state_load_buffer(data, size, kBios, kEntry, &s_cpu) != 1) {
    FUZZ_CHECK(std::memcmp(&s_cpu_kept, &s_cpu, sizeof s_cpu) == 0, "a refused blob leaves the CPU record");
    FUZZ_CHECK(digests() == s_digests, "a refused blob leaves every state digest");
    return 0;
  }
  resume();
  run_frames(2);
  uint8_t* blob = nullptr;
  size_t len = 0;
  FUZZ_CHECK(boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &blob, &len) == 1, "a loaded state saves again");
  keep();
  run_frames(1);
  const int again = boot_state_load_buffer(blob, len, kBios, kEntry, &s_cpu);
  std::free(blob);
  FUZZ_CHECK(again == 1, "the machine's own blob loads");
  resume();
  FUZZ_CHECK(std::memcmp(&s_cpu_kept, &s_cpu, BOOT_STATE_CPU_WORDS * 4) == 0, "the saved CPU words load back");
  FUZZ_CHECK(digests() == s_digests, "the saved state loads back to its digests");
  std::memcpy(&s_cpu_kept, &s_cpu, sizeof s_cpu_kept);
  return 0;
}
