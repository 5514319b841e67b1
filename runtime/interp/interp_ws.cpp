// The interpreter's widescreen side: the site rules its handlers call while
// the hooks are live (the widened results of cull, aspect, angle, bias and
// bound sites), and the backdrop tracking, which classifies backdrop sites by
// a scan of the code around them, cached per pc.
//
// [SECTION] Backdrop sites
// [SECTION] The rules at the instructions
#include "runtime/interp/interp_ws.h"

#include <cstring>

#include "runtime/gpu/ws_backdrop.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

using namespace psx_interp;

// The backdrop packet range last noted at a backdrop site.
extern "C" {
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;
}

// [SECTION] Backdrop sites

namespace psx_interp {

// Copies the words from 512 bytes before pc to 512 bytes after it, clamped to the 2 MB of RAM, and
// returns how many it wrote. That is at most 1024 / 4 + 1 = 257, so out must have room for 257.
// For pc 0x80012340 the window starts at 0x80012140 and *index is 128. Outside RAM it returns 0
// with *index at -1 and leaves *base_pc unwritten.
int read_ram_window(uint32_t pc, uint32_t* out, uint32_t* base_pc, int* index) {
  uint32_t phys = pc & 0x1FFFFFFFu;
  *index = -1;
  if (phys > kRamMask) return 0;
  uint32_t aligned = phys & ~3u;
  uint32_t lo = aligned >= 512 ? aligned - 512 : 0;
  uint32_t hi = aligned + 512 <= 0x1FFFFCu ? aligned + 512 : 0x1FFFFCu;
  int n = 0;
  for (uint32_t a = lo; a <= hi; a += 4) out[n++] = ram_word(a);
  // The base keeps the segment bits of pc, because site_kind compares the addresses derived from
  // it with the full pc.
  if (base_pc) *base_pc = (pc & ~0x1FFFFFFFu) | lo;
  *index = static_cast<int>((aligned - lo) / 4);
  return n;
}

}  // namespace psx_interp

namespace {

// One slot of a direct-mapped cache. A slot counts only if pc, gen and word all match; kind 0
// records that the pc was scanned and is no site, so the negative answer is cached too.
struct BackdropEntry {
  uint32_t pc;
  uint32_t gen;
  uint32_t word;
  uint8_t kind;
  uint16_t magnitude;
};
BackdropEntry* s_cache = nullptr;  // 8,192 entries, allocated on first use

struct BackdropSite {
  uint32_t pc;
  uint8_t kind;
  uint16_t magnitude;
};
// Sites found by all scans so far, not just the latest one. A pc keeps its first classification,
// and once 32 are held add_site drops new ones silently.
BackdropSite s_sites[32];
int s_site_count = 0;

inline bool is_mult(uint32_t w) { return (w >> 26) == 0 && (w & 63) == 0x18; }

void add_site(uint32_t pc, uint8_t kind, uint16_t magnitude) {
  for (int i = 0; i < s_site_count; ++i) {
    if (s_sites[i].pc == pc) return;
  }
  if (s_site_count < 32) s_sites[s_site_count++] = {pc, kind, magnitude};
}

// The /10 reciprocal of a halfword at offset 0x176 feeding a MULT:
// LUI A,0x6666; ORI A,A,0x6667; LH/LHU B,0x176(x), within 32 words before.
bool reciprocal_before(const uint32_t* w, int mult, uint32_t a, uint32_t b) {
  // The three flags are gathered independently while walking back, so the order of the three
  // instructions does not matter, nor do other instructions between them.
  bool lui = false, ori = false, lh = false;
  int lo = mult - 32 < 0 ? 0 : mult - 32;
  for (int i = mult - 1; i >= lo; --i) {
    uint32_t x = w[i];
    uint32_t op = x >> 26;
    if (op == 0x0F && f_rt(x) == a && (x & 0xFFFF) == 0x6666) lui = true;
    if (op == 0x0D && f_rt(x) == a && f_rs(x) == a && (x & 0xFFFF) == 0x6667) ori = true;
    if ((op == 0x21 || op == 0x25) && f_rt(x) == b && (x & 0xFFFF) == 0x176) lh = true;
  }
  return lui && ori && lh;
}

// Opcodes 1 to 7 are the branches, J and JAL; function codes 8 and 9 under opcode 0 are JR and
// JALR. Past one of these the following words need not run next, so the MFHI/SRA search stops
// there.
bool is_transfer(uint32_t y) {
  uint32_t op = y >> 26;
  return (op >= 0x01 && op <= 0x07) || (op == 0 && ((y & 63) == 0x08 || (y & 63) == 0x09));
}

// Finds each multiply by 0x66666667 of the loaded halfword, follows the quotient through the next
// instructions, and registers two sites: the first plain move of the value and the first immediate
// add that reads it. With the high word shifted right by 5 the sequence divides by 80: 800 gives a
// high word of 320, and 320 >> 5 is 10.
void scan_window(const uint32_t* w, int count, uint32_t base_pc) {
  for (int m = 1; m < count; ++m) {
    uint32_t x = w[m];
    if (!is_mult(x) || f_rs(x) == f_rt(x)) continue;
    // MULT is commutative, so the constant may be in either operand; both assignments are tried.
    if (!reciprocal_before(w, m, f_rs(x), f_rt(x)) && !reciprocal_before(w, m, f_rt(x), f_rs(x))) {
      continue;
    }
    // MFHI h, then SRA d, h, 5, within 16 words and no control transfer.
    int sra = -1;
    int mfhi = -1;
    uint32_t followed = 0;
    for (int i = m + 1; i < count && i <= m + 16; ++i) {
      uint32_t y = w[i];
      if (is_transfer(y)) break;
      if ((y >> 26) == 0 && (y & 63) == 0x10) {
        mfhi = static_cast<int>(f_rd(y));
      } else if (mfhi >= 0 && (y >> 26) == 0 && (y & 63) == 0x03 &&
                 f_rt(y) == static_cast<uint32_t>(mfhi) && ((y >> 6) & 31) == 5) {
        sra = i;
        followed = f_rd(y);
        break;
      }
    }
    if (sra < 0) continue;
    // Follow the value: its first move and the first ADDI/ADDIU reading it.
    int move_at = -1, addi_at = -1;
    uint32_t move_dst = 0;
    int32_t imm = 0;
    for (int i = sra + 1; i < count && i <= sra + 8; ++i) {
      uint32_t y = w[i];
      uint32_t op = y >> 26;
      uint32_t fn = y & 63;
      // ADDU or OR with $zero as one operand is a register move. Only the first move is
      // remembered, and followed stays on the source register, so an ADDI may read either the
      // source or the copy.
      if (op == 0 && (fn == 0x21 || fn == 0x25)) {
        uint32_t s = f_rs(y), t = f_rt(y);
        bool move = (s == 0 && t == followed) || (t == 0 && s == followed);
        if (move) {
          if (move_at < 0) {
            move_at = i;
            move_dst = f_rd(y);
          }
        } else if (fn == 0x21 && s != 0 && t != 0 && (s == followed || t == followed)) {
          followed = f_rd(y);
        }
      } else if (op == 0 && fn == 0x23 && (f_rs(y) == followed || f_rt(y) == followed)) {
        followed = f_rd(y);
      } else if ((op == 0x08 || op == 0x09) &&
                 (f_rs(y) == followed || (move_at >= 0 && f_rs(y) == move_dst))) {
        if (addi_at < 0) {
          addi_at = i;
          imm = static_cast<int16_t>(y & 0xFFFF);
        }
      }
      if (move_at >= 0 && addi_at >= 0) break;
    }
    // Both halves of the pair and a non-zero offset are required; a lone move or add registers
    // nothing.
    if (move_at < 0 || addi_at < 0 || imm == 0) continue;
    uint16_t mag = static_cast<uint16_t>(imm < 0 ? -imm : imm);
    // The two sites get opposite kinds, chosen by the sign of the offset. With -320 the move is
    // kind 2 and the add kind 1; with +320 the move is kind 1 and the add kind 2. Both carry
    // magnitude 320. An offset of -32768 still fits, as 32768 in the unsigned field.
    add_site(base_pc + 4u * static_cast<uint32_t>(move_at), imm <= 0 ? 2 : 1, mag);
    add_site(base_pc + 4u * static_cast<uint32_t>(addi_at), imm > 0 ? 2 : 1, mag);
  }
}

void site_kind(uint32_t pc, uint8_t* kind, uint16_t* magnitude) {
  if (!s_cache) s_cache = new BackdropEntry[8192]();
  // The slot comes from the word address, so pcs 32 KB apart share one and evict each other.
  // 0x80012340 lands in slot 0x8D0.
  BackdropEntry& e = s_cache[(pc >> 2) & 8191];
  uint32_t word = ram_word(pc & 0x1FFFFFFFu);
  // The pc check catches slot collisions, the generation check catches code changes noted
  // elsewhere, and the word check catches a changed instruction at this pc itself.
  if (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) {
    *kind = e.kind;
    *magnitude = e.magnitude;
    return;
  }
  uint32_t w[257];
  uint32_t base = 0;
  int index = 0;
  int n = read_ram_window(pc, w, &base, &index);
  scan_window(w, n, base);
  uint8_t k = 0;
  uint16_t m = 0;
  // The whole list is searched, not just this scan's finds, since an earlier scan centred on
  // another pc may have registered this one.
  for (int i = 0; i < s_site_count; ++i) {
    if (s_sites[i].pc == pc) {
      k = s_sites[i].kind;
      m = s_sites[i].magnitude;
      break;
    }
  }
  e = {pc, g_dirty_ram_code_gen, word, k, m};
  *kind = k;
  *magnitude = m;
}

}  // namespace

namespace psx_interp {

// Automatic backdrop tracking of ADDI/ADDIU (immediate) or ADDU/OR: true
// when the instruction was replaced at a classified site.
static bool backdrop_preload(CPUState* cpu, uint32_t pc, uint32_t word, bool immediate) {
  uint8_t kind = 0;
  uint16_t magnitude = 0;
  site_kind(pc, &kind, &magnitude);
  if (kind != 1 && kind != 2) return false;
  uint32_t* r = cpu->gpr;
  uint32_t source;
  uint32_t dst;
  if (immediate) {
    // The handler has not executed the add yet, so its result is computed here, with the immediate
    // sign-extended and the sum wrapping at 32 bits.
    source = r[f_rs(word)] + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)));
    dst = f_rt(word);
  } else {
    // A classified move has $zero as one operand; the source is the other one.
    source = f_rt(word) != 0 ? r[f_rt(word)] : r[f_rs(word)];
    dst = f_rd(word);
  }
  g_ws_bd_from_interp = 1;
  uint32_t result = static_cast<uint32_t>(
      psx_ws_backdrop_value(static_cast<int32_t>(source), kind == 2, magnitude));
  r[dst] = result;
  // The destination field may name register 0, which must read as zero afterwards.
  r[0] = 0;
  int32_t s7 = static_cast<int16_t>(r[23]);
  int32_t scratch;
  // The upper half of the word at 0x174 is the halfword at 0x176, the offset reciprocal_before
  // looks for; the arithmetic shift leaves it signed.
  std::memcpy(&scratch, memory_get_scratchpad_ptr() + 0x174, 4);
  scratch >>= 16;
  uint32_t byte = cpu->read_byte(r[16] + 3);
  psx_ws_backdrop_ring_note(pc, kind, magnitude, source, result, s7, scratch, byte, r[20], r[16]);
  // r[23] is used as a table index below, so the range is noted only for 1 to 256; otherwise the
  // previous one stands. With r[20] = 0x80100000, an index of 2 and 0x300 stored at 0x80100008,
  // the range ends at 0x80100700.
  if (s7 >= 1 && s7 <= 256) {
    g_ws_backdrop_lo = r[20];
    g_ws_backdrop_hi = r[20] + 0x400 + cpu->read_word(r[20] + 4u * static_cast<uint32_t>(s7));
  }
  return true;
}

// [SECTION] The rules at the instructions

bool ws_bltz(uint32_t pc, int32_t a, bool taken) {
  if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc)) return psx_ws_cull_bltz(a) != 0;
  return taken;
}

uint32_t ws_negsub(uint32_t pc, uint32_t b, uint32_t v) {
  // The original result v is discarded and the negation redone with the margin added: for b = 160
  // and a margin of 40 the result is -200 instead of -160.
  if (psx_ws_is_cull_negsub_site(pc)) return 0u - (b + static_cast<uint32_t>(psx_ws_x_margin()));
  return v;
}

uint32_t ws_slt(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t res) {
  uint32_t out = res;
  // The first rule that claims the site decides; out is used only when a rule returns true.
  if (psx_ws_aspect_cone_site(cpu, pc, word, res, &out)) return out;
  if (psx_ws_cull_keep_site(pc, word, res, &out)) return out;
  return res;
}

uint32_t ws_sltu(uint32_t pc, uint32_t word, uint32_t res) {
  uint32_t out = res;
  if (psx_ws_cull_keep_site(pc, word, res, &out)) return out;
  return res;
}

uint32_t ws_lui(uint32_t pc, uint32_t word, uint32_t v) {
  if (psx_ws_is_signed_x_bound_site(pc, word)) return static_cast<uint32_t>(psx_ws_player_x_bound(v));
  return v;
}

uint32_t ws_lw(uint32_t pc, uint32_t v) {
  // The two load rules are applied in sequence, so a pc in both sets has the second rule work on
  // the first one's result.
  if (psx_ws_is_cull_plane_nx_site(pc)) v = psx_ws_plane_nx(v);
  if (psx_ws_is_cull_xclip_load_site(pc)) v = psx_ws_xclip_bound(v);
  return v;
}

uint32_t ws_sh(uint32_t pc, uint32_t v) {
  if (psx_ws_is_backdrop_site(pc)) return static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int16_t>(v)));
  return v;
}

bool ws_preload_reg(CPUState* cpu, uint32_t pc, uint32_t word) {
  return psx_ws_backdrop_preload() && backdrop_preload(cpu, pc, word, false);
}

// ADDI/ADDIU while widescreen hooks are live: backdrop preload, angle and
// bias sites.
int ws_addiu(CPUState* cpu, uint32_t pc, uint32_t word) {
  // A true answer means rt is already written, so the normal add must not run after it.
  if (psx_ws_backdrop_preload() && backdrop_preload(cpu, pc, word, true)) return 0;
  uint32_t out;
  if (psx_ws_angle_site(pc, word, &out)) return set_rt(cpu, word, out);
  uint32_t v = cpu->gpr[f_rs(word)] + f_simm(word);
  if (psx_ws_is_cull_bias_site(pc)) v += static_cast<uint32_t>(psx_ws_activation_margin());
  return set_rt(cpu, word, v);
}

uint32_t ws_slti(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t res) {
  int32_t a = static_cast<int32_t>(cpu->gpr[f_rs(word)]);
  uint32_t imm = word & 0xFFFFu;
  uint32_t out = res;
  // The order is a priority: the rules tied to a particular site are asked first, and the
  // automatic rule, which also needs a fitting immediate, comes last. A pc that none of them
  // claims keeps res.
  if (psx_ws_aspect_cone_site(cpu, pc, word, res, &out)) return out;
  if (psx_ws_cull_keep_site(pc, word, res, &out)) return out;
  if (psx_ws_is_cull_depth_site(pc)) {
    return a < psx_ws_depth_bound(static_cast<int32_t>(f_simm(word)));
  }
  if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(a, imm) != 0;
  if (psx_ws_is_cull_slti_site(pc)) return psx_ws_cull_slti(a, imm) != 0;
  if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)) {
    return psx_ws_cull_slti(a, imm) != 0;
  }
  return res;
}

uint32_t ws_sltiu(CPUState* cpu, uint32_t pc, uint32_t word,
                                            uint32_t res) {
  uint32_t a = cpu->gpr[f_rs(word)];
  uint32_t imm = word & 0xFFFFu;
  uint32_t simm = f_simm(word);
  uint32_t out = res;
  if (psx_ws_cull_keep_site(pc, word, res, &out)) return out;
  if (psx_ws_is_cull_depth_site(pc)) {
    // The comparison is unsigned, so a negative value looks huge and fails, as in a plain SLTIU.
    return a < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(simm)));
  }
  if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(a, imm) != 0;
  if (psx_ws_is_cull_range_site(pc)) {
    // A site in the bias set has its value raised by one margin in ws_addiu, so a range test on
    // such a value needs its limit raised by two. With a limit of 320 and a margin of 40, original
    // values from -40 to 359 pass instead of 0 to 319.
    return a < simm + 2u * static_cast<uint32_t>(psx_ws_activation_margin());
  }
  if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)) {
    return psx_ws_cull_sltiu(a, imm) != 0;
  }
  return res;
}

}  // namespace psx_interp
