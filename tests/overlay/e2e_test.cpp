// The overlay loop end to end on TESTBIOS: a translated program calls, in a
// loop, a routine it copied above the overlay region floor. The worker
// prepares the machinery with a toolchain folder laid out like the kit's
// (Debian's python3, this build's psxtrans and the runtime headers); each
// vblank the test ticks automatic capture and polls the runner, which
// compiles the capture with the kit's script; a poll commits the library and
// later calls run natively with the interpreted run's results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/overlay_hash.h"
#include "frontend/frontend_hooks.h"
#include "frontend/overlay_worker.h"
#include "platform/clock.h"
#include "runtime/core/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStop = 0x1F0100;     // the program's stop word (RAM offset)
constexpr uint32_t kResults = 0x1F0000;  // GUEST_RESULT
constexpr int kNativeFrames = 30;        // frames run natively before the stop

struct Loop {
  psx_test::GuestMachine* machine = nullptr;
  int native_frames = 0;
  bool dma_noted = false;
  std::chrono::steady_clock::time_point deadline;
};
Loop g_loop;

uint32_t ram_word(uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
  return v;
}

uint64_t native_dispatches() {
  uint64_t native = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  return native;
}

// The host frame's share of the overlay machinery, with a second of host
// time per frame so the capture intervals pass quickly.
void frame() {
  ++s_frame_count;
  platform_test_clock_advance(1000000000ull);
  if (!g_loop.dma_noted && fntrace_is_game_started()) {
    // What the CD-ROM DMA reports once the game runs.
    overlay_capture_on_dma(0x1F0200, 16, memory_get_ram_ptr() + 0x1F0200);
    g_loop.dma_noted = true;
  }
  overlay_autocapture_tick();
  code_provider_active()->poll();
  if (native_dispatches() > 0) ++g_loop.native_frames;
  if (g_loop.native_frames >= kNativeFrames || std::chrono::steady_clock::now() > g_loop.deadline) {
    uint32_t stop = 1;
    std::memcpy(memory_get_ram_ptr() + kStop, &stop, 4);
  }
}

class OverlayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path());
    const fs::path t = root_ / "overlay_toolchain";
    fs::create_directories(t / "python");
    fs::create_directories(t / "tcc");
    fs::create_symlink(PSX_PYTHON, t / "python" / "python");
    fs::create_symlink(std::string(PSX_KIT_DIR) + "/compile_overlays.py", t / "compile_overlays.py");
    fs::create_symlink(PSX_PSXTRANS, t / "psxbrenmark-game");
    fs::create_symlink(psx_test::source_dir() + "/include", t / "include");
    fs::create_symlink("/usr/bin/tcc", t / "tcc" / "tcc");
    toml_ = (root_ / "game.toml").string();
    ASSERT_TRUE(psx_test::write_file(toml_, "[game]\nname = \"Overlay loop\"\nid = \"OVLTEST\"\nexe = \"x.exe\"\n"
                                            "load_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                            "text_size = \"1000\"\nstack_base = \"801FFF00\"\n"
                                            "[recompiler]\nseeds = \"s.toml\"\n[runtime]\noverlay_cache = true\n"));
  }

  PSXBrenmarkV4::OverlayWorkerInputs inputs() const {
    PSXBrenmarkV4::OverlayWorkerInputs in;
    in.exe_dir = root_;
    in.project_root = root_;
    in.game_id = "OVLTEST";
    in.game_config_path = toml_;
    in.config_hash = PSXBrenmarkV4::overlay_codegen_config_hash(PSXBrenmarkV4::load_game_config(toml_));
    in.backend = "gcc";
    return in;
  }

  // Runs the program with the machinery prepared by the worker; the
  // program's four result words.
  void run(uint32_t results[4]) {
    psx_test::GuestMachine m(psx_test::guest_rom("ovl_loop"));
    testing::internal::CaptureStdout();
    PSXBrenmarkV4::OverlayWorker worker;
    worker.start(inputs());
    worker.join(true);
    const std::string worker_out = testing::internal::GetCapturedStdout();
    ASSERT_NE(worker_out.find("psxbrenmark: overlay autocompile enabled (gcc)"), std::string::npos) << worker_out;
    platform_test_clock_install(1000000000000ull, 0);
    fntrace_set_game_range(0x80010000);
    g_loop = Loop{};
    g_loop.machine = &m;
    g_loop.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    gpu_set_vblank_callback(frame);
    m.run();
    gpu_set_vblank_callback(nullptr);
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    platform_test_clock_uninstall();
    for (int i = 0; i < 4; ++i) results[i] = ram_word(kResults + 4 * i);
  }

  std::string status() const {
    char buf[8192];
    autocompile_status_json(buf, sizeof buf);
    return buf;
  }

  psx_test::TempDir dir_;
  fs::path root_;
  std::string toml_;
};

TEST_F(OverlayE2E, CompiledWhileRunningAndRunNatively) {
  uint32_t r[4];
  run(r);
  EXPECT_GE(g_loop.native_frames, kNativeFrames) << "the library never ran: " << status() << "\n"
                                                 << overlay_loader_last_msg();
  EXPECT_GT(r[0], 0u);
  EXPECT_EQ(r[1], 0u) << "every call, interpreted or native, gave the model's result";
  EXPECT_GT(native_dispatches(), 0u);
  const std::string s = status();
  EXPECT_NE(s.find("\"degraded\":0,"), std::string::npos) << s;
  EXPECT_NE(s.find("\"fails\":0,"), std::string::npos) << s;
  EXPECT_GE(overlay_loader_registered_count(), 1);
  EXPECT_TRUE(psx_test::file_exists((root_ / "overlay_captures.json").string()));
}

TEST_F(OverlayE2E, EveryShadowComparisonPasses) {
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  uint32_t r[4];
  run(r);
  uint64_t calls = 0, divergences = 0;
  overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
  EXPECT_GT(calls, 0u) << status();
  EXPECT_EQ(divergences, 0u);
  char buf[8192];
  overlay_loader_dump_shadow(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"records\":[]}"), std::string::npos) << buf;
  EXPECT_EQ(r[1], 0u);
}

}  // namespace
