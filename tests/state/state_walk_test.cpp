// The whole machine saved and loaded under a guest program: state_walk runs
// uninterrupted (A); saves slot 3 at a frame from the vblank callback (B);
// and, in a fresh process, loads that slot at its first frame (C), also with
// a one-write mod plan committed (D). Each run is a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/disc_fixtures.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"
#include "state_support.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using state_test::all_digests;
using state_test::describe_digests;
using state_test::read_bytes;

// The child takes 0x600D in the word at kResult + 8, 0x801F0008, as proof that the guest program
// ran to its end.
constexpr uint32_t kResult = 0x801F0000u;
// The entry address becomes part of the slot's file name, state_80010000_slot03.pst, as does
// kSlot, so the paths checked in the parent test must change along with them.
constexpr uint32_t kEntry = 0x80010000u;
constexpr int kSlot = 3;
constexpr int kSaveFrame = 6;
// Pad bits are active low: 0xFFFF is nothing held, and 0xFFBE clears bits 0 (select) and 6
// (cross).
constexpr uint16_t kButtons = 0xFFBEu;  // select and cross held
constexpr uint32_t kModWord = 0x80180000u;  // RAM the walk leaves alone

// The callbacks take no user pointer, so what they need to know of the run lives in these statics,
// set before the callbacks are installed.
std::string s_dir;
char s_run = 'A';
int s_frames = 0;

// The counter goes up first, so the first vblank is frame 1. It is a host variable that a load
// does not rewind; after the load at frame 1 it goes on to 2, and the load is not requested again.
void on_vblank() {
  ++s_frames;
  if (s_run == 'B' && s_frames == kSaveFrame) {
    EXPECT_EQ(savestate_request_save(kSlot), 1);
  }
  if ((s_run == 'C' || s_run == 'D') && s_frames == 1) {
    EXPECT_EQ(savestate_request_load(kSlot), 1);
  }
}

void on_savestate(int is_load, int slot, const CPUState* cpu) {
  if (slot != kSlot) return;
  if (s_run == 'D') {
    // The mask turns the KSEG0 address into an offset in the 2 MiB of RAM: 0x80180000 becomes
    // 0x180000.
    const uint8_t* ram = memory_get_ram_ptr() + (kModWord & 0x1FFFFFu);
    state_test::write_bytes(s_dir + "/D.modram", std::vector<uint8_t>(ram, ram + 4));
    // Run D has the mod's bytes in RAM, so its digests could not equal B's; only the patched word
    // is kept.
    return;
  }
  const std::vector<uint32_t> d = all_digests(*cpu);
  // The digests go out in host byte order, and words() reads them back in the same order.
  state_test::write_bytes(s_dir + (is_load ? "/C.loaded" : "/B.saved"),
                          std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(d.data()),
                                               reinterpret_cast<const uint8_t*>(d.data() + d.size())));
}

// One run, in a child process: the end state as a raw blob, and the
// digests taken at the save (B) or right after the load (C).
TEST(StateWalkChild, DISABLED_Run) {
  const char* run = std::getenv("PSX_STATE_WALK_RUN");
  const char* dir = std::getenv("PSX_STATE_WALK_DIR");
  // The test is disabled because it only makes sense when run_child supplies both variables.
  ASSERT_TRUE(run && dir);
  s_run = run[0];
  s_dir = dir;
  psx_test::GuestMachine m(psx_test::guest_rom("state_walk"));
  cdrom_init(disc_fixtures::path("game.cue").c_str());
  psx_set_midframe_audio_pump(nullptr);  // its measure would restart at a load
  sio_connect_pad(0);
  sio_set_pad_state_slot(0, kButtons);
  // B, C and D get the same folder here, which is how C and D find the slot that B saved.
  savestate_configure(dir, memory_get_bios_checksum(), kEntry, "openbios", 0);
  savestate_set_test_hook(on_savestate);
  if (s_run == 'D') {
    // One guarded write where the saved state holds zeros.
    std::string error;
    std::filesystem::create_directories(s_dir + "/mods");
    ASSERT_TRUE(PSXBrenmarkV4::mod_runtime_initialize(s_dir + "/mods", "GAME", kEntry, "", &error)) << error;
    PSXBrenmarkV4::ModResolution plan;
    plan.ok = true;
    plan.plan_id = "one-write";
    PSXBrenmarkV4::ModResolution::Write w;
    w.target = PSXBrenmarkV4::ModPatchTarget::main_exe;
    w.address = kModWord;
    w.guard = {0, 0, 0, 0};
    w.replacement = {'M', 'O', 'D', 'S'};
    plan.writes.push_back(w);
    ASSERT_TRUE(PSXBrenmarkV4::mod_runtime_commit_plan_for_tests("", plan, &error)) << error;
  }
  gpu_set_vblank_callback(on_vblank);
  m.run();
  gpu_set_vblank_callback(nullptr);
  savestate_set_test_hook(nullptr);
  ASSERT_EQ(m.ram_word(kResult + 8), 0x600Du) << "the walk ran to its end";

  // The blob is the caller's to release with free, so it is copied into a vector for writing
  // first.
  uint8_t* blob = nullptr;
  size_t len = 0;
  ASSERT_EQ(boot_state_save_buffer_raw(&m.cpu(), 0, kEntry, &blob, &len), 1);
  state_test::write_bytes(s_dir + "/" + s_run + ".end", std::vector<uint8_t>(blob, blob + len));
  std::free(blob);
}

// Starts this same test binary again. The filter alone would not run a DISABLED_ test, so the
// second flag is needed too.
psx_test::RunResult run_child(char run, const std::string& dir) {
  return psx_test::run_process("/proc/self/exe",
                               {"--gtest_also_run_disabled_tests", "--gtest_filter=StateWalkChild.DISABLED_Run"},
                               {{"PSX_STATE_WALK_RUN", std::string(1, run)}, {"PSX_STATE_WALK_DIR", dir}});
}

// Drops a tail shorter than four bytes. The empty check keeps memcpy away from the null pointer an
// empty vector may return.
std::vector<uint32_t> words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 4);
  return w;
}

TEST(StateWalk, SaveAndLoadReproduceTheRun) {
  psx_test::TempDir dir;
  // The order matters: B must write slot 3 before C and D load it, and a failed run stops the test
  // there.
  for (char run : {'A', 'B', 'C', 'D'}) {
    const psx_test::RunResult r = run_child(run, dir.path());
    ASSERT_EQ(r.exit_code, 0) << "run " << run << "\n" << r.out << r.err;
    if (run == 'B') {
      EXPECT_NE(r.err.find("savestate: SAVED slot 3 @ pc=0x"), std::string::npos) << r.err;
      EXPECT_TRUE(psx_test::file_exists(dir.file("openbios/state_80010000_slot03.pst")));
      EXPECT_TRUE(psx_test::file_exists(dir.file("openbios/state_80010000_slot03.thumb")));
    }
    if (run == 'C') {
      EXPECT_NE(r.err.find("savestate: load_timing read=0.0 inflate="), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("savestate: LOADED slot 3 -> resuming pc=0x"), std::string::npos) << r.err;
    }
    if (run == 'D') {
      EXPECT_NE(r.out.find("psxbrenmark: reapplied mod plan one-write after savestate restore\n"), std::string::npos)
          << r.out;
      EXPECT_EQ(read_bytes(dir.file("D.modram")), std::vector<uint8_t>({'M', 'O', 'D', 'S'}))
          << "the plan written over the loaded RAM";
    }
  }
  // D is not compared, since its RAM holds the mod's word where A's holds zeros.
  const std::vector<uint8_t> a = read_bytes(dir.file("A.end")), b = read_bytes(dir.file("B.end")),
                             c = read_bytes(dir.file("C.end"));
  // Two empty blobs would compare as equal, so a missing end state has to fail here.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(state_test::differing_sections(a, b), "") << "B ends as A";
  EXPECT_EQ(state_test::differing_sections(a, c), "") << "C ends as A";

  const std::vector<uint32_t> saved = words(read_bytes(dir.file("B.saved")));
  const std::vector<uint32_t> loaded = words(read_bytes(dir.file("C.loaded")));
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(describe_digests(loaded), describe_digests(saved)) << "C right after the load is B at the save";
}

}  // namespace
