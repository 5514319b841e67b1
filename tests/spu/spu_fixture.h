// Shared set-up of the SPU unit tests: a freshly initialised SPU, register
// writes by name, ADPCM blocks placed in sound RAM, one voice keyed on.
#ifndef PSX_TESTS_SPU_FIXTURE_H
#define PSX_TESTS_SPU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/memory/memory.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/cd_audio_ring.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_state.h"
#include "runtime/spu/spu_voice.h"

namespace spu_test {

constexpr uint32_t kCtrl = 0x1F801DAAu;
constexpr uint32_t kStat = 0x1F801DAEu;
constexpr uint32_t kIrqAddr = 0x1F801DA4u;
constexpr uint32_t kXferAddr = 0x1F801DA6u;
constexpr uint32_t kFifo = 0x1F801DA8u;
constexpr uint32_t kKonLo = 0x1F801D88u, kKonHi = 0x1F801D8Au;
constexpr uint32_t kKoffLo = 0x1F801D8Cu, kKoffHi = 0x1F801D8Eu;
constexpr uint32_t kNonLo = 0x1F801D94u, kEonLo = 0x1F801D98u;
constexpr uint32_t kEndxLo = 0x1F801D9Cu, kEndxHi = 0x1F801D9Eu;
constexpr uint32_t kMainL = 0x1F801D80u, kMainR = 0x1F801D82u;
constexpr uint32_t kCdVolL = 0x1F801DB0u, kCdVolR = 0x1F801DB2u;
constexpr uint32_t kMBase = 0x1F801DA2u;
constexpr uint32_t kReverbRegs = 0x1F801DC0u;
constexpr uint32_t kVLout = 0x1F801D84u, kVRout = 0x1F801D86u;

constexpr uint16_t kEnable = 0x8000u;
constexpr uint16_t kIrqEnable = 0x0040u;

inline uint32_t voice_reg(uint32_t v, uint32_t r) { return 0x1F801C00u + 16 * v + r; }

// Register offsets inside a voice.
enum : uint32_t { VOL_L = 0x0, VOL_R = 0x2, PITCH = 0x4, START = 0x6, ADSR_LO = 0x8, ADSR_HI = 0xA, ENV = 0xC, REPEAT = 0xE };

inline void w(uint32_t addr, uint16_t v) { spu_write(addr, v); }
inline uint16_t r(uint32_t addr) { return spu_read(addr); }

// A 16-byte ADPCM block of one repeated nibble.
inline void put_block(uint32_t addr, uint8_t header, uint8_t flags, uint8_t nibble) {
  uint8_t* ram = spu_get_ram();
  ram[addr] = header;
  ram[addr + 1] = flags;
  std::memset(ram + addr + 2, nibble | nibble << 4, 14);
}

// ADSR that reaches 0x7FFF after three samples and holds it: linear attack
// at rate 0, one decay step to sustain, sustain rising at rate 0 (it only
// ever clips back to 0x7FFF); release at rate 0 (two samples to 0).
constexpr uint16_t kAdsrLoFast = 0x000F;
constexpr uint16_t kAdsrHiHold = 0x0000;

struct VoiceSetup {
  uint32_t start = 0x1000;
  uint16_t pitch = 0x1000;
  uint16_t adsr_lo = kAdsrLoFast;
  uint16_t adsr_hi = kAdsrHiHold;
  uint16_t vol_l = 0x3FFF;
  uint16_t vol_r = 0x3FFF;
};

inline void setup_voice(uint32_t v, const VoiceSetup& s) {
  w(voice_reg(v, VOL_L), s.vol_l);
  w(voice_reg(v, VOL_R), s.vol_r);
  w(voice_reg(v, PITCH), s.pitch);
  w(voice_reg(v, START), uint16_t(s.start / 8));
  w(voice_reg(v, ADSR_LO), s.adsr_lo);
  w(voice_reg(v, ADSR_HI), s.adsr_hi);
}

inline void key_on(uint32_t v) { w(v < 16 ? kKonLo : kKonHi, uint16_t(1u << (v & 15))); }
inline void key_off(uint32_t v) { w(v < 16 ? kKoffLo : kKoffHi, uint16_t(1u << (v & 15))); }

inline std::vector<SpuFrame> render(int32_t frames) {
  std::vector<SpuFrame> out(size_t(frames > 0 ? frames : 1));
  spu_render(out.data(), frames);
  return out;
}

inline SpuVoiceState voice_state(uint32_t v) {
  SpuVoiceState s;
  spu_get_voice_state(v, &s);
  return s;
}

inline SpuGlobalState global_state() {
  SpuGlobalState s;
  spu_get_global_state(&s);
  return s;
}

inline std::vector<SpuEvent> events(uint32_t max = 64) {
  std::vector<SpuEvent> e(max);
  e.resize(size_t(spu_event_get(e.data(), max)));
  return e;
}

// The sum of the four Gaussian weights at position fraction p.
inline int32_t gauss_sum(uint32_t p) {
  return spu_gauss_table[255 - p] + spu_gauss_table[511 - p] + spu_gauss_table[256 + p] + spu_gauss_table[p];
}

class SpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
    audio_trace_init();
    spu_init();
    i_stat = 0;
  }
};

}  // namespace spu_test

#endif
