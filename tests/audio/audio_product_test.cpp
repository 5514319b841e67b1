// The real executable (its TESTBIOS flavour) in a window under Xvfb, with
// SDL's disk audio driver: a guest program keeps quiet, then holds a tone;
// the device's output file starts with silence and then carries the tone's
// pitch.
#include <elf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;      // the device rate asked for (the disk driver keeps it)
constexpr double kTone = 44100.0 / 56;  // 787.5 Hz

// Power of one frequency over a run of samples (Goertzel).
double goertzel(const int16_t* x, size_t n, size_t stride, double hz) {
  const double w = 2.0 * kPi * hz / kRate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = x[i * stride] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

TEST(AudioProduct, SilenceThenTheVoicesPitch) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "this test needs a display (the test command runs it under Xvfb)";
  psx_test::TempDir dir;
  const std::string exe = dir.file("psxbrenmark");
  fs::copy_file(PSX_TESTBIOS_EXE, exe);
  fs::create_directories(dir.file("work"));
  const std::string raw = dir.file("out.raw");
  // The display and GL libraries keep allocations until exit: no leak report.
  const psx_test::RunResult r = psx_test::run_process(
      exe,
      {"--game", psx_test::test_binary_dir() + "/guest/discs/held_tone/game.toml", "--bios",
       psx_test::guest_rom("discboot")},
      {{"ASAN_OPTIONS", "detect_leaks=0"},
       {"SDL_AUDIODRIVER", "disk"},
       {"SDL_DISKAUDIOFILE", raw},
       {"SDL_DISKAUDIODELAY", "5"},  // four times real time: the ring drains as fast as it fills
       {"PSX_NO_LAUNCHER", "1"}},
      dir.file("work"), {"PSX_HEADLESS", "PSXBRENMARK_AUDIO_LEGACY"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.out.find("execution completed"), std::string::npos) << r.out;

  const std::string bytes = psx_test::read_file(raw);
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  const size_t frames = pcm.size() / 2;

  size_t first = 0;
  while (first < frames && pcm[2 * first] == 0 && pcm[2 * first + 1] == 0) ++first;
  EXPECT_GE(double(first), 0.18 * kRate) << "silence until 180 ms are buffered, and the program's quiet start";
  ASSERT_LT(first, frames) << "no sound at all";

  // The tone's windows: the fundamental stands far above its neighbours.
  constexpr size_t kWindow = 1024;
  int tonal = 0, loud = 0;
  for (size_t at = first; at + kWindow <= frames; at += kWindow) {
    const int16_t* left = &pcm[2 * at];
    double energy = 0;
    for (size_t i = 0; i < kWindow; ++i) energy += double(left[2 * i]) * left[2 * i];
    if (energy < kWindow * 1000.0 * 1000.0) continue;  // gaps and fades
    ++loud;
    const double tone = goertzel(left, kWindow, 2, kTone);
    if (tone > 10 * goertzel(left, kWindow, 2, 650.0) && tone > 10 * goertzel(left, kWindow, 2, 950.0)) ++tonal;
  }
  EXPECT_GE(tonal, 5) << loud << " loud windows";
  EXPECT_GE(tonal * 10, loud * 8) << "most loud windows carry the pitch";
}

// Every thread of the process carries the static thread storage inside its
// stack: SDL starts the legacy audio queue's thread with a 64 KiB stack, and
// a 64 KiB thread_local buffer made that start fail (no sound at all).
TEST(AudioProduct, StaticThreadStorageLeavesRoomForSmallStackThreads) {
  const std::string image = psx_test::read_file(PSX_TESTBIOS_EXE);
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
  uint64_t tls = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    const uint64_t at = eh.e_phoff + static_cast<uint64_t>(i) * eh.e_phentsize;
    ASSERT_LE(at + sizeof(Elf64_Phdr), image.size());
    Elf64_Phdr ph;
    std::memcpy(&ph, image.data() + at, sizeof ph);
    if (ph.p_type == PT_TLS) tls = ph.p_memsz;
  }
  EXPECT_LE(tls, 16u * 1024u) << "static thread storage of the product";
}

}  // namespace
