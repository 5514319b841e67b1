// PGXP precision shadows. Tables are indexed like the guest's memory: one
// shadow per RAM word (allocated on the first enable), per scratchpad word,
// per general register (HI and LO last) and per GTE data register.

#include "runtime/devices/pgxp.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/devices/gte_ext.h"

extern "C" {
// Non-zero only while tracking is enabled and no suppression is open. update_active recomputes it
// after each change to s_enabled or s_suppress; the interpreter hooks return at once when it is 0.
int g_pgxp_active = 0;
}

namespace {

constexpr uint32_t kRamWords = 0x80000;
// HI and LO take the two entries after the 32 general registers in s_gpr.
constexpr int kHi = 32, kLo = 33;
constexpr uint32_t kX = PGXP_VALID_X, kY = PGXP_VALID_Y, kZ = PGXP_VALID_Z;
// The four indices must stay consecutive: callers pass i from 0 to 3 and the code uses kSxy0 + i,
// so 3 reaches kSxyp.
constexpr int kSxy0 = 12, kSxy1 = 13, kSxy2 = 14, kSxyp = 15;

// Stays null until the first successful enable and is kept when tracking is switched off again, so
// mem has to allow for null.
PGXPValue* s_ram = nullptr;
PGXPValue s_scratch[256];
// Entry 0 is never given a shadow: each writer skips register 0. It keeps generation 0, so a copy
// from it comes out plain.
PGXPValue s_gpr[34];
PGXPValue s_gte[32];

bool s_enabled = false;
unsigned s_wants = 0;  // PGXP_WANT_* of the users that want tracking
// Nesting depth, not a flag: tracking resumes only when the outermost suppression ends.
int s_suppress = 0;
// An invalidation asked for during suppression; pgxp_suppress_end carries it out once the depth is
// back to 0.
bool s_deferred_invalidate = false;
bool s_cpu_mode = false;
float s_tolerance = 0.5f;
// A shadow counts only if its generation equals this one. Starting at 1 makes zero-filled tables
// stale from the outset.
uint32_t s_gen = 1;
PGXPStats s_stats;

// Makes every shadow stale at once by raising the number instead of clearing the tables. At the
// top value the tables are wiped and counting restarts at 1; otherwise an old shadow could match a
// reused number, and 0 must stay free to mean stale.
void new_generation() {
  if (s_gen == 0xFFFFFFFFu) {
    if (s_ram) std::memset(s_ram, 0, sizeof(PGXPValue) * kRamWords);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
    s_gen = 1;
  } else {
    ++s_gen;
  }
}

inline void update_active() { g_pgxp_active = s_enabled && s_suppress == 0; }

inline bool current(const PGXPValue& v) { return v.generation == s_gen; }

// Stores a shadow as the 16 + 4 bytes a struct copy loads: a value stored
// field by field and copied right after (the SXY FIFO on back-to-back
// projections) would stall on store forwarding.
inline void put_whole(PGXPValue* dst, const PGXPValue& v) {
  static_assert(sizeof(PGXPValue) == 20 && offsetof(PGXPValue, generation) == 16, "shadow layout");
#if defined(__SSE2__)
  // On this little-endian target z lands in bytes 8-9 and flags in bytes 10-11, as in the struct.
  const uint32_t zf = uint32_t(v.z) | uint32_t(v.flags) << 16;
  // The intrinsic takes its highest lane first, so x ends up at byte 0 and value at byte 12.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_set_epi32(int32_t(v.value), int32_t(zf), v.y, v.x));
  dst->generation = v.generation;
#else
  *dst = v;
#endif
}

// Current but without valid halves: the word is known, its precise coordinates are not.
inline PGXPValue plain(uint32_t value) { return PGXPValue{0, 0, 0, 0, value, s_gen}; }

// Drops the halves (and the depth) that no longer match the word v.
inline void validate(PGXPValue& s, uint32_t v) {
  // Each half is judged alone. With value 0x00100020 and v 0x00100021 only the low half differs,
  // so x and the depth go while y stays valid.
  const uint32_t diff = s.value ^ v;
  if ((diff & 0xFFFFu) && (s.flags & kX)) {
    s.x = 0;
    s.z = 0;
    s.flags &= ~(kX | kZ);
  }
  if ((diff >> 16) && (s.flags & kY)) {
    s.y = 0;
    s.z = 0;
    s.flags &= ~(kY | kZ);
  }
  s.value = v;
}

// The current shadow validated against v, else a plain one.
inline PGXPValue carried(PGXPValue& src, uint32_t v) {
  // validate works on the source itself, so a mismatch found here also strips the register or
  // memory shadow being copied, not just the result.
  if (!current(src)) return plain(v);
  validate(src, v);
  return src;
}

PGXPValue* mem(uint32_t a) {
  // The segment bits are ignored and the index wraps at 2 MiB, so mirrors share a shadow:
  // 0x00000004, 0x80000004 and 0x80200004 all give entry 1.
  if ((a & 0x1F800000u) == 0) return s_ram ? &s_ram[(a >> 2) & (kRamWords - 1)] : nullptr;
  // The 1 KiB scratchpad, 256 words, again with the top three address bits ignored.
  if ((a & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(a >> 2) & 0xFF];
  return nullptr;
}

inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31; }

inline void set_gpr(uint32_t r, const PGXPValue& v) {
  if (r != 0) s_gpr[r] = v;
}

// A shadow agrees with the operand's word on a valid half.
inline bool matches(const PGXPValue& s, uint32_t v) {
  if (!current(s)) return false;
  // One agreeing half is enough; px and py replace the other with its integer value.
  return ((s.flags & kX) && (s.value & 0xFFFFu) == (v & 0xFFFFu)) || ((s.flags & kY) && (s.value >> 16) == (v >> 16));
}

// Precise halves of an operand: the shadow's when current, valid and
// agreeing with the word, else the integer half.
inline int32_t px(const PGXPValue& s, uint32_t v) {
  if (current(s) && (s.flags & kX) && (s.value & 0xFFFFu) == (v & 0xFFFFu)) return s.x;
  // Coordinates are 16.16 fixed point: a low half of 0x0005 becomes 0x00050000, exactly 5.
  return static_cast<int32_t>(v << 16);
}
inline int32_t py(const PGXPValue& s, uint32_t v) {
  if (current(s) && (s.flags & kY) && (s.value >> 16) == (v >> 16)) return s.y;
  return static_cast<int32_t>(v & 0xFFFF0000u);
}

void alu_shift(uint32_t instr, uint32_t result, uint32_t amount, uint32_t rt_value) {
  const uint32_t rd = f_rd(instr), rt = f_rt(instr), funct = instr & 63;
  PGXPValue& src = s_gpr[rt];
  // Only a shift by exactly 16 moves one whole half onto the other; any other amount mixes them,
  // so the result is plain.
  if (!s_cpu_mode || amount != 16 || rt == 0 || !current(src)) {
    set_gpr(rd, plain(result));
    return;
  }
  validate(src, rt_value);
  PGXPValue v = plain(result);
  if (funct == 0x00 || funct == 0x04) {  // SLL, SLLV
    // The low half of the result is zero, which is exact, so x is valid at 0. The old x becomes y:
    // x = 0x00208000 (32.5) gives y = 32.5.
    v.flags = kX;
    if (src.flags & kX) {
      v.y = src.x;
      v.flags |= kY;
    }
  } else {  // SRL, SRA and their variable forms
    // The high half now holds only zeros or copies of the sign, so its integer value is exact; the
    // old y moves down to x.
    v.y = static_cast<int32_t>(result & 0xFFFF0000u);
    v.flags = kY;
    if (src.flags & kY) {
      v.x = src.y;
      v.flags |= kX;
    }
  }
  set_gpr(rd, v);
}

void alu_add_sub(uint32_t instr, uint32_t result, uint32_t a, uint32_t b, bool sub) {
  const uint32_t rd = f_rd(instr);
  const PGXPValue& ra = s_gpr[f_rs(instr)];
  const PGXPValue& rb = s_gpr[f_rt(instr)];
  // The halves can be handled separately only if nothing crosses bit 16. 0xFFFF + 1 gives 0x10000
  // and is refused; a borrow in a subtraction wraps to a huge value and fails the same test.
  const uint32_t lo = sub ? (a & 0xFFFFu) - (b & 0xFFFFu) : (a & 0xFFFFu) + (b & 0xFFFFu);
  const bool no_carry = lo < 0x10000u && (lo & 0xFFFFu) == (result & 0xFFFFu) && result == (sub ? a - b : a + b);
  if (!s_cpu_mode || !no_carry || !(matches(ra, a) || matches(rb, b))) {
    set_gpr(rd, plain(result));
    return;
  }
  PGXPValue v = plain(result);
  // Unsigned arithmetic lets overflow wrap, where signed overflow would be undefined. With x =
  // 0x00108000 (16.5) and an unshadowed 3, the sum is 0x00138000 (19.5).
  v.x = static_cast<int32_t>(sub ? static_cast<uint32_t>(px(ra, a)) - static_cast<uint32_t>(px(rb, b))
                                 : static_cast<uint32_t>(px(ra, a)) + static_cast<uint32_t>(px(rb, b)));
  v.y = static_cast<int32_t>(sub ? static_cast<uint32_t>(py(ra, a)) - static_cast<uint32_t>(py(rb, b))
                                 : static_cast<uint32_t>(py(ra, a)) + static_cast<uint32_t>(py(rb, b)));
  v.flags = kX | kY;
  set_gpr(rd, v);
}

// Follows the packing of two coordinates into one word: with a = 0x00200000 and b = 0x00000010, y
// comes from a's shadow and x from b's. A half that is zero in the result is valid as exactly 0.
void alu_or_disjoint(uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
  const PGXPValue& ra = s_gpr[f_rs(instr)];
  const PGXPValue& rb = s_gpr[f_rt(instr)];
  PGXPValue v = plain(result);
  const bool low_from_b = (a & 0xFFFFu) == 0;
  const PGXPValue& lo_src = low_from_b ? rb : ra;
  const uint32_t lo_word = low_from_b ? b : a;
  if ((result & 0xFFFFu) == 0) {
    v.flags |= kX;
  } else if (current(lo_src) && (lo_src.flags & kX) && (lo_src.value & 0xFFFFu) == (lo_word & 0xFFFFu)) {
    v.x = lo_src.x;
    v.flags |= kX;
  }
  const bool high_from_b = a < 0x10000u;
  const PGXPValue& hi_src = high_from_b ? rb : ra;
  const uint32_t hi_word = high_from_b ? b : a;
  if (result < 0x10000u) {
    v.flags |= kY;
  } else if (current(hi_src) && (hi_src.flags & kY) && (hi_src.value >> 16) == (hi_word >> 16)) {
    v.y = hi_src.y;
    v.flags |= kY;
  }
  set_gpr(f_rd(instr), v);
}

void alu_special(uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t funct = instr & 63, rs = f_rs(instr), rt = f_rt(instr), rd = f_rd(instr);
  // Handled before the rd test, because these two name their target by funct and leave rd at 0.
  if (funct == 0x11 || funct == 0x13) {  // MTHI, MTLO
    PGXPValue& dst = s_gpr[funct == 0x11 ? kHi : kLo];
    dst = s_cpu_mode && rs != 0 && current(s_gpr[rs]) ? carried(s_gpr[rs], result) : plain(result);
    return;
  }
  if (rd == 0) return;
  switch (funct) {
    case 0x00:
    case 0x02:
    case 0x03:
      alu_shift(instr, result, (instr >> 6) & 31, b);
      return;
    case 0x04:
    case 0x06:
    case 0x07:
      alu_shift(instr, result, a & 31, b);
      return;
    case 0x10:
    case 0x12: {  // MFHI, MFLO
      PGXPValue& src = s_gpr[funct == 0x10 ? kHi : kLo];
      s_gpr[rd] = s_cpu_mode ? carried(src, result) : plain(result);
      return;
    }
    case 0x20:
    case 0x21:
    case 0x25:  // ADD, ADDU, OR: with register 0 a move
      // A register move keeps its shadow even outside CPU mode; real arithmetic is followed only
      // with CPU mode on.
      if (rs == 0 || rt == 0) {
        s_gpr[rd] = carried(s_gpr[rs == 0 ? rt : rs], result);
        return;
      }
      if (funct == 0x25) {
        if (s_cpu_mode && (a & b) == 0) alu_or_disjoint(instr, result, a, b);
        else s_gpr[rd] = plain(result);
        return;
      }
      alu_add_sub(instr, result, a, b, false);
      return;
    case 0x22:
    case 0x23:
      alu_add_sub(instr, result, a, b, true);
      return;
    default:
      s_gpr[rd] = plain(result);
      return;
  }
}

void alu_addi(uint32_t instr, uint32_t result, uint32_t a) {
  const uint32_t rs = f_rs(instr), rt = f_rt(instr);
  const int32_t m = static_cast<int16_t>(instr & 0xFFFFu);
  PGXPValue& src = s_gpr[rs];
  // Adding 0 is a move as well, so it too works without CPU mode.
  if (m == 0) {
    s_gpr[rt] = carried(src, result);
    return;
  }
  // The same no-carry rule for a signed immediate: low half 0x0010 with -1 gives 0x000F and
  // passes, low half 0 with -1 gives -1 and is refused.
  const int32_t lo = static_cast<int32_t>(a & 0xFFFFu) + m;
  if (!s_cpu_mode || rs == 0 || lo < 0 || lo >= 0x10000 || result != a + static_cast<uint32_t>(m) ||
      !matches(src, a)) {
    s_gpr[rt] = plain(result);
    return;
  }
  PGXPValue v = plain(result);
  // The immediate is scaled to 16.16, so -1 turns 0x00108000 into 0x000F8000 (15.5).
  v.x = static_cast<int32_t>(static_cast<uint32_t>(px(src, a)) + static_cast<uint32_t>(m) * 0x10000u);
  v.y = py(src, a);
  v.flags = kX | kY;
  s_gpr[rt] = v;
}

void alu_ori(uint32_t instr, uint32_t result, uint32_t a) {
  const uint32_t rs = f_rs(instr), rt = f_rt(instr), imm = instr & 0xFFFFu;
  // With imm 0 this is a move. Otherwise only an empty low half is followed, since the immediate
  // then becomes the whole low half and its exact value is known.
  if (imm != 0 && !(s_cpu_mode && (a & 0xFFFFu) == 0)) {
    s_gpr[rt] = plain(result);
    return;
  }
  const PGXPValue& src = s_gpr[rs];
  PGXPValue v = plain(result);
  if (rs == 0 || !current(src)) {
    if (imm != 0) {
      v.x = static_cast<int32_t>(imm << 16);
      v.flags = kX;
    }
  } else {
    if ((src.flags & kY) && (src.value >> 16) == (a >> 16)) {
      v.y = src.y;
      v.flags |= kY;
    }
    if (imm != 0) {
      v.x = static_cast<int32_t>(imm << 16);
      v.flags |= kX;
    } else if ((src.flags & kX) && (src.value & 0xFFFFu) == (a & 0xFFFFu)) {
      v.x = src.x;
      v.flags |= kX;
    }
  }
  s_gpr[rt] = v;
}

}  // namespace

// ---- control ---------------------------------------------------------------------

extern "C" int pgxp_set_enabled(int on) {
  bool fresh = false;
  if (on && !s_ram) {
    s_ram = static_cast<PGXPValue*>(std::calloc(kRamWords, sizeof(PGXPValue)));
    // Without the RAM table tracking stays off, and the return value tells the caller so.
    if (!s_ram) {
      s_enabled = false;
      update_active();
      return g_pgxp_active;
    }
    fresh = true;
  }
  const bool want = on != 0;
  // Shadows from before a switch are unusable, because guest writes made while tracking was off
  // were not followed. Repeating the current setting leaves them alone.
  if (want != s_enabled || fresh) {
    s_enabled = want;
    if (s_suppress > 0) s_deferred_invalidate = true;
    else new_generation();
  }
  update_active();
  return g_pgxp_active;
}

extern "C" int pgxp_set_wants(unsigned users, unsigned wants) {
  // Replaces only the bits named in users. With wants 3, users 1 and wants 0 leave 2, so tracking
  // goes on for the other user.
  s_wants = (s_wants & ~users) | (wants & users);
  return pgxp_set_enabled(s_wants != 0);
}

extern "C" int pgxp_enabled(void) { return s_enabled; }

extern "C" int pgxp_set_cpu_mode(int flag) {
  s_cpu_mode = flag != 0;
  return s_cpu_mode;
}

extern "C" int pgxp_cpu_mode(void) { return s_cpu_mode; }
extern "C" void pgxp_set_tolerance(float t) { s_tolerance = t; }
extern "C" float pgxp_tolerance(void) { return s_tolerance; }

extern "C" void pgxp_invalidate_all(void) {
  if (s_suppress > 0) s_deferred_invalidate = true;
  else new_generation();
}

extern "C" int pgxp_suppress_begin(void) {
  ++s_suppress;
  update_active();
  return s_suppress;
}

extern "C" void pgxp_suppress_end(void) {
  // An end without a begin is ignored, so the depth cannot go negative.
  if (s_suppress == 0) return;
  if (--s_suppress == 0) {
    // Shadows survive a suppressed stretch unless someone asked for an invalidation during it.
    if (s_deferred_invalidate) {
      s_deferred_invalidate = false;
      new_generation();
    }
  }
  update_active();
}

extern "C" void pgxp_get_stats(PGXPStats* out) {
  if (out) *out = s_stats;
}

// ---- GTE side -------------------------------------------------------------------

extern "C" void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t packed) {
  if (!g_pgxp_active) return;
  ++s_stats.produced;
  const PGXPValue v{x, y, static_cast<uint16_t>(z), static_cast<uint16_t>(z ? 7 : 3), packed, s_gen};
  // Oldest entry first; the other order would copy the same value twice. SXYP is given the same
  // shadow as the newest entry, SXY2.
  s_gte[kSxy0] = s_gte[kSxy1];
  s_gte[kSxy1] = s_gte[kSxy2];
  put_whole(&s_gte[kSxy2], v);
  put_whole(&s_gte[kSxyp], v);
}

extern "C" void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (s_suppress > 0 || reg >= 32) return;
  // The value comes without a precise source, so the old coordinates must not outlive the write.
  s_gte[reg] = plain(value);
}

extern "C" void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  if (!g_pgxp_active) return;
  const PGXPValue& src = s_gte[reg & 31];
  if (!current(src)) return;
  ++s_stats.swc2_stores;
  if (PGXPValue* dst = mem(address)) *dst = src;
}

extern "C" int pgxp_get_gte_sxy_checked(int i, uint32_t raw, int check, int32_t* x, int32_t* y) {
  if (i < 0 || i > 3) return 0;
  const PGXPValue& v = s_gte[kSxy0 + i];
  // Both halves have to be valid, and with check set the whole word must equal raw. On 0 the
  // outputs are left untouched.
  if (!current(v) || (v.flags & (kX | kY)) != (kX | kY) || (check && v.value != raw)) return 0;
  if (x) *x = v.x;
  if (y) *y = v.y;
  return 1;
}

extern "C" int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(i, 0, 0, x, y); }

// ---- interpreter side -------------------------------------------------------------

extern "C" void psx_pgxp_load(CPUState*, uint32_t instr, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  const uint32_t rt = f_rt(instr);
  if (rt == 0) return;
  PGXPValue* m = mem(address);
  switch (instr >> 26) {
    case 0x21:
    case 0x25: {  // LH, LHU
      PGXPValue v = plain(value);
      // The high half is only sign or zero extension, so its integer value is exact: -5 loads as
      // 0xFFFFFFFB and y becomes 0xFFFF0000.
      v.y = static_cast<int32_t>(value & 0xFFFF0000u);
      v.flags = kY;
      if (m && current(*m)) {
        const bool high = address & 2;
        const uint32_t half = high ? m->value >> 16 : m->value & 0xFFFFu;
        // The loaded half always becomes x, even from the upper half of the memory word, where its
        // precise value was y. It is taken only if the shadow's half equals the one loaded.
        if ((m->flags & (high ? kY : kX)) && half == (value & 0xFFFFu)) {
          v.x = high ? m->y : m->x;
          v.flags = kX | kY;
        }
      }
      s_gpr[rt] = v;
      return;
    }
    case 0x23:  // LW
      s_gpr[rt] = m ? carried(*m, value) : plain(value);
      return;
    default:
      s_gpr[rt] = plain(value);
      return;
  }
}

extern "C" void psx_pgxp_store(CPUState*, uint32_t instr, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  PGXPValue* m = mem(address);
  if (!m) return;
  const uint32_t rt = f_rt(instr);
  switch (instr >> 26) {
    case 0x28: {  // SB
      // A stale shadow has nothing to spoil. In a current one the byte is patched into the word,
      // and the half it belongs to loses its precision.
      if (!current(*m)) return;
      const uint32_t shift = (address & 3) * 8;
      m->value = (m->value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
      const uint32_t half = (address & 2) ? kY : kX;
      m->flags &= static_cast<uint16_t>(~(half | kZ));
      m->z = 0;
      return;
    }
    case 0x29: {  // SH
      const bool high = address & 2;
      const uint32_t half = value & 0xFFFFu;
      // The other half of the word is not known here: it is set to 0 with its flag clear. A later
      // LW corrects the word through carried and still keeps the half stored now.
      if (!current(*m)) *m = plain(half << (high ? 16 : 0));
      m->value = high ? (m->value & 0xFFFFu) | (half << 16) : (m->value & 0xFFFF0000u) | half;
      m->flags &= static_cast<uint16_t>(~((high ? kY : kX) | kZ));
      m->z = 0;
      const PGXPValue& src = s_gpr[rt];
      // The register's low half is what gets stored, so the precise value is always src.x,
      // whichever half of the memory word receives it.
      if (rt != 0 && current(src) && (src.flags & kX) && (src.value & 0xFFFFu) == half) {
        if (high) m->y = src.x;
        else m->x = src.x;
        m->flags |= high ? kY : kX;
      }
      return;
    }
    case 0x2B:  // SW
      *m = rt != 0 && current(s_gpr[rt]) ? carried(s_gpr[rt], value) : plain(value);
      return;
    case 0x2A:
    case 0x2E:  // SWL, SWR
      // Part of the word changes and the full result is not worked out, so the shadow is dropped;
      // new_generation never hands out 0.
      m->generation = 0;
      return;
    default:
      return;
  }
}

extern "C" void psx_pgxp_cop2(CPUState*, uint32_t instr, uint32_t value, uint32_t address) {
  if (!g_pgxp_active) return;
  const uint32_t rt = f_rt(instr);
  switch (instr >> 26) {
    case 0x12:  // COP2 moves
      switch (f_rs(instr)) {
        case 0:  // MFC2
          if (rt != 0) s_gpr[rt] = carried(s_gte[f_rd(instr)], value);
          return;
        case 2:  // CFC2
          // Control registers have no shadow table, so only the integer word is passed on.
          if (rt != 0) s_gpr[rt] = plain(value);
          return;
        case 4:  // MTC2
          s_gte[f_rd(instr)] = rt != 0 && current(s_gpr[rt]) ? carried(s_gpr[rt], value) : plain(value);
          return;
        default:
          return;
      }
    case 0x32: {  // LWC2
      PGXPValue* m = mem(address);
      s_gte[rt] = m ? carried(*m, value) : plain(value);
      return;
    }
    case 0x3A:  // SWC2
      if (PGXPValue* m = mem(address)) *m = carried(s_gte[rt], value);
      return;
    default:
      return;
  }
}

extern "C" void psx_pgxp_alu(CPUState*, uint32_t instr, uint32_t result, uint32_t rs_value, uint32_t rt_value) {
  if (!g_pgxp_active) return;
  const uint32_t op = instr >> 26;
  if (op == 0) {
    alu_special(instr, result, rs_value, rt_value);
    return;
  }
  const uint32_t rt = f_rt(instr);
  if (rt == 0) return;
  switch (op) {
    case 0x08:
    case 0x09:
      alu_addi(instr, result, rs_value);
      return;
    case 0x0D:
      alu_ori(instr, result, rs_value);
      return;
    case 0x0F: {  // LUI
      PGXPValue v = plain(result);
      // Both halves are exact: the immediate on top and zero below. This gives a following ORI or
      // ADDIU a valid base.
      v.y = static_cast<int32_t>(result & 0xFFFF0000u);
      v.flags = kX | kY;
      s_gpr[rt] = v;
      return;
    }
    default:
      s_gpr[rt] = plain(result);
      return;
  }
}

extern "C" void psx_pgxp_muldiv(CPUState*, uint64_t, uint32_t hi, uint32_t lo) {
  if (!g_pgxp_active) return;
  // Precision is not followed through multiplication or division; old HI and LO shadows are
  // replaced.
  s_gpr[kHi] = plain(hi);
  s_gpr[kLo] = plain(lo);
}

// ---- queries --------------------------------------------------------------------

extern "C" int pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t x, int32_t y, int32_t* out_x,
                                       int32_t* out_y, uint16_t* out_z) {
  ++s_stats.lookups;
  int source = 0;
  int32_t pxv = 0, pyv = 0;
  uint16_t z = 0;
  // The address 0xFFFFFFFF stands for no known address. s_enabled is tested rather than
  // g_pgxp_active, so lookups also work during suppression.
  if (address != 0xFFFFFFFFu && s_enabled) {
    const PGXPValue* m = mem(address);
    if (m && current(*m) && (m->flags & (kX | kY))) {
      if ((m->flags & (kX | kY)) == (kX | kY) && m->value == raw) {
        source = 2;
        pxv = m->x;
        pyv = m->y;
        z = (m->flags & kZ) ? m->z : 0;
      } else {
        ++s_stats.value_mismatch;
      }
    }
  }
  // Reached as well when the memory shadow was stale or did not match; this source supplies no
  // depth.
  if (source == 0 && gte_geometry_correction_lookup(raw, &pxv, &pyv)) source = 1;
  // The whole part must equal the native coordinate. Followed arithmetic can break that: 5.25 -
  // 2.5 is 2.75, while the guest's integers give 5 - 2 = 3, so the native vertex is used.
  if (source != 0 && (x != (pxv >> 16) || y != (pyv >> 16))) {
    ++s_stats.trunc_reject;
    source = 0;
  }
  // The fraction is measured upward from the whole part: 0x0010C000 has 0.75 and fails the default
  // 0.5. A negative tolerance turns the test off.
  if (source != 0 && s_tolerance >= 0.0f) {
    const float fx = static_cast<float>(pxv & 0xFFFF) / 65536.0f;
    const float fy = static_cast<float>(pyv & 0xFFFF) / 65536.0f;
    if (fx > s_tolerance || fy > s_tolerance) {
      ++s_stats.tolerance_reject;
      source = 0;
    }
  }
  if (source == 0) {
    ++s_stats.native;
    if (out_x) *out_x = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
    if (out_y) *out_y = static_cast<int32_t>(static_cast<uint32_t>(y) << 16);
    if (out_z) *out_z = 0;
    return 0;
  }
  ++(source == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
  if (z != 0) ++s_stats.w_valid;
  if (out_x) *out_x = pxv;
  if (out_y) *out_y = pyv;
  if (out_z) *out_z = z;
  return source;
}

extern "C" int pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z) {
  if (!s_enabled) return 0;
  const PGXPValue* m = mem(address);
  if (!m || !current(*m) || m->value != raw || (m->flags & (kX | kY)) != (kX | kY)) return 0;
  const uint16_t depth = (m->flags & kZ) ? m->z : 0;
  if (x) *x = m->x;
  if (y) *y = m->y;
  if (z) *z = depth;
  // x and y are filled in even if 0 comes back for lack of a depth; on the early returns above
  // nothing is written.
  return depth != 0;
}

// ---- test hooks -------------------------------------------------------------------

extern "C" void pgxp_test_seed_gte_sxy(int i, uint32_t raw, int32_t x, int32_t y, uint16_t z, int is_current) {
  if (i < 0 || i > 3) return;
  // Generation 0 makes the seeded entry stale.
  s_gte[kSxy0 + i] = PGXPValue{x, y, z, static_cast<uint16_t>(z ? 7 : 3), raw, is_current ? s_gen : 0};
}

extern "C" int pgxp_test_get_gte_sxy(int i, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z, int* valid) {
  if (i < 0 || i > 3) return 0;
  const PGXPValue& v = s_gte[kSxy0 + i];
  if (raw) *raw = v.value;
  if (x) *x = v.x;
  if (y) *y = v.y;
  if (z) *z = v.z;
  if (valid) *valid = current(v) && (v.flags & (kX | kY)) == (kX | kY);
  return current(v);
}

extern "C" uint32_t pgxp_test_generation(void) { return s_gen; }
extern "C" void pgxp_test_set_generation(uint32_t g) { s_gen = g; }
extern "C" int pgxp_test_suppress_depth(void) { return s_suppress; }
extern "C" int pgxp_test_active(void) { return g_pgxp_active; }
extern "C" const PGXPValue* pgxp_test_gpr(int reg) { return reg >= 0 && reg < 34 ? &s_gpr[reg] : nullptr; }
extern "C" const PGXPValue* pgxp_test_mem(uint32_t address) { return mem(address); }
