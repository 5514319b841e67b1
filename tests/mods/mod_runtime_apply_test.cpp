// The plan taking effect on the real bus and disc reader: executable writes
// at the trigger and after savestate loads, sector patches on raw and user
// reads, plugin calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mods/mod_registry.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/memory/dirty_ram.h"
#include "tests/memory/memory_fixture.h"
#include "tests/mods/mod_disc_fixture.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;
using mod_plan::overlay;
using mod_plan::plan;
using mod_plan::write;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr auto kExe = ModPatchTarget::main_exe;
// Offsets into disc_raw count 2352 bytes per sector and offsets into disc_user 2048, so sector 2
// starts at 4704 in the one and at 4096 in the other.
constexpr auto kRaw = ModPatchTarget::disc_raw;
constexpr auto kUser = ModPatchTarget::disc_user;

// Takes an offset from the start of RAM, not a console address: what a plan calls 0x80010000 is
// read here at 0x10000. Nothing checks the range.
std::string ram(uint32_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + offset), n);
}

// Copies straight into the RAM array instead of storing through the bus, so it leaves the dirty
// marks alone; the test of marked pages relies on that.
void put_ram(uint32_t offset, const std::string& s) { std::memcpy(memory_get_ram_ptr() + offset, s.data(), s.size()); }

// Gives a test an initialised runtime whose trigger is 0x00010000 and whose executable path is
// empty. The tests then commit a plan, lay out RAM and call the runtime's hooks themselves, in
// place of a running console.
class ModApply : public memtest::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    fs::create_directories(dir_.path() + "/mods");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir_.path() + "/mods", "GAME", trigger_, "", &error)) << error;
  }

  // Meant for plans that must be accepted: an error text fails the test here, even if the caller
  // ignores the result. The empty first argument stands for no disc image.
  bool commit(ModResolution p) {
    std::string error;
    const bool ok = mod_runtime_commit_plan_for_tests("", std::move(p), &error);
    EXPECT_EQ(error, "");
    return ok;
  }

  psx_test::TempDir dir_;
  uint32_t trigger_ = 0x00010000u;
};

// Three guarded executable writes: code at the entry, a data word, a field
// write with bytes at 0 and 8 of a 12-byte guard.
ModResolution exe_plan() {
  ModResolution p = plan("exe-plan");
  p.writes.push_back(write(kExe, 0x80010000u, "ENTRY", "PATCH"));
  p.writes.push_back(write(kExe, 0x80020000u, "DATA", "WORD"));
  ModResolution::Write fields = write(kExe, 0x80030000u, "abcdefghijkl", "");
  // The guard covers 12 bytes but the fields replace three: "A" at 0 and "IJ" at 8 turn
  // "abcdefghijkl" into "AbcdefghIJkl". The other nine bytes are compared and left as they are.
  fields.fields = {{0, mod_plan::bytes("A")}, {8, mod_plan::bytes("IJ")}};
  p.writes.push_back(fields);
  return p;
}

// Lays out the bytes that the guards of exe_plan expect, so its addresses and texts must change
// together with that plan.
void put_stock() {
  put_ram(0x10000, "ENTRY");
  put_ram(0x20000, "DATA");
  put_ram(0x30000, "abcdefghijkl");
}

TEST_F(ModApply, TheTriggerMatchesAnySegmentOnce) {
  // Both values name the dispatched address 0x80010000 once the segment bits are dropped, as each
  // comes down to 0x00010000.
  for (const uint32_t trigger : {0x00010000u, 0xA0010000u}) {
    std::string error;
    // Initialising again replaces the trigger set by the fixture and, on the second round, the
    // state left by the first.
    ASSERT_TRUE(mod_runtime_initialize(dir_.path() + "/mods", "GAME", trigger, "", &error));
    put_stock();
    ASSERT_TRUE(commit(exe_plan()));
    mod_runtime_on_dispatch(0x80010004u);
    EXPECT_EQ(ram(0x10000, 5), "ENTRY") << "another address";
    CaptureStdout();
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: applied mod plan exe-plan\n");
    EXPECT_EQ(ram(0x10000, 5), "PATCH");
    EXPECT_EQ(ram(0x20000, 4), "WORD");
    EXPECT_EQ(ram(0x30000, 12), "AbcdefghIJkl") << "fields write only their bytes";
    EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::applied);

    // With the stock bytes back the guards would match again, so an unchanged "ENTRY" shows that
    // the applied state stops the second write, not a guard.
    put_ram(0x10000, "ENTRY");
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_EQ(ram(0x10000, 5), "ENTRY") << "once per commit";
  }
}

TEST_F(ModApply, WrittenRangesAreMarkedAsNewCode) {
  put_stock();
  ModResolution p = exe_plan();
  // The second field starts at 0x30FF8 + 8 = 0x31000, so a mark on the first page alone would miss
  // it.
  p.writes[2].address = 0x80030FF8u;  // fields at 0x30FF8 and 0x31000: two pages
  put_ram(0x30FF8, "abcdefghijkl");
  ASSERT_TRUE(commit(p));
  // The page is still clean after put_ram, which means the marks found below come from the plan's
  // own writes.
  EXPECT_EQ(dirty_ram_is_dirty(0x30000), 0);
  mod_runtime_on_dispatch(0x00010000u);
  EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x20000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x31000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x32000), 0);
}

TEST_F(ModApply, OneDifferingGuardWritesNothing) {
  put_stock();
  // Byte 3 lies in the guard of the third write but in neither of its fields. The first two guards
  // match, so finding their targets unchanged shows that the guards are compared before the first
  // byte is written.
  put_ram(0x30003, "X");
  ASSERT_TRUE(commit(exe_plan()));
  CaptureStderr();
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(GetCapturedStderr(),
            "psxbrenmark: mod plan exe-plan rejected at 0x80030003 (expected-byte guard failed; booting "
            "unmodified)\n");
  EXPECT_EQ(ram(0x10000, 5), "ENTRY");
  EXPECT_EQ(ram(0x20000, 4), "DATA");
  EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::rejected);
  CaptureStdout();
  CaptureStderr();
  // Here the rejected state decides, since a waiting or applied plan would compare its guards on a
  // load and could write or report.
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStdout() + GetCapturedStderr(), "") << "a rejected plan stays unwritten";
  EXPECT_EQ(ram(0x10000, 5), "ENTRY");
}

TEST_F(ModApply, APlanOfDiscWritesOnlyReportsAtTheTrigger) {
  put_stock();
  ModResolution p = plan("disc-only");
  // The guard "ab" has no disc to match here. The trigger reports the plan as applied all the
  // same, because disc writes are compared when a sector is read.
  p.writes.push_back(write(kUser, 0, "ab", "cd"));
  ASSERT_TRUE(commit(p));
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: applied mod plan disc-only\n");
  EXPECT_EQ(ram(0x10000, 5), "ENTRY");

  ASSERT_TRUE(commit(plan("nothing")));
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(GetCapturedStdout(), "") << "a plan without writes is applied silently";
  EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::applied);
}

TEST_F(ModApply, SavestateLoadsAcceptStockOrPlannedBytes) {
  // The plan is waiting at this point and the trigger is not dispatched before the load, so the
  // load alone moves it to applied.
  ASSERT_TRUE(commit(exe_plan()));
  // Saved while the plan was applied: planned bytes, fields' gaps stock.
  put_ram(0x10000, "PATCH");
  put_ram(0x20000, "WORD");
  put_ram(0x30000, "AbcdefghIJkl");
  CaptureStdout();
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: reapplied mod plan exe-plan after savestate restore\n");
  EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::applied);
  // Stock bytes make a second write visible: if the trigger still acted, "PATCH" would come back.
  put_ram(0x10000, "ENTRY");
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(ram(0x10000, 5), "ENTRY") << "the trigger does nothing once applied";

  // Applied: stock bytes are written again.
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(ram(0x10000, 5), "PATCH");

  // Waiting, with a byte neither stock nor planned: still waiting.
  ASSERT_TRUE(commit(exe_plan()));
  put_stock();
  // Byte 1 of the data word is 'A' in "DATA" and 'O' in "WORD", so 'Z' matches neither and the
  // message names 0x80020000 + 1.
  put_ram(0x20001, "Z");
  CaptureStderr();
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStderr(),
            "psxbrenmark: mod plan exe-plan rejected after savestate restore at 0x80020001 (expected-byte guard "
            "failed)\n");
  // A difference found at the trigger rejects the plan for good, but one found on a load keeps it
  // waiting, since the executable may still be loaded later.
  EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::waiting);
  EXPECT_EQ(ram(0x10000, 5), "ENTRY");
  put_ram(0x20001, "A");
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: applied mod plan exe-plan\n") << "the trigger may still apply it";
}

TEST_F(ModApply, AStateFromBeforeTheExecutableWaitsForItOnceApplied) {
  put_stock();
  ASSERT_TRUE(commit(exe_plan()));
  mod_runtime_on_dispatch(0x80010000u);
  ASSERT_EQ(mod_runtime().exe_plan_state, ModExePlanState::applied);

  // Loaded: a state saved while the BIOS ran, its RAM without the executable.
  put_ram(0x10000, std::string(5, '\0'));
  put_ram(0x20000, std::string(4, '\0'));
  put_ram(0x30000, std::string(12, '\0'));
  CaptureStdout();
  CaptureStderr();
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(GetCapturedStderr(),
            "psxbrenmark: mod plan exe-plan rejected after savestate restore at 0x80010000 (expected-byte guard "
            "failed)\n");
  EXPECT_EQ(ram(0x10000, 5), std::string(5, '\0')) << "BIOS-era memory untouched";
  EXPECT_EQ(ram(0x30000, 12), std::string(12, '\0'));
  // Going back from applied to waiting is what lets the trigger act again below; in the applied
  // state it would do nothing.
  EXPECT_EQ(mod_runtime().exe_plan_state, ModExePlanState::waiting);

  // The BIOS loads the executable and jumps to its entry.
  put_stock();
  CaptureStdout();
  mod_runtime_on_dispatch(0x80010000u);
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: applied mod plan exe-plan\n");
  EXPECT_EQ(ram(0x10000, 5), "PATCH");
  EXPECT_EQ(ram(0x30000, 12), "AbcdefghIJkl");
}

// A raw image of 4 sectors, sector 2 in Form 2, opened through the reader.
class ModSectors : public mod_plan::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The image is 4 * 2352 = 9408 bytes long and is kept in raw_, so expected sectors can be cut
    // from it without going through the reader under test.
    raw_ = mod_disc::raw_image(4, {2});
    ASSERT_NE(mod_disc::write_disc(dir_.path(), "disc", raw_, false), "");
    reader_ = iso_open(dir_.file("disc.bin").c_str());
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override { iso_close(reader_); }

  // Reads a whole sector with its header and trailing bytes, as the runtime delivers it; compare
  // with stock_raw.
  std::string raw_read(int lba) {
    std::string s(2352, '\0');
    EXPECT_EQ(iso_read_raw_sector(reader_, lba, reinterpret_cast<uint8_t*>(s.data()), 2352), 1);
    return s;
  }
  // Reads the 2048 bytes of user data alone; compare with stock_user.
  std::string user_read(int lba) {
    std::string s(2048, '\0');
    EXPECT_EQ(iso_read_sector(reader_, lba, reinterpret_cast<uint8_t*>(s.data())), 1);
    return s;
  }
  // User data starts 24 bytes into a raw sector, after sync, header and subheader, so sector 1 is
  // cut from 2352 + 24 = 2376.
  std::string stock_user(int lba) const { return raw_.substr(lba * 2352 + 24, 2048); }
  std::string stock_raw(int lba) const { return raw_.substr(lba * 2352, 2352); }

  std::string raw_;
  PS1::ISOReader* reader_ = nullptr;
};

TEST_F(ModSectors, UnarmedReadsAreDeliveredUnpatched) {
  ModResolution p = plan();
  p.overlays.push_back(overlay(kUser, 0, "OVERLAY"));
  ASSERT_TRUE(commit(p));
  EXPECT_TRUE(user_read(0) == stock_user(0));
  // Committing a plan does not arm it: the same read returns stock bytes before this call and
  // patched ones after it.
  mod_runtime_enable_disc_patches();
  // The overlay is 7 bytes long, so the eighth byte must still be the stock one.
  EXPECT_EQ(user_read(0).substr(0, 8), "OVERLAY" + stock_user(0).substr(7, 1));
}

TEST_F(ModSectors, RawPatchesThenUserPatchesOnForm1Sectors) {
  const std::string s1 = stock_user(1), r2 = stock_raw(2), r1 = stock_raw(1);
  ModResolution p = plan();
  // Raw sector 1 bytes 2340..2343 (past its user data) and user bytes 60..62
  // of sector 1 (raw 2352 + 24 + 60).
  p.writes.push_back(write(kRaw, 2352 + 2340, r1.substr(2340, 4), "RAWW"));
  p.writes.push_back(write(kUser, 2048 + 60, s1.substr(60, 3), "usr"));
  p.overlays.push_back(overlay(kUser, 2048 + 61, "O"));  // an overlay after a write wins
  p.overlays.push_back(overlay(kRaw, 2 * 2352 + 30, "form2"));
  // User patches skip Form 2 sectors, so this text must not turn up in sector 2.
  p.overlays.push_back(overlay(kUser, 2 * 2048 + 30, "never"));
  // 100 bytes at user offset 2000: 48 end sector 0, 52 start sector 1.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('A' + i % 26);
  // The range runs from 2000 to 2099: bytes 2000 to 2047 belong to sector 0 and the remaining 52
  // fill bytes 0 to 51 of sector 1.
  p.overlays.push_back(overlay(kUser, 2000, hundred));
  ASSERT_TRUE(commit(p));
  mod_runtime_enable_disc_patches();

  std::string want1 = r1;
  want1.replace(2340, 4, "RAWW");
  want1.replace(24, 52, hundred.substr(48));
  // The write puts "usr" at user bytes 60 to 62, then the overlay replaces byte 61, which gives
  // "uOr". In the raw sector these are bytes 84 to 86, clear of the 52 bytes above, which end at
  // 75.
  want1.replace(24 + 60, 3, "uOr");
  EXPECT_TRUE(raw_read(1) == want1);
  // A user read must agree with bytes 24 to 2071 of the patched raw sector. "RAWW" at 2340 lies
  // behind them and does not show.
  EXPECT_TRUE(user_read(1) == want1.substr(24, 2048));
  EXPECT_EQ(user_read(0).substr(2000), hundred.substr(0, 48));
  EXPECT_EQ(raw_read(0).substr(24 + 2000, 48), hundred.substr(0, 48));

  std::string want2 = r2;
  want2.replace(30, 5, "form2");
  EXPECT_TRUE(raw_read(2) == want2) << "a Form 2 sector gets only the raw patches";
  EXPECT_TRUE(raw_read(3) == stock_raw(3));
}

TEST_F(ModSectors, AWriteOutsideTheBufferIsSkippedAndAGuardDifferenceStopsPatching) {
  ModResolution p = plan("disc-plan");
  p.writes.push_back(write(kUser, 2047, "zz", "no"));  // guard over a sector edge: never inside a buffer
  // This guard sits at byte 8 of sector 3, the place the message gives as LBA 3+8.
  p.writes.push_back(write(kUser, 3 * 2048 + 8, "bad", "new"));
  p.overlays.push_back(overlay(kUser, 0, "first"));
  ASSERT_TRUE(commit(p));
  mod_runtime_enable_disc_patches();
  EXPECT_EQ(user_read(0).substr(0, 5), "first");
  // Bytes 2046 and 2047 stay stock and the overlay above still works, so the write across the edge
  // was passed over without counting as a guard difference.
  EXPECT_EQ(user_read(0).substr(2046), stock_user(0).substr(2046));
  CaptureStderr();
  EXPECT_TRUE(user_read(3) == stock_user(3));
  EXPECT_EQ(GetCapturedStderr(),
            "psxbrenmark: disc mod plan disc-plan rejected at LBA 3+8 (expected-byte guard failed; disc overlay "
            "disabled)\n");
  EXPECT_TRUE(user_read(0) == stock_user(0)) << "no sector is patched after a guard difference";
  EXPECT_TRUE(rt().disc_patches_disabled);
  // A new plan does not lift the stop, so a commit alone cannot resume patching after a guard
  // difference.
  ASSERT_TRUE(commit(plan("next")));
  EXPECT_TRUE(rt().disc_patches_disabled) << "only initialise and clear switch patching back on";
}

// Plugin callbacks take no arguments and return nothing, so they report through these two globals.
// g_calls counts activations alone, while both callbacks append to g_seen.
int g_calls = 0;
std::string g_seen;

// Reads current_plugin during the call, the time when the runtime points it at the plan's record
// for this plugin.
void record_activation() {
  ++g_calls;
  const ModResolution::Plugin* p = mod_runtime().current_plugin;
  g_seen += p ? "act:" + p->package + "/" + p->feature + ";" : "act:none;";
}

void record_vblank() {
  const ModResolution::Plugin* p = mod_runtime().current_plugin;
  g_seen += p ? "vbl:" + p->id + ";" : "vbl:none;";
}

TEST_F(ModSectors, PluginsAreCalledInPlanOrderWithTheirRecord) {
  ASSERT_TRUE(mod_register_activation_plugin("test.first", record_activation));
  ASSERT_TRUE(mod_register_vblank_plugin("test.second", record_vblank));
  ModResolution p = plan();
  // The records are listed against the order of registration. Activation finds a callback for
  // test.first alone and vblank one for test.second, so g_seen becomes "act:a/x;" followed by
  // "vbl:test.second;".
  p.plugins.push_back({"test.second", "b", "y"});
  p.plugins.push_back({"test.first", "a", "x"});
  ASSERT_TRUE(commit(p));
  mod_runtime_activate_plugins();
  mod_runtime_on_vblank();
  EXPECT_EQ(g_seen, "act:a/x;vbl:test.second;");
  EXPECT_EQ(rt().current_plugin, nullptr);
  ModResolution refused = plan();
  refused.ok = false;
  // Put in place directly, because a commit would refuse a plan that is not ok and keep the
  // earlier one.
  rt().active = refused;
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_calls, 1) << "no plugin runs without an ok plan";
}

}  // namespace
