// SPU savestate section: 3,120 packed little-endian bytes of the register
// file, the 24 voices with their volume sweeps, and the global state.
#include <cstring>

#include "platform/hash.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_state.h"

namespace {

// Packs g_spu into a fixed byte layout and restores it all or nothing. write_section and
// spu_snapshot_read walk the same fields in the same order and widths; no tags mark the fields, so
// a change to one must be mirrored in the other. Reading fills a copy, range-checks it and only
// then assigns it to g_spu. The digests run the same writer and checksum its three regions
// separately.
constexpr uint32_t kRegsBytes = 512;
// Addresses and active 12, samples and history 62, position and pitch 8, predictor 4, flags 1,
// envelope 7, two sweeps 12: 106 in all.
constexpr uint32_t kVoiceBytes = 106;
constexpr uint32_t kVoicesOffset = kRegsBytes;
constexpr uint32_t kGlobalOffset = kVoicesOffset + 24 * kVoiceBytes;
constexpr uint32_t kGlobalBytes = 64;
// 512 + 24 * 106 = 3056, and 64 more make 3120. The assertion checks the constants only, not the
// put calls, so a new field needs both updated.
static_assert(kGlobalOffset == 3056 && kGlobalOffset + kGlobalBytes == SPU_SNAPSHOT_BYTES);

// Field writers and readers at a running position.
struct Out {
  uint8_t* p;
  template <typename T>
  void put(T v) {
    // Single-byte fields leave later ones unaligned, so memcpy is used rather than a typed store.
    // The width comes from the argument's type: changing a field's type changes the layout.
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
  }
};

// The caller names the type, which must have the width that put used for the field, or every later
// field shifts.
struct In {
  const uint8_t* p;
  template <typename T>
  T get() {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
};

// Six bytes, member by member, which keeps any padding in the struct out of the section.
void write_sweep(Out& o, const SpuSweep& s) {
  o.put(s.level);
  o.put(s.counter);
}

SpuSweep read_sweep(In& in) {
  SpuSweep s;
  s.level = in.get<int16_t>();
  s.counter = in.get<int32_t>();
  return s;
}

void write_section(uint8_t* dst) {
  Out o{dst};
  for (uint16_t r : g_spu.spu_regs) o.put(r);
  for (uint32_t v = 0; v < 24; ++v) {
    const SpuVoice& x = g_spu.voices[v];
    o.put(x.active);
    o.put(x.cur_addr);
    o.put(x.repeat_addr);
    // Samples go before history here, the reverse of their order in decoded.
    for (int i = 0; i < 28; ++i) o.put(x.samples()[i]);
    for (int i = 0; i < 3; ++i) o.put(x.history()[i]);
    o.put(x.sample_idx);
    o.put(x.pitch_counter);
    o.put(x.adpcm_h1);
    o.put(x.adpcm_h2);
    o.put(x.flags);
    o.put(x.env);
    o.put(x.env_counter);
    o.put(x.env_phase);
    write_sweep(o, g_spu.sweep_voice_env[v][0]);
    write_sweep(o, g_spu.sweep_voice_env[v][1]);
  }
  o.put(g_spu.transfer_addr);
  o.put(g_spu.key_on_count);
  o.put(g_spu.endx_latch);
  o.put(g_spu.kon_latch);
  o.put(g_spu.koff_latch);
  o.put(g_spu.irq_flag);
  o.put(g_spu.noise_lfsr);
  o.put(g_spu.noise_timer);
  o.put(g_spu.rev_cur);
  o.put(g_spu.rev_phase);
  o.put(g_spu.rev_in_hold_l);
  o.put(g_spu.rev_in_hold_r);
  o.put(g_spu.rev_out_l);
  o.put(g_spu.rev_out_r);
  o.put(g_spu.capture_pos);
  write_sweep(o, g_spu.sweep_main_env[0]);
  write_sweep(o, g_spu.sweep_main_env[1]);
}

// Taking 64-bit arguments lets signed and unsigned 32-bit fields be compared without wrapping.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

bool sweep_ok(const SpuSweep& s) { return in_range(s.counter, 0, 0xFFFF); }

// Every value the SPU itself can hold, and nothing that would index past a
// buffer or overflow a later sum.
bool voice_ok(const SpuVoice& v, const SpuSweep sweeps[2]) {
  // 28, one past the last sample, is accepted as well as 0..27. Voice addresses need no check here
  // because spu_voice_fetch_block masks them.
  return in_range(v.sample_idx, 0, 28) && v.env_phase <= SPU_ENV_RELEASE && in_range(v.env_counter, 0, 0xFFFF) &&
         sweep_ok(sweeps[0]) && sweep_ok(sweeps[1]);
}

bool global_ok(const SpuState& s) {
  constexpr int64_t kHold = int64_t(1) << 20;
  // Both positions address halfwords, so they must be even and at most the last halfword: 0x7FFFE
  // in 512 KiB of sound RAM, 0x3FE in a 1 KiB range.
  return (s.transfer_addr & 1u) == 0 && s.transfer_addr <= 0x7FFFEu && (s.capture_pos & 1u) == 0 &&
         s.capture_pos <= 0x3FEu && s.rev_phase <= 1 && in_range(s.noise_timer, 0, 0x20000) &&
         in_range(s.rev_in_hold_l, -kHold, kHold) && in_range(s.rev_in_hold_r, -kHold, kHold) &&
         in_range(s.rev_out_l, -32768, 32768) && in_range(s.rev_out_r, -32768, 32768) &&
         sweep_ok(s.sweep_main_env[0]) && sweep_ok(s.sweep_main_env[1]);
}

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) { return SPU_SNAPSHOT_BYTES; }

void spu_snapshot_write(uint8_t* dst) {
  if (dst) write_section(dst);
}

// Returns 1 on success. A null source, any other length or a value out of range gives 0 and leaves
// g_spu as it was.
int spu_snapshot_read(const uint8_t* src, int32_t length) {
  if (!src || length != int32_t(SPU_SNAPSHOT_BYTES)) return 0;
  // Everything is parsed into a copy and checked before any of it is used.
  SpuState s = g_spu;
  In in{src};
  for (uint16_t& r : s.spu_regs) r = in.get<uint16_t>();
  for (uint32_t v = 0; v < 24; ++v) {
    SpuVoice& x = s.voices[v];
    x.active = in.get<int32_t>();
    x.cur_addr = in.get<uint32_t>();
    x.repeat_addr = in.get<uint32_t>();
    for (int i = 0; i < 28; ++i) x.samples()[i] = in.get<int16_t>();
    for (int i = 0; i < 3; ++i) x.history()[i] = in.get<int16_t>();
    x.sample_idx = in.get<int32_t>();
    x.pitch_counter = in.get<uint32_t>();
    x.adpcm_h1 = in.get<int16_t>();
    x.adpcm_h2 = in.get<int16_t>();
    x.flags = in.get<uint8_t>();
    x.env = in.get<int16_t>();
    x.env_counter = in.get<int32_t>();
    x.env_phase = in.get<uint8_t>();
    s.sweep_voice_env[v][0] = read_sweep(in);
    s.sweep_voice_env[v][1] = read_sweep(in);
    if (!voice_ok(x, s.sweep_voice_env[v])) return 0;
  }
  s.transfer_addr = in.get<uint32_t>();
  s.key_on_count = in.get<uint32_t>();
  s.endx_latch = in.get<uint32_t>();
  s.kon_latch = in.get<uint32_t>();
  s.koff_latch = in.get<uint32_t>();
  s.irq_flag = in.get<uint8_t>();
  s.noise_lfsr = in.get<uint16_t>();
  s.noise_timer = in.get<int32_t>();
  s.rev_cur = in.get<uint32_t>();
  s.rev_phase = in.get<uint8_t>();
  s.rev_in_hold_l = in.get<int32_t>();
  s.rev_in_hold_r = in.get<int32_t>();
  s.rev_out_l = in.get<int32_t>();
  s.rev_out_r = in.get<int32_t>();
  s.capture_pos = in.get<uint32_t>();
  s.sweep_main_env[0] = read_sweep(in);
  s.sweep_main_env[1] = read_sweep(in);
  if (!global_ok(s)) return 0;
  // The statistics are not part of the section.
  s.render_frames = g_spu.render_frames;
  s.nonzero_frames = g_spu.nonzero_frames;
  s.last_peak = g_spu.last_peak;
  s.peak = g_spu.peak;
  // The only write to the live state, reached after every check has passed.
  g_spu = s;
  return 1;
}

// Separate checksums for registers, voices and global state show which part of two states differs.
// The shared static buffer makes this unfit for concurrent calls.
void spu_snapshot_part_digests(uint32_t out[3]) {
  if (!out) return;
  out[0] = out[1] = out[2] = 0;
  static uint8_t scratch[SPU_SNAPSHOT_BYTES];
  write_section(scratch);
  out[0] = crc32_compute(scratch, kRegsBytes);
  out[1] = crc32_compute(scratch + kVoicesOffset, 24 * kVoiceBytes);
  out[2] = crc32_compute(scratch + kGlobalOffset, kGlobalBytes);
}

}  // extern "C"
