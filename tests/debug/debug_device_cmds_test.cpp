// Device commands run in-process against devices set up without a guest:
// profiling, GPU state and peeks, widescreen tuning, the OpenGL commands
// without a pipeline, interrupts and DMA, CD-ROM, SPU and audio, and the
// inactive traces. Replies are parsed whole; fixed ones compared byte for
// byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/host_widescreen.h"
#include "frontend/machine_setup.h"
#include "frontend/present_rings.h"
#include "platform/clock.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/xprobe.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "control_test_util.h"
#include "debug_test_util.h"
#include "support/test_support.h"

namespace PSXBrenmark::GTE {
// Declared by hand so the widescreen tests can call the scaling directly. The parameter types must
// match the definition, because a mismatch only shows up as an unresolved symbol at link time. The
// first argument is a 16.16 value in these tests, the second the depth that the dome probe
// compares with its threshold.
int64_t gte_ws_scale_x(int64_t fx, uint32_t sz3);
}

namespace {

using dbgtest::Json;
using ctltest::run;

// Lists member names in the order the reply gave them, so comparing the result with a fixed list
// catches a missing, added or reordered key in one check.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& m : j.members) out.push_back(m.first);
  return out;
}

// Gives each test fresh guest memory, devices, SPU and CD-ROM, with interrupts and the frame count
// at zero. Widescreen, PGXP and trace settings live in process-wide state that this fixture does
// not reset itself, which is why several tests save such values and put them back, or count from a
// total read at their start.
class DeviceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dbgtest::init_memory();
    machine_devices_init();
    spu_init();
    // The null argument means no disc: cdrom_state is later expected to report has_disc as 0.
    cdrom_init(nullptr);
    audio_trace_init();
    i_stat = i_mask = 0;
    s_frame_count = 0;
  }
  void TearDown() override {
    // InterruptRegisters hands the debug server the address of a local CPUState. That object is
    // gone by the time this runs, so the pointer has to be dropped before the next test sends a
    // command.
    debug_server_set_cpu(nullptr);
    i_stat = i_mask = 0;
  }
};

// Names in a folder but "." and "..".
size_t entries(const std::string& folder) {
  // The empty prefix matches every name, the two dot entries included, so they are left out by
  // hand below.
  size_t n = 0;
  for (const std::string& f : dbgtest::files_starting(folder, "")) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is taken as the
    // leaf.
    const std::string leaf = f.substr(f.rfind('/') + 1);
    n += leaf != "." && leaf != "..";
  }
  return n;
}

// ---- profiling ---------------------------------------------------------------

PhaseSamplerState* sampler() { return const_cast<PhaseSamplerState*>(phase_sampler_state()); }

// Fills the sampler's ring of one-second buckets by hand under a test clock and checks which
// seconds a window takes in, how shares are derived from the sums, and how the window is clamped.
TEST_F(DeviceCommands, PhaseProfileSumsWholePastSeconds) {
  std::memset(sampler(), 0, sizeof *sampler());
  // Half a second after boot no whole second has passed, so every count is 0. The shares must then
  // print as 0.0000 and not as the result of dividing by zero.
  platform_test_clock_install(500'000'000ull, 0);  // 0.5 s after boot
  EXPECT_EQ(run("phase_profile", "{}"),
            "{\"id\":1,\"ok\":true,\"window_s\":10,\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000,"
            "\"native_samples\":0,\"native_share\":0.0000,\"static_samples\":0,\"static_share\":0.0000,"
            "\"gpu_samples\":0,\"gpu_share\":0.0000,\"other_samples\":0,\"other_share\":0.0000,\"exc_samples\":0,"
            "\"exc_share\":0.0000,\"samples_total\":0,\"interp_total\":0}\n");

  // The clock now stands at 100.5 s, so a window of 3 covers seconds 97, 98 and 99.
  platform_test_clock_advance(100'000'000'000ull);  // second 100
  PhaseSamplerState* st = sampler();
  // The bucket holds its second, then all samples, interpreter, native, static, GPU and exception
  // samples. Other is what remains of the total after the middle four.
  st->buckets[99 % PHASE_BUCKETS] = PhaseBucket{99, 10, 4, 3, 1, 1, 2};
  st->buckets[98 % PHASE_BUCKETS] = PhaseBucket{98, 10, 0, 0, 0, 0, 0};
  // Each slot is reused as time goes on, so a bucket counts only if its stored second is the one
  // asked for. Without that check these 50 samples would turn the expected 20 into 70.
  st->buckets[97 % PHASE_BUCKETS] = PhaseBucket{33, 50, 50, 0, 0, 0, 0};  // stale: holds second 33
  // The running second is still being filled and stays out of the window; counting it would add 7.
  st->buckets[100 % PHASE_BUCKETS] = PhaseBucket{100, 7, 7, 0, 0, 0, 0};  // the current second
  st->samples_all = 1234;
  st->interp_all = 567;
  // Seconds 99 and 98 give 20 samples: interpreter 4/20 = 0.2000, native 3/20 = 0.1500, and other
  // 20 - 4 - 3 - 1 - 1 = 11, or 0.5500. The 2 exception samples are reported beside these and not
  // subtracted from other.
  const Json j = dbgtest::parse_reply(run("phase_profile", "{\"window\":3}"));
  EXPECT_EQ(j["samples"].u64(), 20u);
  EXPECT_EQ(j["interp_share"].text, "0.2000");
  EXPECT_EQ(j["native_share"].text, "0.1500");
  EXPECT_EQ(j["other_samples"].u64(), 11u);
  EXPECT_EQ(j["other_share"].text, "0.5500");
  EXPECT_EQ(j["exc_samples"].u64(), 2u);
  // The totals come straight from the sampler's running counters and do not depend on the window.
  EXPECT_EQ(j["samples_total"].u64(), 1234u);
  EXPECT_EQ(j["interp_total"].u64(), 567u);
  // The window is clamped to 1..62 seconds: 100 becomes 62, and -5 becomes 1, which leaves only
  // second 99 with its 10 samples.
  EXPECT_EQ(dbgtest::parse_reply(run("phase_profile", "{\"window\":100}"))["window_s"].u64(), 62u);
  const Json one = dbgtest::parse_reply(run("phase_profile", "{\"window\":-5}"));
  EXPECT_EQ(one["window_s"].u64(), 1u);
  EXPECT_EQ(one["samples"].u64(), 10u);

  // Counts read torn from the sampler: other never goes below 0.
  st->buckets[99 % PHASE_BUCKETS] = PhaseBucket{99, 2, 5, 0, 0, 0, 0};
  // Five interpreter samples out of two would make other -3, which must be held at 0 rather than
  // wrap to a huge unsigned number.
  EXPECT_EQ(dbgtest::parse_reply(run("phase_profile", "{\"window\":1}"))["other_samples"].u64(), 0u);
  // The test clock replaces the platform's clock for the whole process, so it has to go before
  // other tests run.
  platform_test_clock_uninstall();
}

// Checks the ranking of the address table: highest count first, and for equal counts the lower
// slot first. It also checks how the reply is cut when the rows do not fit.
TEST_F(DeviceCommands, PhaseHotRanksWithoutDisplacingEquals) {
  std::memset(sampler(), 0, sizeof *sampler());
  PhaseSamplerState* st = sampler();
  // Slots 3 and 10 share the count 5, and slot 10 is filled first here. The expected order
  // therefore shows that slot position decides a tie, not the order of insertion.
  const int slots[4] = {10, 3, 7, 20};
  const uint64_t counts[4] = {5, 5, 9, 1};
  for (int i = 0; i < 4; ++i) {
    st->native_addr[slots[i]] = 0x80010000u + 4u * slots[i];
    st->native_cnt[slots[i]] = counts[i];
  }
  // Shares are taken from this total and not from the rows listed: 9/20 = 0.4500 for slot 7, 5/20
  // = 0.2500 for slots 3 and 10.
  st->native_total = 20;
  st->native_drops = 3;
  st->static_total = 42;
  EXPECT_EQ(run("phase_hot", "{\"top\":3}"),
            "{\"id\":1,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":20,\"hash_drops\":3,\"top\":["
            "{\"addr\":\"0x8001001C\",\"samples\":9,\"share\":0.4500},{\"addr\":\"0x8001000C\",\"samples\":5,"
            "\"share\":0.2500},{\"addr\":\"0x80010028\",\"samples\":5,\"share\":0.2500}]}\n");
  // With room for two rows, slot 7 comes first and slot 3 takes the last place; slot 10 has the
  // same count as slot 3 but must not push it out.
  const Json two = dbgtest::parse_reply(run("phase_hot", "{\"top\":2}"));
  EXPECT_EQ(two["top"][1]["addr"].str(), "0x8001000C") << "a later slot never displaces an equal count";
  // The static set has its own total of 42. The 3 hash drops belong to the native table, so here
  // the figure is 0.
  EXPECT_EQ(run("phase_hot", "{\"set\":\"static\"}"),
            "{\"id\":1,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":42,\"hash_drops\":0,\"top\":[]}\n");

  // Sixteen-digit counts over a total of only 20 make both the samples and the share text long. A
  // row takes about 76 characters, so 64 of them would need more than 4,800.
  for (int s = 0; s < 64; ++s) {
    st->native_addr[100 + s] = 0x80100000u + 4u * s;
    st->native_cnt[100 + s] = 1'000'000'000'000'000ull + s;
  }
  const std::string full = run("phase_hot", "{\"top\":64}");
  // Parsing is part of the check: the list has to end after a whole row, with its brackets closed,
  // for the shortened reply to remain valid JSON.
  const Json f = dbgtest::parse_reply(full);
  EXPECT_LT(f["top"].size(), 64u) << "the text stops at 4,000 characters";
  EXPECT_LT(full.size(), 4096u);
}

// These commands wrap text produced by other modules, so the test checks the wrapping, the empty
// forms and which fields a request adds, not the figures themselves.
TEST_F(DeviceCommands, ProfileReportsOfOtherModules) {
  EXPECT_EQ(run("starv_ring", "{\"count\":5,\"kind\":1}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
  EXPECT_EQ(run("vk_perf", "{}"), "{\"id\":1,\"ok\":true,\"vk_perf\":[]}\n");
  // The expected text is taken from the module itself, which shows that the command adds only the
  // envelope around it.
  char ce[512];
  ce_profile_json(ce, sizeof ce);
  EXPECT_EQ(run("ce_profile", "{}"), std::string("{\"id\":1,\"ok\":true,\"ce\":") + ce + "}\n");
  // The per-frame list appears only when raw is set; the summary is there in both cases, but only
  // this request checks it.
  const Json lat = dbgtest::parse_reply(run("latency", "{\"raw\":1,\"count\":4}"));
  EXPECT_EQ(lat["summary"].kind, Json::kObject);
  EXPECT_TRUE(lat.has("frames"));
  EXPECT_FALSE(dbgtest::parse_reply(run("latency", "{}")).has("frames"));
  EXPECT_TRUE(dbgtest::parse_reply(run("stack_profile", "{}")).has("sp"));
  EXPECT_EQ(dbgtest::parse_reply(run("xprobe", "{}"))["xprobe"].kind, Json::kObject);
  // A field the request leaves out is reported as its default, here a warmup of 0.
  EXPECT_EQ(run("xprobe_arm", "{\"frame_trip\":3,\"stk_kb\":64}"),
            "{\"id\":1,\"ok\":true,\"frame_trip\":3,\"stk_kb\":64,\"warmup\":0}\n");
}

TEST_F(DeviceCommands, XprobeWatchList) {
  // An empty string is a list with no targets and clears the watch, unlike a request without the
  // field, which only reports.
  EXPECT_EQ(run("xprobe_watch", "{\"targets\":\"\"}"),
            "{\"id\":1,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched "
            "dump will be empty regardless of what the game calls; pass targets=0x... to watch\"}\n");
  // Commas, semicolons and spaces all separate targets. The segment bits are removed before
  // storing, so 0x80010000 is watched as 0x00010000.
  EXPECT_EQ(run("xprobe_watch", "{\"targets\":\"0x80010000, 0x80020000;0x80030000\"}"),
            "{\"id\":1,\"ok\":true,\"count\":3,\"watching\":[\"0x00010000\",\"0x00020000\",\"0x00030000\"]}\n");
  EXPECT_EQ(dbgtest::parse_reply(run("xprobe_watch", "{}"))["count"].u64(), 3u) << "no targets: only the report";
  // The unquoted value is read as 65536 alone, and 131072 after the comma is not taken as a second
  // target.
  EXPECT_EQ(dbgtest::parse_reply(run("xprobe_watch", "{\"targets\":65536,131072}"))["count"].u64(), 1u)
      << "a bare list ends at its first comma";
  // The watch list outlives the request that set it, so it is emptied for the tests that follow.
  dirty_ram_xprobe_watch_set("");
}

// ---- GPU state, geometry correction, peeks ----------------------------------

TEST_F(DeviceCommands, GpuStateKeysInOrder) {
  const Json j = dbgtest::parse_reply(run("gpu_state", "{}"));
  // The whole key list is compared, so a new, missing or moved field in gpu_state needs a change
  // here too.
  const std::vector<std::string> expect = {
      "id", "ok", "display_x", "display_y", "width", "height", "screen_offset_y", "depth", "depth24", "disabled",
      "h_display", "v_display", "hres1", "hres2", "gpustat", "gp0_writes", "gp0_nop", "gp0_fill", "gp0_draw",
      "gp0_env", "gp0_copy", "draw_area", "draw_offset", "vertical_split", "ws"};
  EXPECT_EQ(keys(j), expect);
  EXPECT_EQ(j["depth"].u64(), 15u);
  EXPECT_EQ(j["depth24"].u64(), 0u);
  EXPECT_EQ(j["vertical_split"]["active"].u64(), 0u) << "halves never seen";
  EXPECT_EQ(j["ws"]["aspect_cone"]["queue_highwater"].size(), 3u);
  EXPECT_EQ(keys(j["ws"]["terrain_angle"]), (std::vector<std::string>{"calls", "identity_43", "max_vanilla", "max_widened"}));
  // Bit 4 of the GP1 display mode command selects 24-bit colour, and the GPU shows it in bit 21 of
  // GPUSTAT. The second reply must agree in all three places: depth, depth24 and the raw status
  // word.
  gpu_write_gp1(0x08000010);  // display mode: 24-bit colour
  const Json deep = dbgtest::parse_reply(run("gpu_state", "{}"));
  EXPECT_EQ(deep["depth"].u64(), 24u);
  EXPECT_EQ(deep["depth24"].u64(), 1u);
  EXPECT_EQ(deep["gpustat"].hex() & (1u << 21), 1u << 21);
}

TEST_F(DeviceCommands, PgxpSwitchesInOrder) {
  const Json g = dbgtest::parse_reply(run("geom_correction", "{}"));
  EXPECT_EQ(keys(g["pgxp"]).size(), 13u);
  EXPECT_EQ(keys(g["texcorr"]), (std::vector<std::string>{"attempts", "armed", "no_correction", "no_source", "no_depth"}));

  // The tolerance is process-wide and the rows below change it, so the value found here is written
  // back after them.
  const float before = pgxp_tolerance();
  struct Row {
    const char* line;
    const char* tolerance;
  } rows[] = {
      {"{\"tolerance\":-1}", "-1.000"},
      {"{\"tolerance\":\".25\"}", "0.250"},
      {"{\"tolerance\": : \"0.5\"}", "0.500"},
      {"{\"tolerance\":\"-nan\"}", "0.500"},
      {"{\"tolerance\":\"inf\"}", "0.500"},
      {"{\"tolerance\":1e999}", "0.500"},
      {"{\"tolerance\":\"abc\"}", "0.500"},
  };
  // The rows run in order and each builds on the one before. The third stores 0.500; NaN,
  // infinity, a number too large for the type and plain text are then refused, so the same 0.500
  // has to be reported each time. A negative number such as -1 is accepted.
  for (const Row& r : rows) EXPECT_EQ(dbgtest::parse_reply(run("pgxp", r.line))["tolerance"].text, r.tolerance) << r.line;
  pgxp_set_tolerance(before);

  // Switching geometry on also recomputes the combined enabled state, so the reply is compared
  // with what pgxp_enabled() returns after the request.
  const Json on = dbgtest::parse_reply(run("pgxp", "{\"geometry\":1}"));
  EXPECT_EQ(on["enabled"].u64(), static_cast<uint64_t>(pgxp_enabled())) << "the state derived anew";
  EXPECT_EQ(gte_geometry_correction_enabled(), 1);
  run("pgxp", "{\"geometry\":-1}");
  EXPECT_EQ(gte_geometry_correction_enabled(), 1) << "negative values change nothing";
  // Zero does switch off, unlike -1. Both corrections are left off for the tests that follow.
  run("pgxp", "{\"geometry\":0,\"texture\":0}");
  EXPECT_EQ(gte_geometry_correction_enabled(), 0);
  EXPECT_EQ(gpu_texture_correction_enabled(), 0);
  // Only the start of the reply is fixed; the number of entries is left open.
  EXPECT_EQ(run("kernel_bless", "{}").rfind("{\"id\":1,\"ok\":true,\"entries\":", 0), 0u);
}

TEST_F(DeviceCommands, MemWordsAreGuestLoads) {
  // Writes 300 known words, more than the 256 a single request may return.
  for (uint32_t i = 0; i < 300; ++i) psx_write_word(0x80010000u + 4 * i, 0x1000u + i);
  // The same address in three spellings: a hex string without prefix, one with 0x, and a plain
  // decimal number, as 2147549184 is 0x80010000. A quoted value is read as hex even without the
  // prefix.
  for (const char* line : {"{\"addr\":\"80010000\",\"count\":2}", "{\"addr\":\"0x80010000\",\"count\":2}",
                           "{\"addr\":2147549184,\"count\":2}"}) {
    EXPECT_EQ(run("mem_words", line),
              "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"words\":[\"0x00001000\",\"0x00001001\"]}\n")
        << line;
  }
  // The count is clamped to 1..256, so 0 still gives one word and 1000 gives 256.
  EXPECT_EQ(dbgtest::parse_reply(run("mem_words", "{\"addr\":\"80010000\",\"count\":0}"))["words"].size(), 1u);
  EXPECT_EQ(dbgtest::parse_reply(run("mem_words", "{\"addr\":\"80010000\",\"count\":1000}"))["words"].size(), 256u);
  EXPECT_EQ(run("mem_words", "{\"count\":4}"), "{\"id\":1,\"ok\":false,\"error\":\"missing addr\"}\n");
  // 0x1F801074 is the interrupt mask register. Reading 0x45 back shows that the command goes
  // through the guest's address map and reaches I/O registers, not just RAM, so a peek can have
  // the effect a guest load would have.
  i_mask = 0x45;
  EXPECT_EQ(dbgtest::parse_reply(run("mem_words", "{\"addr\":\"1F801074\",\"count\":1}"))["words"][0].hex(), 0x45u);
}

TEST_F(DeviceCommands, VramPeekOutsideReadsZero) {
  uint16_t* vram = gpu_get_vram();
  // Marks the last eight pixels of row 5 with their own column: column 1020 is 0x3FC and holds
  // 0xA3FC. This makes a read past the right edge easy to recognise.
  for (int x = 1016; x < 1024; ++x) vram[5 * 1024 + x] = static_cast<uint16_t>(0xA000 + x);
  vram[0] = 0x7FFF;
  // Columns 1020 to 1023 are real, and the four beyond them must read 0 instead of wrapping to the
  // start of a row.
  EXPECT_EQ(run("vram_peek", "{\"x\":1020,\"y\":5,\"w\":8}"),
            "{\"id\":1,\"ok\":true,\"x\":1020,\"y\":5,\"w\":8,\"h\":1,\"hex\":\"a3fca3fda3fea3ff0000000000000000\"}\n");
  // Column -1 lies outside and reads 0, while the second pixel is column 0 with its 0x7FFF. An
  // index computed without checking x first would read before the array.
  EXPECT_EQ(run("vram_peek", "{\"x\":-1,\"w\":2}"),
            "{\"id\":1,\"ok\":true,\"x\":-1,\"y\":0,\"w\":2,\"h\":1,\"hex\":\"00007fff\"}\n");
  // Here x + w and y + h do not fit a 32-bit int, so a bounds check built on that sum would
  // overflow. The reply holds 128 * 2 pixels of four hex digits each, all zero.
  EXPECT_EQ(run("vram_peek", "{\"x\":2147483647,\"y\":2147483647,\"w\":128,\"h\":2}"),
            "{\"id\":1,\"ok\":true,\"x\":2147483647,\"y\":2147483647,\"w\":128,\"h\":2,\"hex\":\"" +
                std::string(128 * 2 * 4, '0') + "\"}\n");
  // Width is capped at 128 and height raised to at least 1, which gives 128 * 4 = 512 hex digits.
  const Json big = dbgtest::parse_reply(run("vram_peek", "{\"w\":1000,\"h\":0}"));
  EXPECT_EQ(big["w"].u64(), 128u);
  EXPECT_EQ(big["h"].u64(), 1u);
  EXPECT_EQ(big["hex"].str().size(), 512u);
}

// ---- widescreen ----------------------------------------------------------------

TEST_F(DeviceCommands, WidescreenTuning) {
  using PSXBrenmark::GTE::gte_ws_scale_x;
  // The factor is 4:3 divided by the requested aspect: (4/3) / (16/9) = 3/4, so 400 becomes 300.
  EXPECT_EQ(run("ws_aspect", "{\"num\":16,\"den\":9}"), "{\"id\":1,\"ok\":true,\"num\":16,\"den\":9}\n");
  EXPECT_EQ(gte_ws_scale_x(400 << 16, 100), int64_t{300} << 16) << "factor 3:4";
  EXPECT_EQ(run("ws_aspect", "{\"num\":16,\"den\":0}"),
            "{\"id\":1,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}\n");
  EXPECT_EQ(gte_ws_scale_x(400 << 16, 100), int64_t{300} << 16) << "unchanged by the refused request";
  // Equal values at the top of the int range must be taken as they are. Any product formed from
  // them needs more than 32 bits.
  EXPECT_EQ(run("ws_aspect", "{\"num\":2147483647,\"den\":2147483647}"),
            "{\"id\":1,\"ok\":true,\"num\":2147483647,\"den\":2147483647}\n");
  // At 4:3 the factor is 1 and values pass through unchanged. This also takes the squash off again
  // for later tests.
  run("ws_aspect", "{\"num\":4,\"den\":3}");
  EXPECT_EQ(gte_ws_scale_x(400 << 16, 100), int64_t{400} << 16);

  // From 0 upwards the value forces a margin and -1 clears it; anything lower is refused with the
  // same reply as a request without the field.
  EXPECT_EQ(run("ws_margin", "{\"value\":-2}"),
            "{\"id\":1,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}\n");
  EXPECT_EQ(run("ws_margin", "{}"), run("ws_margin", "{\"value\":-2}"));
  EXPECT_EQ(dbgtest::parse_reply(run("ws_margin", "{\"value\":-1}"))["override"].i64(), -1);

  EXPECT_EQ(dbgtest::parse_reply(run("ws_far_threshold", "{\"t\":1200}"))["threshold"].u64(), 1200u);
  EXPECT_EQ(run("ws_far_threshold", "{\"t\":-123456789}"),
            "{\"id\":1,\"ok\":true,\"threshold\":1200,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n")
      << "the absent marker; no projection since the last call";
  // The threshold is process-wide, so the 1200 set above is replaced before the test goes on.
  gte_ws_set_far_threshold(900);

  EXPECT_EQ(run("ws_dome", "{}"), "{\"id\":1,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}\n");
  // Any non-zero on is stored as 1, while num and den are kept as given.
  EXPECT_EQ(run("ws_dome", "{\"on\":5,\"num\":2147483647,\"den\":2147483647}"),
            "{\"id\":1,\"ok\":true,\"on\":1,\"num\":2147483647,\"den\":2147483647}\n");
  run("ws_dome", "{\"on\":0}");

  EXPECT_EQ(run("ws_dome_probe", "{}"), "{\"id\":1,\"ok\":true,\"n\":0,\"funcs\":[]}\n");
  // The probe counts only projections whose depth reaches past its threshold. Of the depths 200,
  // 300 and 100 below, the first two pass 150, which gives n = 2 and max_sz = 300. All are booked
  // under the same return address, 0, so there is a single entry.
  run("ws_dome_probe", "{\"on\":1,\"thr\":150}");
  gte_ws_scale_x(1 << 16, 200);
  gte_ws_scale_x(1 << 16, 300);
  gte_ws_scale_x(1 << 16, 100);
  EXPECT_EQ(run("ws_dome_probe", "{}"),
            "{\"id\":1,\"ok\":true,\"n\":1,\"funcs\":[{\"ra\":\"0x00000000\",\"n\":2,\"max_sz\":300}]}\n");
  // Switched off again, since the probe would otherwise keep counting projections made by later
  // tests.
  run("ws_dome_probe", "{\"on\":0}");

  // Two separate refusals: no address given, and an address given while no site is configured.
  EXPECT_EQ(run("ws_aspect_cone_site", "{}"), "{\"id\":1,\"ok\":false,\"error\":\"missing address\"}\n");
  EXPECT_EQ(run("ws_aspect_cone_site", "{\"address\":\"80012345\"}"),
            "{\"id\":1,\"ok\":false,\"error\":\"aspect-cone site not configured\"}\n");
}

TEST_F(DeviceCommands, NativeWideHudBackdropsAndRefill) {
  EXPECT_EQ(run("ws_hud_mode", "{}"), "{\"id\":1,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}\n");
  // A negative value is handled as if the field were absent, while any positive one is stored as
  // 1.
  EXPECT_EQ(run("ws_hud_mode", "{\"tag_rects\":-1}"), run("ws_hud_mode", "{}"));
  EXPECT_EQ(run("ws_hud_mode", "{\"tag_rects\":5}"), "{\"id\":1,\"ok\":true,\"tag_rects\":1}\n");
  run("ws_hud_mode", "{\"tag_rects\":0}");

  // Only the keys are compared, as the ring's contents are not set up by this test.
  const Json ring = dbgtest::parse_reply(run("ws_backdrop_ring", "{}"));
  EXPECT_EQ(keys(ring), (std::vector<std::string>{"id", "ok", "seq", "n", "ents"}));
  const std::string groups = run("ws_ui_groups", "{}");
  EXPECT_EQ(groups.rfind("{\"id\":1,\"ok\":true,\"", 0), 0u) << groups.substr(0, 100);
  dbgtest::parse_reply(groups);

  const int32_t margin = g_ws_bd_margin;
  // The sign of the margin selects the mode: negative for whole-row, 0 for off, positive for
  // widen-cols. That is why -1 cannot mark an absent value here and -123456789 is used instead.
  EXPECT_EQ(run("ws_backdrop_margin", "{\"m\":-5}"), "{\"id\":1,\"ok\":true,\"margin\":-5,\"mode\":\"whole-row\"}\n");
  EXPECT_EQ(run("ws_backdrop_margin", "{}"), "{\"id\":1,\"ok\":true,\"margin\":-5,\"mode\":\"whole-row\"}\n");
  EXPECT_EQ(run("ws_backdrop_margin", "{\"m\":-123456789}"),
            "{\"id\":1,\"ok\":true,\"margin\":-5,\"mode\":\"whole-row\"}\n") << "the absent marker";
  EXPECT_EQ(dbgtest::parse_reply(run("ws_backdrop_margin", "{\"m\":0}"))["mode"].str(), "off");
  EXPECT_EQ(dbgtest::parse_reply(run("ws_backdrop_margin", "{\"m\":12}"))["mode"].str(), "widen-cols");
  // Restores the saved margin by writing the variable, so the value goes back without passing
  // through the command's checks.
  g_ws_bd_margin = margin;

  // Both searches must find the text at the same place. They would also be equal if neither found
  // it, so the following check rules out npos.
  EXPECT_EQ(run("kzp5_freshfix", "{\"validate\":0}").find(",\"validate_total\":0,\"validate_bad\":-1}"),
            run("kzp5_freshfix", "{}").find(",\"validate_total\":0,\"validate_bad\":-1}"));
  EXPECT_NE(run("kzp5_freshfix", "{}").find(",\"validate_total\":0,\"validate_bad\":-1}"), std::string::npos);
  EXPECT_EQ(dbgtest::parse_reply(run("kzp5_freshfix", "{\"on\":1}"))["freshfix"].u64(), 1u);
  EXPECT_EQ(dbgtest::parse_reply(run("kzp5_freshfix", "{\"on\":0}"))["freshfix"].u64(), 0u);
}

TEST_F(DeviceCommands, NativeWideAndScanlines) {
  // Mode and nw_extra are read once, before any request. The expected replies therefore also state
  // that flipping native_wide alone changes neither of them.
  GpuWsDebug d{};
  gpu_ws_get_debug(&d);
  const auto nw = [&](int on) {
    return "{\"id\":1,\"ok\":true,\"native_wide\":" + std::to_string(on) + ",\"mode\":" + std::to_string(d.mode) +
           ",\"nw_extra\":" + std::to_string(d.nw_extra) + "}\n";
  };
  EXPECT_EQ(run("ws_nw", "{\"on\":3}"), nw(1));
  EXPECT_EQ(psx_ws_get_native_wide(), 1);
  EXPECT_EQ(run("ws_nw", "{}"), nw(1)) << "no on: only the report";
  // A negative on leaves the setting as it is, like a request without the field; only 0 switches
  // it off.
  EXPECT_EQ(run("ws_nw", "{\"on\":-1}"), nw(1));
  EXPECT_EQ(run("ws_nw", "{\"on\":0}"), nw(0));

  // The rows share one state and must run in this order. A strength outside 0..100 is ignored, so
  // 150 and -3 both leave the earlier 40, while 0 is a valid strength. Each request changes only
  // the fields it names.
  struct Row {
    const char* line;
    const char* reply;
  } rows[] = {
      {"{\"on\":1,\"pct\":40}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n"},
      {"{\"pct\":150}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n"},
      {"{\"pct\":-3}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":40}\n"},
      {"{\"pct\":0}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":0}\n"},
      {"{\"pct\":33}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":33}\n"},
      {"{\"on\":0}", "{\"id\":1,\"ok\":true,\"scanlines\":0,\"strength_pct\":33}\n"},
      {"{\"on\":7,\"pct\":100}", "{\"id\":1,\"ok\":true,\"scanlines\":1,\"strength_pct\":100}\n"},
      {"{\"on\":0,\"pct\":0}", "{\"id\":1,\"ok\":true,\"scanlines\":0,\"strength_pct\":0}\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(run("scanline", r.line), r.reply) << r.line;
}

TEST_F(DeviceCommands, BackdropStretchAndItsDebugSelector) {
  // The order of these five values is the order in which they are restored by index at the end of
  // the test.
  const int32_t saved[] = {g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                           g_dbg_mode};
  // Known values go straight into the variables the commands report, so every figure in the
  // replies can be compared without drawing anything.
  g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_thresh = 24, g_ws_bd_phase_mode = 1;
  g_bdg_applied = 2, g_bdg_prims = 17, g_bdg_cur = 426, g_bdg_base = 320, g_bdg_w = 106, g_bdg_off = -53;
  g_ws_backdrop_lo = 0x00012340u, g_ws_backdrop_hi = 0x0001FFFCu;
  g_bdg_src_lo = 0x000A0000u, g_bdg_src_hi = 0x000AFFF0u;
  // The part both replies share. Counters are decimal, while addresses are printed as eight
  // lower-case hex digits without a prefix.
  const std::string figures =
      ",\"dbg\":{\"applied\":2,\"prims\":17,\"wide_cur\":426,\"base\":320,\"wide_w\":106,\"off\":-53,"
      "\"bd_lo\":\"00012340\",\"bd_hi\":\"0001fffc\",\"src_lo\":\"000a0000\",\"src_hi\":\"000afff0\"}}\n";
  EXPECT_EQ(run("ws_backdrop_stretch", "{}"),
            "{\"id\":1,\"ok\":true,\"on\":1,\"pct\":0,\"thresh\":24,\"mode\":1" + figures);
  // Here on is stored as 5, not reduced to 1 as other switches do. The threshold of -1 leaves the
  // 24 from before.
  EXPECT_EQ(run("ws_backdrop_stretch", "{\"on\":5,\"pct\":30,\"thresh\":-1,\"mode\":0}"),
            "{\"id\":1,\"ok\":true,\"on\":5,\"pct\":30,\"thresh\":24,\"mode\":0" + figures)
      << "stored unchanged; a negative value leaves its setting";

  // Switched off first, so that the on value of 1 in the next reply can only have come from the
  // mode field. The phase mode was set to 0 just above and has to return to 1 in the same way.
  g_ws_bd_stretch_on = 0;
  g_dbg_lo = 0x100, g_dbg_hi = 0x200, g_dbg_clut = 0x7FFF;
  g_dbg_match_n = 9, g_dbg_match_tagged = 4;
  EXPECT_EQ(run("ws_dbg_stretch", "{\"mode\":0}"),
            "{\"id\":1,\"ok\":true,\"mode\":0,\"on\":1,\"pct\":30,\"lo\":\"00000100\",\"hi\":\"00000200\","
            "\"clut\":\"7fff\",\"matched\":9,\"matched_tagged\":4,\"applied\":2}\n")
      << "a mode also switches the stretch on in phase mode 1";
  EXPECT_EQ(g_ws_bd_phase_mode, 1);
  // Addresses keep their low 29 bits: 0x80012345 becomes 00012345 and FFFFFFFF becomes 1fffffff.
  // The clut keeps 16 bits, so 0x12345 becomes 2345.
  EXPECT_EQ(run("ws_dbg_stretch", "{\"mode\":12,\"pct\":7,\"lo\":\"0x80012345\",\"hi\":\"FFFFFFFF\",\"clut\":\"0x12345\"}"),
            "{\"id\":1,\"ok\":true,\"mode\":12,\"on\":1,\"pct\":7,\"lo\":\"00012345\",\"hi\":\"1fffffff\",\"clut\":"
            "\"2345\",\"matched\":9,\"matched_tagged\":4,\"applied\":2}\n");
  g_ws_bd_stretch_on = 0;
  // With mode -1 only the address is stored: decimal 4096 is 0x1000. The stretch, switched off one
  // line earlier, has to stay off.
  EXPECT_EQ(dbgtest::parse_reply(run("ws_dbg_stretch", "{\"mode\":-1,\"lo\":4096}"))["lo"].str(), "00001000")
      << "a bare number is decimal; no mode leaves the stretch alone";
  EXPECT_EQ(g_ws_bd_stretch_on, 0);

  g_ws_bd_stretch_on = saved[0], g_ws_bd_stretch_pct = saved[1], g_ws_bd_phase_thresh = saved[2];
  g_ws_bd_phase_mode = saved[3], g_dbg_mode = saved[4];
  g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
  g_dbg_match_n = g_dbg_match_tagged = 0;
}

TEST_F(DeviceCommands, CensusPathsStayInTheRunFolder) {
  psx_test::TempDir outside;
  psx_test::TempDir dir(true);
  // A link inside the run folder that leads out of it. The path out/x.csv has no dots and is
  // relative, so it can be refused only by looking at what the folder entry is.
  ASSERT_EQ(symlink(outside.path().c_str(), "out"), 0);
  const uint64_t seq = gpu_ws_census_seq();
  EXPECT_EQ(run("ws_census", "{\"action\":\"off\",\"start\":0,\"end\":5}"),
            "{\"id\":1,\"ok\":true,\"on\":0,\"seq\":" + std::to_string(seq) + "}\n")
      << "the action wins over a dump";
  // The one entry is the link itself, which shows that the request with both an action and a range
  // wrote no dump.
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(run("ws_census", "{\"start\":0}"),
            "{\"id\":1,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}\n");
  const std::string refused = "{\"id\":1,\"ok\":false,\"error\":\"path refused (relative path inside the run folder only)\"}\n";
  // Absolute, climbing, empty and linked paths must all give the same refusal. The third climbs
  // out only after first entering a folder, so checking just the beginning of the path would miss
  // it.
  for (const char* out : {"/tmp/x.csv", "../x.csv", "a/../../x.csv", "", "out/x.csv"}) {
    EXPECT_EQ(run("ws_census", std::string("{\"start\":0,\"end\":9,\"out\":\"") + out + "\"}"), refused) << out;
  }
  EXPECT_EQ(entries(outside.path()), 0u);
  // The unquoted name runs up to the closing brace and keeps its quote. In the reply that quote
  // must be escaped, otherwise the text would end early and parsing would fail.
  const Json j = dbgtest::parse_reply(run("ws_census", "{\"start\":0,\"end\":9,\"out\":we\"ird.csv}"));
  EXPECT_EQ(j["path"].str(), "we\"ird.csv") << "echoed escaped";
  // The first request switched the census off, so it is switched on again before leaving.
  run("ws_census", "{\"action\":\"on\"}");
}

// ---- OpenGL without a pipeline -------------------------------------------------

TEST_F(DeviceCommands, OpenGlCommandsWithoutAPipeline) {
  // The total is left open, so only the start of the reply is compared.
  EXPECT_EQ(run("gl_coh_ring", "{\"n\":5,\"frame_min\":3}").rfind("{\"id\":1,\"ok\":true,\"total\":", 0), 0u);
  EXPECT_EQ(run("frame_perf", "{}"),
            "{\"id\":1,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL frames "
            "yet)\"}\n");
  // An unknown mode such as 7 falls back to 0, while a negative one only reports: after mode 2, a
  // request with -1 still answers 2.
  EXPECT_EQ(run("gl_ws_ablate", "{\"mode\":7}"), "{\"id\":1,\"ok\":true,\"mode\":0}\n");
  EXPECT_EQ(run("gl_ws_ablate", "{\"mode\":2}"), "{\"id\":1,\"ok\":true,\"mode\":2}\n");
  EXPECT_EQ(run("gl_ws_ablate", "{\"mode\":-1}"), "{\"id\":1,\"ok\":true,\"mode\":2}\n");
  run("gl_ws_ablate", "{\"mode\":0}");
  const std::string refused = "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n";
  // The rectangle ends at column 1028, beyond the 1024 of VRAM. A bad rectangle and a missing
  // pipeline share one error text, so these replies alone do not show which check refused.
  EXPECT_EQ(run("gl_fbo_peek", "{\"x\":1020,\"w\":8}"), refused);
  EXPECT_EQ(run("gl_fbo_peek", "{\"x\":2147483647,\"y\":2147483647,\"w\":128,\"h\":128}"), refused);
  EXPECT_EQ(run("gl_fbo_peek", "{}"), refused) << "no pipeline";
  EXPECT_EQ(run("gl_vram_diff", "{}"), "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
  EXPECT_EQ(dbgtest::parse_reply(run("gl_interp", "{}"))["enabled"].u64(), 0u);
  EXPECT_EQ(dbgtest::parse_reply(run("gl_present_ring", "{\"n\":0}"))["events"].size(), 0u);
}

TEST_F(DeviceCommands, FrontEndPresentRing) {
  // The ring belongs to the process and may already hold records, so the expected totals, sequence
  // numbers and indexes are counted from here.
  const uint64_t before = present_ring_total();
  present_ring_commit(PRESENT_KIND_BLANK, 320, 240, 0);
  // The commit returns the stored record, so a mark can still be added to it afterwards and
  // appears in the dump.
  present_ring_commit(PRESENT_KIND_WIDENED, 320, 240, 426)->fallback = 1;
  // Kind 7 has no name, and the reply must show it as a question mark.
  present_ring_commit(7, 256, 224, 256);
  const Json all = dbgtest::parse_reply(run("present_ring", "{}"));
  EXPECT_EQ(keys(all), (std::vector<std::string>{"id", "ok", "total", "events"}));
  EXPECT_EQ(all["total"].u64(), before + 3);
  ASSERT_EQ(all["events"].size(), before + 3) << "fewer than n: from sequence 0";
  // The list starts at sequence 0, so index and sequence number agree. Each event is a plain
  // array: position 0 is the sequence, 2 the kind, 3 the presented width, 4 and 5 the source size
  // and 8 the fallback mark. Moving a column breaks readers that go by position.
  const Json& wide = all["events"][before + 1];
  ASSERT_EQ(wide.size(), 13u);
  EXPECT_EQ(wide[0].u64(), before + 1);
  EXPECT_EQ(wide[2].str(), "wide");
  EXPECT_EQ(wide[3].u64(), 426u);
  EXPECT_EQ(wide[4].u64(), 320u);
  EXPECT_EQ(wide[5].u64(), 240u);
  EXPECT_EQ(wide[8].u64(), 1u) << "the fallback mark";
  EXPECT_EQ(all["events"][before][2].str(), "blank");
  EXPECT_EQ(all["events"][before + 2][2].str(), "?");

  // A limit picks the newest records but lists them oldest first, so of the three the last two
  // come back, starting with the wide one.
  const Json two = dbgtest::parse_reply(run("present_ring", "{\"n\":2}"));
  ASSERT_EQ(two["events"].size(), 2u);
  EXPECT_EQ(two["events"][0][0].u64(), before + 1);
  EXPECT_EQ(dbgtest::parse_reply(run("present_ring", "{\"n\":-5}"))["events"].size(), 1u) << "clamped to 1";

  // Past a ring's worth only held records are listed.
  while (present_ring_total() < PRESENT_RING_SIZE + 10) present_ring_commit(PRESENT_KIND_NATIVE_43, 320, 240, 320);
  // Ten records more than the ring holds have been committed, so 0 to 9 are overwritten and the
  // oldest one left is number 10.
  const Json held = dbgtest::parse_reply(run("present_ring", "{\"n\":99999}"));
  ASSERT_EQ(held["events"].size(), static_cast<size_t>(PRESENT_RING_SIZE));
  EXPECT_EQ(held["events"][0][0].u64(), 10u);
  EXPECT_EQ(held["events"][0][2].str(), "native43");
}

// ---- interrupts, timers, DMA --------------------------------------------------------

TEST_F(DeviceCommands, InterruptRegisters) {
  // Pending is the status masked by the enabled sources: 0xD & 0x5 = 0x5. No CPU is attached yet,
  // so the COP0 fields read 0.
  i_stat = 0xD;
  i_mask = 0x5;
  EXPECT_EQ(run("irq_state", "{}"),
            "{\"id\":1,\"ok\":true,\"i_stat\":\"0x0000000D\",\"i_mask\":\"0x00000005\",\"pending\":\"0x00000005\","
            "\"cop0_sr\":\"0x00000000\",\"IEc\":0,\"IM2\":0,\"BEV\":0,\"dpcr\":\"0x07654321\",\"dicr\":\"0x00000000\"}\n");
  CPUState cpu{};
  // Sets bit 0 (interrupts enabled), bit 10 (the hardware interrupt line) and bit 22 (boot
  // exception vectors), one for each of the three flags the reply takes apart.
  cpu.cop0[PSX_COP0_SR] = 0x00400401;
  debug_server_set_cpu(&cpu);
  const Json j = dbgtest::parse_reply(run("irq_state", "{}"));
  EXPECT_EQ(j["IEc"].u64(), 1u);
  EXPECT_EQ(j["IM2"].u64(), 1u);
  EXPECT_EQ(j["BEV"].u64(), 1u);
  psx_write_word(0x1F8010F4, 0x00008000);  // bit 15 forces the interrupt: bit 31 is computed
  EXPECT_EQ(dbgtest::parse_reply(run("irq_state", "{}"))["dicr"].hex() >> 31, 1u);

  i_mask = 0;
  // 4294967295 is the largest 32-bit value and stands for no event due. With none of the sources
  // expecting anything, the combined figure is the same.
  EXPECT_EQ(run("cycles_to_next_event", "{}"),
            "{\"id\":1,\"ok\":true,\"i_stat\":\"0x0000000D\",\"i_mask\":\"0x00000000\",\"cycles_to_next_event\":"
            "4294967295,\"timers\":4294967295,\"cdrom\":4294967295,\"dma\":4294967295,\"sio\":4294967295}\n");
  const Json v = dbgtest::parse_reply(run("vblank_rate", "{}"));
  EXPECT_EQ(keys(v), (std::vector<std::string>{"id", "ok", "cycle_paced_raise", "delivered", "pollhack_raise",
                                               "doff_min", "doff_max", "doff_cnt"}));
}

TEST_F(DeviceCommands, VblankRateDrawingOffsets) {
  // The Y offset is an 11-bit signed field starting at bit 11, so 0x7FF means -1. Without sign
  // extension the minimum would come out as 5 and the maximum as 2047.
  gpu_write_gp0(0xE5000000u | (0x7FFu << 11));  // y = -1
  gpu_write_gp0(0xE5000000u | (20u << 11));
  gpu_write_gp0(0xE5000000u | (5u << 11));
  // The first tick closes the frame with its three offsets: minimum -1, maximum 20, count 3.
  gpu_vblank_tick();
  gpu_vblank_tick();  // a frame without any keeps the last frame's
  const Json v = dbgtest::parse_reply(run("vblank_rate", "{}"));
  EXPECT_EQ(v["doff_min"].i64(), -1);
  EXPECT_EQ(v["doff_max"].i64(), 20);
  EXPECT_EQ(v["doff_cnt"].u64(), 3u);
}

TEST_F(DeviceCommands, TimersAndDmaState) {
  // Writes go through the guest registers, so the test also covers the path from register to
  // report.
  psx_write_word(0x1F801128, 500);  // counter 2 target
  psx_write_word(0x1F801124, 0x0218);
  const Json t = dbgtest::parse_reply(run("timers_state", "{}"));
  ASSERT_EQ(t["timers"].size(), 3u);
  EXPECT_EQ(t["timers"][2]["ch"].u64(), 2u);
  EXPECT_EQ(t["timers"][2]["target"].u64(), 500u);
  EXPECT_EQ(t["timers"][2]["mode"].str().substr(0, 2), "0x");
  EXPECT_EQ(keys(t["timers"][0]), (std::vector<std::string>{"ch", "counter", "mode", "target", "irq_line", "frac"}));

  // Written through the DMA register and read back in the dump, which shows that entry 2 of the
  // list is channel 2.
  psx_write_word(0x1F8010A0, 0x80040000);  // channel 2 MADR
  const Json d = dbgtest::parse_reply(run("dma_state", "{}"));
  ASSERT_EQ(d["channels"].size(), 7u);
  EXPECT_EQ(d["channels"][2]["madr"].hex(), 0x80040000u);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"id", "ok", "dpcr", "dicr", "channels", "gpu_ot", "gpu_ot_chcr",
                                               "gpu_ot_cancels"}));
  EXPECT_EQ(d["gpu_ot_cancels"].size(), 0u);
}

TEST_F(DeviceCommands, DmaTraceWindow) {
  EXPECT_EQ(run("dma_trace_clear", "{}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(run("dma_trace_dump", "{}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
  // 20,000 records overrun the 16,384 the trace holds, so the oldest still held is 20000 - 16384 =
  // 3616.
  for (int i = 0; i < 20000; ++i) psx_write_word(0x1F8010F4, 0);  // one DICR write record each
  const Json j = dbgtest::parse_reply(run("dma_trace_dump", "{\"count\":10}"));
  EXPECT_EQ(j["total"].u64(), 20000u);
  EXPECT_EQ(j["oldest"].u64(), 3616u);
  ASSERT_EQ(j["emitted"].u64(), 10u);
  // A count takes the newest records in rising order, here 19990 to 19999.
  EXPECT_EQ(j["entries"][0]["seq"].u64(), 19990u);
  EXPECT_EQ(j["entries"][9]["seq"].u64(), 19999u);
  EXPECT_EQ(j["entries"][0]["kind"].str(), "write");
  // DICR belongs to no single channel, so the channel is -1, printed as an unsigned 32-bit number.
  EXPECT_EQ(j["entries"][0]["ch"].u64(), 4294967295u);
  EXPECT_EQ(dbgtest::parse_reply(run("dma_trace_dump", "{\"count\":99999}"))["emitted"].u64(), 16384u);
  dma_debug_clear_trace();
}

TEST_F(DeviceCommands, EmptyDeviceHistories) {
  // This history is cleared by a direct call, while the three CD-ROM histories below are cleared
  // through their commands.
  dma_debug_clear_cdrom_history();
  EXPECT_GT(dbgtest::parse_reply(run("cdrom_trace_dump", "{}"))["total"].u64(), 0u) << "the controller's start-up";
  for (const char* cmd : {"cdrom_sector_history_clear", "cdrom_command_history_clear", "cdrom_trace_clear"}) {
    EXPECT_EQ(run(cmd, "{}"), "{\"id\":1,\"ok\":true}\n") << cmd;
  }
  for (const char* cmd : {"cdrom_sector_history", "cdrom_command_history", "cdrom_trace_dump", "dma_cdrom_history"}) {
    // The lower frame limit is above the upper one. Such a range must give the usual empty reply,
    // not an error.
    EXPECT_EQ(run(cmd, "{\"frame_lo\":5,\"frame_hi\":2}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n")
        << cmd;
  }
  // The requested 5000 bytes are cut to what is there. Without a delivered sector that is 0, and
  // the hex text is empty.
  const std::string dump = run("cdrom_sector_dump", "{\"len\":5000}");
  const Json d = dbgtest::parse_reply(dump);
  EXPECT_EQ(d["len"].u64(), 0u) << "no sector delivered yet";
  EXPECT_EQ(d["hex"].str(), "");
  EXPECT_EQ(keys(d), (std::vector<std::string>{"id", "ok", "current", "last", "offset", "len", "hex"}));
  const Json s = dbgtest::parse_reply(run("cdrom_state", "{}"));
  EXPECT_EQ(s["has_disc"].u64(), 0u);
  EXPECT_EQ(s.members.size(), 36u);
  // With the count of 36 this pins the end of the list, so a field appended to cdrom_state shows
  // up here.
  EXPECT_EQ(s.members.back().first, "i_stat");
}

// ---- SPU and audio ------------------------------------------------------------

TEST_F(DeviceCommands, SpuRegistersAndSoundRam) {
  const Json s = dbgtest::parse_reply(run("spu_status", "{}"));
  EXPECT_EQ(s.members.size(), 31u);
  const Json v = dbgtest::parse_reply(run("spu_voices", "{}"));
  ASSERT_EQ(v["voices"].size(), 24u);
  EXPECT_EQ(v["voices"][23]["v"].u64(), 23u);

  uint8_t* ram = spu_get_ram();
  // Fills the last 16 bytes of the 512 KiB sound RAM with A0 to AF. A request for 64 bytes from
  // there must stop at the end and report a length of 16.
  for (int i = 0; i < 16; ++i) ram[0x7FFF0 + i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(run("spu_ram", "{\"addr\":\"0x7FFF0\",\"len\":64}"),
            "{\"id\":1,\"ok\":true,\"addr\":\"0x7FFF0\",\"len\":16,\"hex\":\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"}\n");
  // 524288 is 0x80000, one past the last byte: accepted, but with nothing to return. The negative
  // addresses below must give length 0 as well, even with a negative length.
  EXPECT_EQ(run("spu_ram", "{\"addr\":524288}"),
            "{\"id\":1,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n");
  EXPECT_EQ(dbgtest::parse_reply(run("spu_ram", "{\"addr\":-5}"))["len"].u64(), 0u);
  EXPECT_EQ(dbgtest::parse_reply(run("spu_ram", "{\"addr\":-2147483648,\"len\":-5}"))["len"].u64(), 0u);

  // This reply ends with two newlines, and the exact text is part of what is compared.
  EXPECT_EQ(run("spu_events_reset", "{}"), "{\"id\":1,\"ok\":true}\n\n");
  EXPECT_EQ(run("spu_events", "{}"), "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n");
  // Pitch and control are written before the key-on, so the recorded event can show the pitch of
  // 0x1234.
  psx_write_half(0x1F801C00, 0x3FFF);
  psx_write_half(0x1F801C04, 0x1234);  // voice 0 pitch
  psx_write_half(0x1F801DAA, 0xC000);
  psx_write_half(0x1F801D88, 1);  // key on
  // Renders zero frames, so no output buffer is needed. The events are read only after this call.
  spu_render(nullptr, 0);
  const Json e = dbgtest::parse_reply(run("spu_events", "{}"));
  ASSERT_GE(e["count"].u64(), 1u);
  EXPECT_EQ(e["events"][0]["kind"].str(), "KEYON");
  EXPECT_EQ(e["events"][0]["pitch"].str(), "0x1234");
}

TEST_F(DeviceCommands, AudioStatsEventsAndWav) {
  const Json s = dbgtest::parse_reply(run("audio_stats", "{}"));
  ASSERT_EQ(s["taps"].size(), 3u);
  EXPECT_EQ(s["taps"][1]["name"].str(), "cd_in");
  EXPECT_EQ(s["out"]["active"].u64(), 0u);
  EXPECT_EQ(s["out"]["fill_ms"].text, "0.0");
  // The second event has a kind without a name and a negative argument: it must appear as a
  // question mark with -1 printed as 0xFFFFFFFF. A count of 2 picks exactly these two, whatever
  // was recorded earlier.
  audio_trace_event(AUDIO_EV_MUTE, 1, 2);
  audio_trace_event(42, -1, 3);
  const Json e = dbgtest::parse_reply(run("audio_events", "{\"count\":2}"));
  ASSERT_EQ(e["count"].u64(), 2u);
  EXPECT_EQ(e["events"][0]["kind"].str(), "MUTE");
  EXPECT_EQ(e["events"][1]["kind"].str(), "?");
  EXPECT_EQ(e["events"][1]["a"].str(), "0xFFFFFFFF");

  psx_test::TempDir dir(true);
  const int16_t frames[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  // The eight samples are four stereo frames, pushed to tap 1. Start and count in the requests
  // below are measured in frames.
  audio_trace_pcm(1, frames, 4);
  const uint64_t total = audio_trace_tap_total(1);
  EXPECT_EQ(run("audio_wav", "{\"tap\":1}"), "{\"id\":1,\"ok\":false,\"err\":\"missing path\"}\n");
  const std::string failed = "{\"id\":1,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n";
  // Two ways to fail with one message: a tap that does not exist, and a start equal to the total,
  // which leaves no frames to write.
  EXPECT_EQ(run("audio_wav", "{\"path\":\"a.wav\",\"tap\":4}"), failed);
  EXPECT_EQ(run("audio_wav", "{\"path\":\"a.wav\",\"tap\":1,\"start\":" + std::to_string(total) + "}"), failed);
  // Start may also be given as a quoted number. Starting at total - 1 selects the last frame
  // pushed, the pair 4 and -4.
  EXPECT_EQ(run("audio_wav", "{\"path\":\"one.wav\",\"tap\":1,\"start\":\"" + std::to_string(total - 1) +
                                         "\",\"count\":1}"),
            "{\"id\":1,\"ok\":true,\"tap\":1,\"frames\":1,\"rate\":44100,\"tap_total\":" + std::to_string(total) +
                "}\n");
  const std::string one = psx_test::read_file(dir.file("one.wav"));
  // 44 bytes of WAV header and 4 bytes for one 16-bit stereo frame.
  ASSERT_EQ(one.size(), 48u);
  // Little-endian 4 is 04 00 and -4 is FC FF. The explicit length is needed because the literal
  // contains a zero byte, at which a plain conversion would stop.
  EXPECT_EQ(one.substr(44), std::string("\x04\x00\xFC\xFF", 4));
  // A count of -1 asks for everything still held, which is the whole total until the tap's ring
  // has filled and the ring's size after that.
  EXPECT_EQ(dbgtest::parse_reply(run("audio_wav", "{\"path\":\"all.wav\",\"tap\":1,\"count\":-1}"))["frames"].u64(),
            total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES);
}

// ---- inactive traces -----------------------------------------------------------

TEST_F(DeviceCommands, InactiveTracesAnswerEmpty) {
  // The replies are compared byte for byte, including the line breaks inside some empty lists and
  // the doubled newline at their end. A window request needs a usable byte_seq: 0 is valid, while
  // a missing one, -1 and plain text give the error. synth_recurse sends no reply at all.
  struct Row {
    const char* cmd;
    const char* line;
    const char* reply;
  } rows[] = {
      {"synth_recurse", "{}", ""},
      {"chain_trace", "{}", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {"sio_pc_trace", "{}", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {"sio_pc_window", "{\"byte_seq\":0}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":0,\"entries\":[\n],\"emitted\":0}\n\n"},
      {"sio_pc_window", "{\"byte_seq\":\"-1\"}", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"sio_ctrl_reg_trace", "{}", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {"sio_ctrl_reg_window", "{}", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"sio_ctrl_reg_window", "{\"byte_seq\":7}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[\n],\"emitted\":0}\n\n"},
      {"sio_ctrl_reg_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
      {"restore_trace", "{}", "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {"restore_trace_window", "{\"byte_seq\":12}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":12,\"entries\":[],\"emitted\":0}\n"},
      {"restore_trace_window", "{\"byte_seq\":\"x\"}", "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"restore_trace_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
      {"thread_trace", "{\"tcb\":3,\"kind\":1,\"frame_lo\":2}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}\n"},
      {"thread_trace_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(run(r.cmd, r.line), r.reply) << r.cmd << " " << r.line;
}

}  // namespace

namespace {

// ---- hostile requests ----------------------------------------------------------

// Every command of the device families.
const char* const kDeviceCommands[] = {
    "phase_profile", "starv_ring", "phase_hot", "parity_dump", "parity_ctl", "devtrace_dump", "devtrace_ctl",
    "latency", "vk_perf", "stack_profile", "xprobe", "xprobe_arm", "xprobe_watch", "ce_profile", "gpu_state",
    "geom_correction", "pgxp", "ws_aspect_cone_site", "ws_margin", "kernel_bless", "ws_aspect", "ws_far_threshold",
    "ws_dome", "ws_dome_probe", "mem_words", "vram_peek", "gl_coh_ring", "gl_present_ring", "frame_perf",
    "gl_ws_ablate", "gl_interp", "gl_wide_fast", "chain_trace", "gl_fbo_peek", "gl_vram_diff", "irq_state",
    "vblank_rate", "cycles_to_next_event", "timers_state", "cdrom_state", "cdrom_sector_dump", "cdrom_sector_history",
    "cdrom_sector_history_clear", "cdrom_command_history", "cdrom_command_history_clear", "cdrom_trace_dump",
    "cdrom_trace_clear", "dma_state", "dma_trace_dump", "dma_trace_clear", "dma_cdrom_history", "sio_state",
    "ws_hud_mode", "ws_backdrop_ring", "ws_ui_groups", "ws_backdrop_margin", "ws_census", "kzp5_freshfix",
    "mc_status", "spu_status", "spu_voices", "spu_ram", "spu_events", "spu_events_reset", "audio_stats",
    "audio_wav", "audio_events", "card_buffer_dump", "sio_arm_audit", "sio_burst_stats", "pace_state", "sio_trace",
    "sio_trace_window", "sio_pc_trace", "sio_pc_window", "sio_ctrl_reg_trace", "sio_ctrl_reg_window",
    "sio_ctrl_reg_clear", "restore_trace", "restore_trace_window", "restore_trace_clear", "thread_trace",
    "thread_trace_clear"};

// Sends every listed command a request in which all known fields hold the same unusual value, and
// requires a reply that parses and carries the request's id. The same is repeated with the request
// at the very end of a long line.
TEST_F(DeviceCommands, HostileFieldsGetJsonReplies) {
  psx_test::TempDir dir(true);
  // Text where numbers are expected, negative values, a number beyond 32 bits, both ends of the
  // int range, NaN and an empty string.
  const std::string fields[] = {"\"abc\"", "-5", "99999999999", "2147483647", "-2147483648", "\"-nan\"", "\"\""};
  // Fields from all commands are mixed together, so each command also receives many it does not
  // know. The array hides the keys() helper within this test.
  const char* keys[] = {"count", "n", "x", "y", "w", "h", "addr", "len", "offset", "seq", "before", "after", "tap",
                        "start", "window", "top", "num", "den", "on", "thr", "t", "value", "mode", "slot", "frame_lo",
                        "frame_hi", "tolerance", "byte_seq", "path", "set", "targets", "address", "lba", "cyc_lo",
                        "cyc_hi", "src", "pct", "arm", "reset"};
  // A line of 8,191 bytes: the fields at its end.
  std::string pad(8191, ' ');
  for (const char* cmd : kDeviceCommands) {
    for (const std::string& value : fields) {
      std::string line = "{\"cmd\":\"" + std::string(cmd) + "\"";
      for (const char* k : keys) line += ",\"" + std::string(k) + "\":" + value;
      line += "}";
      // The second form puts spaces in front so that the line is 8,191 bytes long, with the
      // closing brace as its last byte. A reader that cuts long lines would lose the fields.
      for (const std::string& l : {line, pad.substr(0, 8191 - line.size()) + line}) {
        const std::string reply = run(cmd, l);
        Json j;
        std::string error;
        // Stops at the first reply that does not parse and prints the command, the value and the
        // start of the reply, since an answer of any size could follow.
        ASSERT_TRUE(dbgtest::parse_json(reply, &j, &error)) << cmd << " " << value << ": " << error << ": "
                                                            << reply.substr(0, 300);
        EXPECT_EQ(j["id"].u64(), 1u) << cmd;
      }
    }
  }
  // Nothing was written for the requests with paths.
  EXPECT_EQ(entries(dir.path()), 0u);
  // The arm and targets fields above may have left traces and watches active, so they are cleared
  // for later tests.
  parity_trace_arm(0);
  device_trace_arm(0);
  dirty_ram_xprobe_watch_set("");
}

TEST_F(DeviceCommands, WavPathsStayInTheRunFolder) {
  psx_test::TempDir outside;
  psx_test::TempDir dir(true);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), "out"), 0);
  // A link to a file that does not exist yet. Opening it for writing would create that file in the
  // other folder, so testing only whether the target exists is not enough.
  ASSERT_EQ(symlink(outside.file("x.wav").c_str(), "dangling.wav"), 0);
  const int16_t frames[4] = {1, 2, 3, 4};
  // Puts two frames into tap 0, so the requests below have data to write and cannot fail just
  // because the ring is empty.
  audio_trace_pcm(0, frames, 2);
  const std::string refused = "{\"id\":1,\"ok\":false,\"err\":\"path refused (relative path inside the run folder only)\"}\n";
  // The path sub/../x.wav would end up inside the folder but is refused as well, since it contains
  // a parent step. The path sub/ names no file, and no/such/x.wav lies in a folder that does not
  // exist.
  for (const char* path : {"/tmp/x.wav", "../x.wav", "a/../../x.wav", "", "out/x.wav", "dangling.wav", "sub/../x.wav",
                           "sub/", "no/such/x.wav"}) {
    EXPECT_EQ(run("audio_wav", std::string("{\"path\":\"") + path + "\"}"), refused) << path;
  }
  EXPECT_EQ(entries(outside.path()), 0u) << "nothing outside the folder changed";
  // A single dot passes the path check and fails only when the file is to be written, hence the
  // other error text.
  EXPECT_EQ(run("audio_wav", "{\"path\":\".\"}"),
            "{\"id\":1,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n")
      << "the run folder itself cannot be replaced";
  // The counterpart to the refusals: an ordinary path in a real subfolder must still work and
  // leave a file with content.
  EXPECT_EQ(dbgtest::parse_reply(run("audio_wav", "{\"path\":\"sub/in.wav\"}"))["ok"].boolean, true);
  EXPECT_FALSE(psx_test::read_file(dir.file("sub/in.wav")).empty());
}

}  // namespace
