/*
 * Serves the guest's side of the SPU: bus reads and writes, DMA words and debug queries all work
 * on the one g_spu record and the spu_ram array, which the mixer and the reverb also use when they
 * render. A register write is stored raw first and then acted on, so key latches, volumes,
 * addresses and the control word take effect at once, while sound appears only when spu_render
 * next runs. Accesses to sound RAM at the transfer address go through the interrupt test before
 * the data moves. Key and interrupt activity is also logged in an event ring that the debug
 * queries copy out.
 */
#include "runtime/spu/spu.h"

#include <cstring>

#include "platform/pages.h"
#include "runtime/core/host_hooks.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/cd_audio_ring.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/spu/spu_state.h"

SpuState g_spu;
alignas(64) uint8_t spu_ram[SPU_RAM_BYTES];

namespace {

constexpr uint32_t kRegBase = 0x1F801C00u;
constexpr uint32_t kRegEnd = 0x1F801E00u;    // registers below, volume window above
constexpr uint32_t kVolWindowEnd = 0x1F801E60u;
constexpr uint32_t kEventMask = SPU_EVENT_RING - 1;

// The event ring comes from the kernel on first use; s_event_idx and
// s_event_seq advance together, so slots 0..min(seq, ring) - 1 are the ones
// ever written.
SpuEvent* s_events;
// Set before the one allocation attempt, so a failure is not retried for each event; s_events then
// stays null and spu_record_event drops events quietly.
bool s_events_tried;
uint32_t s_event_idx;
uint64_t s_event_seq;

SpuEvent* event_ring() {
  if (!s_events_tried) {
    s_events_tried = true;
    s_events = static_cast<SpuEvent*>(platform_pages_alloc(size_t{SPU_EVENT_RING} * sizeof(SpuEvent)));
  }
  return s_events;
}

uint32_t active_mask() {
  uint32_t m = 0;
  for (uint32_t v = 0; v < 24; ++v) m |= uint32_t(g_spu.voices[v].active != 0) << v;
  return m;
}

uint16_t* voice_regs(uint32_t v) { return &g_spu.spu_regs[v * SPU_VOICE_REGS]; }

void key_on(uint32_t v) {
  SpuVoice& voice = g_spu.voices[v];
  const uint16_t* r = voice_regs(v);
  // The record from the samples on: the envelope restarts at 0 in attack.
  std::memset(voice.decoded, 0, sizeof voice - offsetof(SpuVoice, decoded));
  voice.active = 1;
  // Address registers count 8-byte units, and dropping bit 0 puts the voice on a 16-byte ADPCM
  // block: 0x0203 becomes 0x0202 * 8 = 0x1010.
  voice.cur_addr = uint32_t(r[SPU_V_START] & 0xFFFEu) * 8;
  voice.repeat_addr = uint32_t(r[SPU_V_REPEAT] & 0xFFFEu) * 8;
  // One past the last decoded sample (27), so the mixer's next step for this voice fetches the
  // block at cur_addr before it plays anything.
  voice.sample_idx = 28;
  ++g_spu.key_on_count;
  g_spu.endx_latch &= ~(1u << v);
  spu_record_event(SPU_EVENT_KEY_ON, v, voice.cur_addr);
}

// The voice stays active here: only its envelope moves to release, and the mixer goes on playing
// it until that ends. An idle voice is left alone and logs no event.
void key_off(uint32_t v) {
  SpuVoice& voice = g_spu.voices[v];
  if (!voice.active) return;
  spu_record_event(SPU_EVENT_KEY_OFF, v, voice.cur_addr);
  voice.env_phase = SPU_ENV_RELEASE;
  voice.env_counter = 0;
}

// A write to one half of a key latch: the half is latched, and every voice
// whose bit is set (bits 8-15 of the high half name none) is acted on.
void key_write(uint32_t& latch, bool high, uint16_t value, void (*act)(uint32_t)) {
  latch = high ? (latch & 0xFFFFu) | uint32_t(value) << 16 : (latch & 0xFFFF0000u) | value;
  // Masking the high half keeps first + b at 23 or below, inside the voice array. A high-half
  // write of 0x0004 acts on voice 18.
  const uint32_t first = high ? 16 : 0, bits = high ? value & 0xFFu : value;
  for (uint32_t b = 0; b < 16; ++b)
    if (bits & (1u << b)) act(first + b);
}

void write_volume(uint16_t value, SpuSweep& s) {
  // A fixed volume is held at twice its register value, so 0x3FFF gives a level of 0x7FFE. With
  // bit 15 set the level is left as it was, and the sweep starts from there.
  if (!(value & 0x8000u)) s.level = int16_t(uint16_t(value << 1));
  s.counter = 0;
}

uint16_t status_word() {
  const uint16_t ctrl = g_spu.spu_regs[SPU_R_CTRL];
  // Bits 0-5 mirror the control word, bit 6 is the interrupt flag and bit 7 repeats control bit 5.
  // Bit 11 is set while the capture position is in the upper half (0x200-0x3FF) of its 0x400-byte
  // areas.
  return uint16_t((ctrl & 0x3Fu) | uint32_t(g_spu.irq_flag != 0) << 6 | (ctrl & 0x20u) << 2 |
                  (g_spu.capture_pos & 0x200u) << 2);
}

}  // namespace

// `unit` is an address in 8-byte steps. The flag raised here also lets reverb_step take its
// untested path, until a control write with the enable bit clear drops it.
void spu_irq_fire(uint32_t unit) {
  g_spu.irq_flag = 1;
  psx_irq_raise(PSX_IRQ_SPU, unit * 8);
  spu_record_event(SPU_EVENT_IRQ, 255, unit * 8);
}

void spu_record_event(uint8_t kind, uint32_t voice, uint32_t addr) {
  SpuEvent* ring = event_ring();
  if (!ring) return;
  // The mask stands in for a modulo because the ring size is a power of two, which also keeps the
  // slot right when the 32-bit index wraps.
  SpuEvent& e = ring[s_event_idx & kEventMask];
  e.seq = s_event_seq;
  e.frame = uint32_t(s_frame_count);
  e.kind = kind;
  e.voice = uint8_t(voice);
  e.addr = addr;
  if (voice < 24) {
    const uint16_t* r = voice_regs(voice);
    e.pitch = r[SPU_V_PITCH];
    e.adsr_lo = r[SPU_V_ADSR_LO];
    e.adsr_hi = r[SPU_V_ADSR_HI];
    e.vol_l = r[SPU_V_VOL_L];
    e.vol_r = r[SPU_V_VOL_R];
  } else {
    e.pitch = e.adsr_lo = e.adsr_hi = e.vol_l = e.vol_r = 0;
  }
  ++s_event_idx;
  ++s_event_seq;
}

extern "C" {

int spu_init(void) {
  std::memset(spu_ram, 0, sizeof spu_ram);
  std::memset(&g_spu, 0, sizeof g_spu);
  // Keeps the ring's memory and clears only its used slots, which it finds from s_event_seq.
  spu_event_reset();
  spu_cd_audio_reset();
  s_shadow_tap_on = 0;
  s_shadow_tap_frame = 0;
  return spu_shadow_reset();
}

uint16_t spu_read(uint32_t address) {
  if (address < kRegBase || address >= kVolWindowEnd) return 0;
  if (address >= kRegEnd) {
    // Four bytes per voice, left then right: 0x1F801E06 is offset 6, so voice 1, right side.
    const uint32_t v = (address - kRegEnd) >> 2, side = (address >> 1) & 1;
    return uint16_t(spu_volume_level(voice_regs(v)[side], g_spu.sweep_voice_env[v][side]));
  }
  const uint32_t k = (address - kRegBase) >> 1;
  const uint16_t stored = g_spu.spu_regs[k];
  if (k < 24 * SPU_VOICE_REGS) {
    const uint32_t v = k / SPU_VOICE_REGS, r = k % SPU_VOICE_REGS;
    // A fixed volume reads back as written, but one in sweep mode reads as its moving level.
    if (r <= SPU_V_VOL_R) return (stored & 0x8000u) ? uint16_t(g_spu.sweep_voice_env[v][r].level) : stored;
    if (r == SPU_V_ENV) return uint16_t(g_spu.voices[v].env);
    return stored;
  }
  switch (k) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R:
      return (stored & 0x8000u) ? uint16_t(g_spu.sweep_main_env[k - SPU_R_MAIN_L].level) : stored;
    case SPU_R_ENDX_LO: return uint16_t(g_spu.endx_latch);
    case SPU_R_ENDX_HI: return uint16_t(g_spu.endx_latch >> 16);
    case SPU_R_STAT: return status_word();
    case SPU_R_CUR_MAIN_L:
    case SPU_R_CUR_MAIN_R: {
      const uint32_t side = k - SPU_R_CUR_MAIN_L;
      return uint16_t(spu_volume_level(g_spu.spu_regs[SPU_R_MAIN_L + side], g_spu.sweep_main_env[side]));
    }
    default: return stored;
  }
}

void spu_write(uint32_t address, uint16_t value) {
  // The limit is kRegEnd, not kVolWindowEnd, so the current-volume window can be read but not
  // written.
  if (address < kRegBase || address >= kRegEnd) return;
  audio_trace_event(AUDIO_EV_REG, int32_t(address), value);
  const uint32_t k = (address - kRegBase) >> 1;
  // Stored before any side effect, because key_on and the event log read the register file, and
  // the interrupt tests below are not passed the new interrupt address or control word.
  g_spu.spu_regs[k] = value;
  if (k < 24 * SPU_VOICE_REGS) {
    const uint32_t v = k / SPU_VOICE_REGS, r = k % SPU_VOICE_REGS;
    if (r <= SPU_V_VOL_R) write_volume(value, g_spu.sweep_voice_env[v][r]);
    else if (r == SPU_V_REPEAT) g_spu.voices[v].repeat_addr = (uint32_t(value) * 8) & 0x7FFF0u;
    return;
  }
  switch (k) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R: write_volume(value, g_spu.sweep_main_env[k - SPU_R_MAIN_L]); break;
    case SPU_R_KON_LO:
    case SPU_R_KON_HI: key_write(g_spu.kon_latch, k == SPU_R_KON_HI, value, key_on); break;
    case SPU_R_KOFF_LO:
    case SPU_R_KOFF_HI: key_write(g_spu.koff_latch, k == SPU_R_KOFF_HI, value, key_off); break;
    // Moving the work area also restarts the reverb position at its new base.
    case SPU_R_MBASE: g_spu.rev_cur = uint32_t(value) * 8; break;
    case SPU_R_IRQ_ADDR: spu_irq_test(g_spu.transfer_addr, 2); break;
    case SPU_R_XFER_ADDR:
      g_spu.transfer_addr = uint32_t(value) * 8;
      spu_irq_test(g_spu.transfer_addr, 2);
      break;
    case SPU_R_XFER_FIFO: {
      const uint32_t a = g_spu.transfer_addr;
      spu_irq_test(a, 2);
      spu_ram[a] = uint8_t(value);
      spu_ram[(a + 1) & 0x7FFFFu] = uint8_t(value >> 8);
      // Wraps within sound RAM: after 0x7FFFE comes 0.
      g_spu.transfer_addr = (a + 2) & 0x7FFFFu;
      break;
    }
    case SPU_R_CTRL:
      // Enabling tests the current transfer address at once; a write with the bit clear
      // acknowledges a pending interrupt.
      if (value & SPU_CTRL_IRQ_ENABLE) spu_irq_test(g_spu.transfer_addr, 2);
      else g_spu.irq_flag = 0;
      break;
    default: break;
  }
}

uint16_t spu_ctrl_read(void) { return g_spu.spu_regs[SPU_R_CTRL]; }

void spu_dma_write(uint32_t word) {
  const uint32_t a = g_spu.transfer_addr;
  spu_irq_test(a, 4);
  // A word that would run past the end is not stored, yet the address still moves on: from 0x7FFFE
  // to 2.
  if (a + 3 <= 0x7FFFFu) std::memcpy(&spu_ram[a], &word, 4);
  g_spu.transfer_addr = (a + 4) & 0x7FFFFu;
}

uint32_t spu_dma_read(void) {
  const uint32_t a = g_spu.transfer_addr;
  spu_irq_test(a, 4);
  // Stays 0 for a word that would run past the end of sound RAM.
  uint32_t word = 0;
  if (a + 3 <= 0x7FFFFu) std::memcpy(&word, &spu_ram[a], 4);
  g_spu.transfer_addr = (a + 4) & 0x7FFFFu;
  return word;
}

int spu_dma_ready(void) { return 1; }

uint8_t* spu_get_ram(void) { return spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t address, void* dst, uint32_t len) {
  if (address >= SPU_RAM_BYTES || !dst) return 0;
  // Compares with the space left rather than adding address and len, which could overflow; the
  // check above keeps the subtraction from going below zero. Address 0x7FFF0 with len 0x100 copies
  // 16 bytes.
  const uint32_t n = len < SPU_RAM_BYTES - address ? len : SPU_RAM_BYTES - address;
  std::memcpy(dst, &spu_ram[address], n);
  return n;
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (voice > 23) return;
  const SpuVoice& v = g_spu.voices[voice];
  const uint16_t* r = voice_regs(voice);
  out->active = v.active;
  out->vol_l = r[SPU_V_VOL_L];
  out->vol_r = r[SPU_V_VOL_R];
  out->pitch = r[SPU_V_PITCH];
  out->start = r[SPU_V_START];
  out->adsr_lo = r[SPU_V_ADSR_LO];
  out->adsr_hi = r[SPU_V_ADSR_HI];
  out->loop = r[SPU_V_REPEAT];
  out->cur_addr = v.cur_addr;
  out->repeat_addr = v.repeat_addr;
  out->flags = v.flags;
  out->sample_idx = uint8_t(v.sample_idx);
  out->phase = uint16_t(v.pitch_counter);
  out->env = v.env;
  out->env_phase = v.env_phase;
  out->vol_cur_l = spu_volume_level(r[SPU_V_VOL_L], g_spu.sweep_voice_env[voice][0]);
  out->vol_cur_r = spu_volume_level(r[SPU_V_VOL_R], g_spu.sweep_voice_env[voice][1]);
}

void spu_get_global_state(SpuGlobalState* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const uint16_t* r = g_spu.spu_regs;
  out->ctrl = r[SPU_R_CTRL];
  out->main_l = r[SPU_R_MAIN_L];
  out->main_r = r[SPU_R_MAIN_R];
  // The latch keeps all 16 bits written to its high half, so the eight that name no voice are cut
  // off here.
  out->kon = g_spu.kon_latch & 0xFFFFFFu;
  out->koff = g_spu.koff_latch & 0xFFFFFFu;
  out->pmon = spu_reg_pair(SPU_R_PMON_LO);
  out->non = spu_reg_pair(SPU_R_NON_LO);
  out->eon = spu_reg_pair(SPU_R_EON_LO);
  out->endx = g_spu.endx_latch & 0xFFFFFFu;
  out->active_mask = active_mask();
  out->irq_flag = g_spu.irq_flag;
  out->reverb_on = (r[SPU_R_CTRL] >> 7) & 1u;
  out->irq_addr = uint32_t(r[SPU_R_IRQ_ADDR]) * 8;
  out->reverb_mbase = uint32_t(r[SPU_R_MBASE]) * 8;
  out->reverb_cur = g_spu.rev_cur;
  out->capture_pos = g_spu.capture_pos;
  out->noise_lfsr = g_spu.noise_lfsr;
  for (uint32_t v = 0; v < 24; ++v) {
    // Bit 15 of a volume register marks sweep mode; it becomes bit v of the mask.
    out->sweep_l_mask |= uint32_t(r[v * SPU_VOICE_REGS + SPU_V_VOL_L] >> 15) << v;
    out->sweep_r_mask |= uint32_t(r[v * SPU_VOICE_REGS + SPU_V_VOL_R] >> 15) << v;
  }
  out->sweep_main = uint32_t(r[SPU_R_MAIN_L] >> 15) | uint32_t(r[SPU_R_MAIN_R] >> 15) << 1;
}

void spu_debug_info(SpuDebugInfo* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->ctrl = g_spu.spu_regs[SPU_R_CTRL];
  out->active_mask = active_mask();
  // Going through spu_read gives the current level, not the register as written. The inner cast
  // restores the sign before halving: 0x8000 becomes -16384.
  out->main_l = int16_t(int16_t(spu_read(0x1F801DB8u)) >> 1);
  out->main_r = int16_t(int16_t(spu_read(0x1F801DBAu)) >> 1);
  out->cd_l = g_spu.spu_regs[SPU_R_CD_VOL_L];
  out->cd_r = g_spu.spu_regs[SPU_R_CD_VOL_R];
  out->key_on_count = g_spu.key_on_count;
  out->render_frames = g_spu.render_frames;
  out->nonzero_frames = g_spu.nonzero_frames;
  out->last_peak = g_spu.last_peak;
  out->peak = g_spu.peak;
  SpuCdAudioStats cd;
  spu_cd_audio_get_stats(&cd);
  out->cd_frames = cd.frame_count;
  out->cd_push_frames = cd.push_frames;
  out->cd_overflow_frames = cd.overflow_frames;
  out->cd_underflow_frames = cd.underflow_frames;
}

uint64_t spu_event_total(void) { return s_event_seq; }

uint64_t spu_event_get(SpuEvent* out, uint32_t count) {
  if (!out || count == 0 || !s_events) return 0;
  uint64_t n = count;
  if (n > s_event_seq) n = s_event_seq;
  if (n > SPU_EVENT_RING) n = SPU_EVENT_RING;
  // Starts n slots behind the next one to be written: with index 5 and n = 3 it copies slots 2, 3
  // and 4. Unsigned wrap and the mask carry it across the ring's end.
  for (uint64_t i = 0; i < n; ++i) out[i] = s_events[(s_event_idx - uint32_t(n) + uint32_t(i)) & kEventMask];
  return n;
}

void spu_event_reset(void) {
  // Only the slots ever written need clearing: the ring is 32 MiB.
  if (s_events) {
    const uint64_t used = s_event_seq < SPU_EVENT_RING ? s_event_seq : SPU_EVENT_RING;
    std::memset(s_events, 0, size_t(used) * sizeof(SpuEvent));
  }
  s_event_idx = 0;
  s_event_seq = 0;
}

}  // extern "C"
