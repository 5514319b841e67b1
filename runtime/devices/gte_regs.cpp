// GTE register file: the canonical forms of the 64 registers, the CPU-side
// transfers (MFC2/MTC2/CFC2/CTC2) on the CPUState backing, and the
// unpacking into GTEState.
//
// A 16-bit register's word can hold stray upper bits, and a derived register
// (SXYP, IRGB/ORGB, LZCR) can be out of step, only where something wrote the
// backing around the transfers: a loaded or freshly zeroed CPU context, a
// copy of one. Invariants:
//   1. After every transfer and command the backing is canonical (FLAG as
//      stored): the transfers store the register's canonical form, the
//      commands their results' (gte_commands.cpp), over a canonical backing.
//   2. g_gte_canonical_cpu is null or the bound record (the machine's, named
//      by gte_bind_cpu); while it names that record, the record's backing is
//      canonical. Every transfer and command starts with
//      gte_backing_make_canonical: a backing not known to be canonical is
//      canonicalised whole, and the bound record is known from then on. Any
//      other record (a replay's copy, a test's) is canonicalised at every step.
//   3. The roads around the transfers into the bound record: a savestate load
//      (gte_canonicalize_cpu_state canonicalises at once); the machine set-up,
//      which zeroes the record and then binds it (binding forgets what was
//      known); and generated code's direct stores and reads of the plain
//      registers VXY0-VXY2, RGBC, RGB0-RGB2 and MAC0-MAC3, which need nothing:
//      every word is such a register's canonical form and none derives another.
//   4. Reads never change the backing and apply each register's width, so
//      they answer alike on any backing.

#include "runtime/devices/gte.h"

#include <bit>
#include <cstring>

#include "runtime/devices/pgxp.h"

namespace PSXBrenmark::GTE {

CPUState* g_gte_canonical_cpu = nullptr;

namespace {

CPUState* s_bound_cpu = nullptr;

constexpr uint32_t kFlagWritable = 0x7FFFF000u;

inline uint32_t zx16(uint32_t v) { return v & 0xFFFFu; }
inline uint32_t sx16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }

// Leading bits equal to bit 31; 32 for 0 and -1.
inline uint32_t leading_count(uint32_t v) {
  const uint32_t x = (v & 0x80000000u) ? ~v : v;
  return x ? static_cast<uint32_t>(__builtin_clz(x)) : 32u;
}

inline uint32_t orgb_of_backing(const uint32_t* d) {
  return gte_orgb_of(static_cast<int16_t>(d[kIR1]), static_cast<int16_t>(d[kIR2]),
                     static_cast<int16_t>(d[kIR3]));
}

inline uint32_t pack_pair(int16_t lo, int16_t hi) {
  return static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
}
inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v); }

inline uint32_t read_data(const uint32_t* d, uint32_t n) {
  switch (n) {
    case kVZ0: case kVZ1: case kVZ2: case kOTZ:
    case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3:
      return zx16(d[n]);
    case kIR0: case kIR1: case kIR2: case kIR3:
      return sx16(d[n]);
    case kSXYP:
      return d[kSXY2];
    case kRES1:
      return 0;
    case kIRGB: case kORGB:
      return orgb_of_backing(d);
    case kLZCR:
      return leading_count(d[kLZCS]);
    default:
      return n < 32 ? d[n] : 0;
  }
}

inline uint32_t read_ctrl(const uint32_t* c, uint32_t n) {
  switch (n) {
    case kRT33: case kL33: case kLB3: case kH:
      return zx16(c[n]);
    case kDQA: case kZSF3: case kZSF4:
      return sx16(c[n]);
    default:
      return n < 32 ? c[n] : 0;
  }
}

void canonicalize(uint32_t* d, uint32_t* c) {
  d[kVZ0] = zx16(d[kVZ0]);
  d[kVZ1] = zx16(d[kVZ1]);
  d[kVZ2] = zx16(d[kVZ2]);
  d[kOTZ] = zx16(d[kOTZ]);
  for (uint32_t n = kIR0; n <= kIR3; ++n) d[n] = sx16(d[n]);
  d[kSXYP] = d[kSXY2];
  for (uint32_t n = kSZ0; n <= kSZ3; ++n) d[n] = zx16(d[n]);
  d[kRES1] = 0;
  d[kIRGB] = d[kORGB] = orgb_of_backing(d);
  d[kLZCR] = leading_count(d[kLZCS]);
  c[kRT33] = zx16(c[kRT33]);
  c[kL33] = zx16(c[kL33]);
  c[kLB3] = zx16(c[kLB3]);
  c[kH] = zx16(c[kH]);
  c[kDQA] = sx16(c[kDQA]);
  c[kZSF3] = sx16(c[kZSF3]);
  c[kZSF4] = sx16(c[kZSF4]);
}

// MTC2 on a canonical backing; returns the registers whose precise shadow
// must become plain as a bit mask.
inline uint32_t write_data(uint32_t* d, uint32_t n, uint32_t v) {
  switch (n) {
    case kVZ0: case kVZ1: case kVZ2: case kOTZ:
    case kSZ0: case kSZ0 + 1: case kSZ0 + 2: case kSZ3:
      d[n] = zx16(v);
      return 0;
    case kIR0:
      d[n] = sx16(v);
      return 0;
    case kIR1: case kIR2: case kIR3:
      d[n] = sx16(v);
      d[kIRGB] = d[kORGB] = orgb_of_backing(d);
      return 0;
    case kSXY0: case kSXY1:
      d[n] = v;
      return 1u << n;
    case kSXY2:
      d[kSXY2] = d[kSXYP] = v;
      return 1u << kSXY2 | 1u << kSXYP;
    case kSXYP:
      d[kSXY0] = d[kSXY1];
      d[kSXY1] = d[kSXY2];
      d[kSXY2] = d[kSXYP] = v;
      return 1u << kSXY2 | 1u << kSXYP;
    case kRES1:
      d[n] = 0;
      return 0;
    case kIRGB:
      d[kIR1] = (v & 0x1Fu) << 7;
      d[kIR2] = ((v >> 5) & 0x1Fu) << 7;
      d[kIR3] = ((v >> 10) & 0x1Fu) << 7;
      d[kIRGB] = d[kORGB] = v & 0x7FFFu;
      return 0;
    case kORGB:
      d[kIRGB] = d[kORGB] = orgb_of_backing(d);
      return 0;
    case kLZCS:
      d[kLZCS] = v;
      d[kLZCR] = leading_count(v);
      return 0;
    case kLZCR:
      d[kLZCR] = leading_count(d[kLZCS]);
      return 0;
    default:
      if (n < 32) d[n] = v;
      return 0;
  }
}

inline void write_ctrl(uint32_t* c, uint32_t n, uint32_t v) {
  switch (n) {
    case kRT33: case kL33: case kLB3: case kH:
      c[n] = zx16(v);
      break;
    case kDQA: case kZSF3: case kZSF4:
      c[n] = sx16(v);
      break;
    case kFLAG:
      c[n] = v & kFlagWritable;
      break;
    default:
      if (n < 32) c[n] = v;
      break;
  }
}

}  // namespace

// Vectors and matrices are runs of signed halfwords in the backing's
// little-endian order (X, Y of a word, then Z; two matrix entries per word),
// so they unpack as plain copies.
static_assert(sizeof(GTEState::V) == 18 && sizeof(GTEState::RT) == 18);
static_assert(std::endian::native == std::endian::little);

void gte_unpack(const uint32_t* d, const uint32_t* c, GTEState& s) {
  for (int i = 0; i < 3; ++i) std::memcpy(s.V[i], d + 2 * i, 6);
  std::memcpy(s.RGBC, d + 6, 4);
  s.OTZ = static_cast<uint16_t>(d[kOTZ]);
  for (int i = 0; i < 4; ++i) s.IR[i] = lo16(d[kIR0 + i]);
  std::memcpy(s.SXY, d + kSXY0, 12);
  std::memcpy(s.SXY[3], d + kSXY2, 4);
  for (int i = 0; i < 4; ++i) s.SZ[i] = static_cast<uint16_t>(d[kSZ0 + i]);
  std::memcpy(s.RGB, d + 20, 12);
  std::memcpy(s.MAC, d + 24, 16);
  s.LZCS = d[kLZCS];
  s.LZCR = leading_count(d[kLZCS]);

  std::memcpy(s.RT, c + 0, 18);
  std::memcpy(s.TR, c + 5, 12);
  std::memcpy(s.L, c + 8, 18);
  std::memcpy(s.BK, c + 13, 12);
  std::memcpy(s.LR, c + 16, 18);
  std::memcpy(s.FC, c + 21, 12);
  s.OFX = static_cast<int32_t>(c[24]);
  s.OFY = static_cast<int32_t>(c[25]);
  s.H = static_cast<uint16_t>(c[kH]);
  s.DQA = lo16(c[kDQA]);
  s.DQB = static_cast<int32_t>(c[28]);
  s.ZSF3 = lo16(c[kZSF3]);
  s.ZSF4 = lo16(c[kZSF4]);
  s.FLAG = c[kFLAG];
}

void gte_pack(const GTEState& s, uint32_t* d, uint32_t* c) {
  for (int i = 0; i < 3; ++i) {
    d[2 * i] = pack_pair(s.V[i][0], s.V[i][1]);
    d[2 * i + 1] = static_cast<uint16_t>(s.V[i][2]);
  }
  std::memcpy(d + 6, s.RGBC, 4);
  d[kOTZ] = s.OTZ;
  for (int i = 0; i < 4; ++i) d[kIR0 + i] = static_cast<uint32_t>(static_cast<int32_t>(s.IR[i]));
  std::memcpy(d + kSXY0, s.SXY, 12);
  d[kSXYP] = d[kSXY2];
  for (int i = 0; i < 4; ++i) d[kSZ0 + i] = s.SZ[i];
  std::memcpy(d + 20, s.RGB, 12);
  d[kRES1] = 0;
  std::memcpy(d + 24, s.MAC, 16);
  d[kIRGB] = d[kORGB] = gte_orgb_of(s.IR[1], s.IR[2], s.IR[3]);
  d[kLZCS] = s.LZCS;
  d[kLZCR] = leading_count(s.LZCS);

  std::memcpy(c + 0, s.RT, 16);
  c[kRT33] = static_cast<uint16_t>(s.RT[2][2]);
  std::memcpy(c + 5, s.TR, 12);
  std::memcpy(c + 8, s.L, 16);
  c[kL33] = static_cast<uint16_t>(s.L[2][2]);
  std::memcpy(c + 13, s.BK, 12);
  std::memcpy(c + 16, s.LR, 16);
  c[kLB3] = static_cast<uint16_t>(s.LR[2][2]);
  std::memcpy(c + 21, s.FC, 12);
  c[24] = static_cast<uint32_t>(s.OFX);
  c[25] = static_cast<uint32_t>(s.OFY);
  c[kH] = s.H;
  c[kDQA] = static_cast<uint32_t>(static_cast<int32_t>(s.DQA));
  c[28] = static_cast<uint32_t>(s.DQB);
  c[kZSF3] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF3));
  c[kZSF4] = static_cast<uint32_t>(static_cast<int32_t>(s.ZSF4));
  c[kFLAG] = s.FLAG;
}

// The transfers on an unpacked set go through a packed copy so that they
// cannot drift from the backing forms.
uint32_t gte_mfc2(const GTEState& s, uint32_t n) {
  uint32_t d[32], c[32];
  gte_pack(s, d, c);
  return read_data(d, n);
}

void gte_mtc2(GTEState& s, uint32_t n, uint32_t value) {
  uint32_t d[32], c[32];
  gte_pack(s, d, c);
  write_data(d, n, value);
  gte_unpack(d, c, s);
}

uint32_t gte_cfc2(const GTEState& s, uint32_t n) {
  uint32_t d[32], c[32];
  gte_pack(s, d, c);
  return read_ctrl(c, n);
}

void gte_ctc2(GTEState& s, uint32_t n, uint32_t value) {
  uint32_t d[32], c[32];
  gte_pack(s, d, c);
  write_ctrl(c, n, value);
  gte_unpack(d, c, s);
}

void gte_canonicalize_unknown(CPUState* cpu) {
  canonicalize(cpu->gte_data, cpu->gte_ctrl);
  if (cpu == s_bound_cpu) g_gte_canonical_cpu = cpu;
}

}  // namespace PSXBrenmark::GTE

using namespace PSXBrenmark::GTE;

extern "C" void gte_cpu_canonicalize_backing(CPUState* cpu) { gte_canonicalize_unknown(cpu); }

extern "C" void gte_bind_cpu(CPUState* cpu) {
  s_bound_cpu = cpu;
  g_gte_canonical_cpu = nullptr;
}

extern "C" uint32_t gte_read_data(CPUState* cpu, uint32_t n) { return read_data(cpu->gte_data, n); }

extern "C" uint32_t gte_read_ctrl(CPUState* cpu, uint32_t n) { return read_ctrl(cpu->gte_ctrl, n); }

extern "C" void gte_write_data(CPUState* cpu, uint32_t n, uint32_t value) {
  if (n >= 32) return;
  gte_backing_make_canonical(cpu);
  uint32_t plain = write_data(cpu->gte_data, n, value);
  if (plain && !s_gte_replay_sandbox) {
    for (uint32_t r = kSXY0; r <= kSXYP; ++r) {
      if (plain & (1u << r)) pgxp_gte_reg_written(r, cpu->gte_data[r]);
    }
  }
}

extern "C" void gte_write_ctrl(CPUState* cpu, uint32_t n, uint32_t value) {
  if (n >= 32) return;
  gte_backing_make_canonical(cpu);
  write_ctrl(cpu->gte_ctrl, n, value);
}
