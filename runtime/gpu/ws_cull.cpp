/*
 * Replaces the game's visibility tests with versions that allow for a wider view. Start-up calls
 * fill lists of instruction addresses, which share one filter and one live bit for the
 * interpreter; membership queries use them to pick out instructions, and the compute functions
 * then redo the compare, bound or angle with the current margin. With no positive margin these
 * computations give the game's own result. A separate group scans raw instruction words to find
 * screen tests that no list names.
 */
#include "runtime/gpu/ws_cull.h"

#include <algorithm>
#include <cmath>

#include "runtime/gpu/ws_site_filter.h"

extern "C" {
// A bit mask with one bit per source of hooks. Sources change their own bits through
// ws_interp_hooks_note and leave the others standing.
int32_t g_ws_interp_hooks_live = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kSiteCap = 64;
constexpr int kImmCap = 8;

struct SiteList {
  uint32_t addr[kSiteCap];
  int n;
};

// An instruction site: the word that must stand at the address, and the
// forced result of a keep site.
struct WordSite {
  uint32_t addr;
  uint32_t expected;
  uint32_t result;
};

struct WordSiteList {
  WordSite site[kSiteCap];
  int n;
};

SiteList s_bias, s_slti, s_range, s_slti_lower, s_negsub, s_vxrange, s_depth, s_plane_nx, s_xclip_load;
WordSiteList s_keep, s_angle, s_signed_bound;

// Compare limits taken as a screen width, and below them those taken as a height. The count beside
// each array tells how many entries are in use.
uint32_t s_w_imms[kImmCap] = {320, 321};
int s_w_imm_n = 2;
uint32_t s_h_imms[kImmCap] = {224, 241};
int s_h_imm_n = 2;

int s_auto_cull = 0, s_auto_backdrop = 0;

// Every address of every list above.
WsSiteFilter s_filter;

// The identity count covers calls made without a margin; the two maxima are updated only by calls
// that had one.
uint64_t s_angle_calls = 0, s_angle_43_identity = 0;
uint32_t s_angle_max_vanilla = 0, s_angle_max_widened = 0;

inline int clamp_count(const void* array, int count, int cap) { return array ? std::clamp(count, 0, cap) : 0; }

// Leaves the shared filter stale, so refresh_site_bit must run after the last list of a batch has
// been set.
void set_list(SiteList& list, const uint32_t* sites, int count) {
  list.n = clamp_count(sites, count, kSiteCap);
  for (int i = 0; i < list.n; ++i) list.addr[i] = sites[i] & kPhysMask;
}

void set_word_sites(WordSiteList& list, const uint32_t* addresses, const uint32_t* expected,
                    const int32_t* results, int count) {
  // Without expected words the list is emptied, because a word site cannot match by address alone.
  list.n = expected ? clamp_count(addresses, count, kSiteCap) : 0;
  for (int i = 0; i < list.n; ++i) {
    list.site[i] = {addresses[i] & kPhysMask, expected[i], results && results[i] != 0 ? 1u : 0u};
  }
}

inline bool in_list(const SiteList& list, uint32_t pc) {
  // One filter serves all the lists, so a pass may be due to another list and this one must still
  // be searched.
  if (!ws_site_filter_may_hold(&s_filter, pc)) return false;
  const uint32_t a = pc & kPhysMask;
  for (int i = 0; i < list.n; ++i) {
    if (list.addr[i] == a) return true;
  }
  return false;
}

inline const WordSite* find_word_site(const WordSiteList& list, uint32_t pc, uint32_t word) {
  if (!ws_site_filter_may_hold(&s_filter, pc)) return nullptr;
  const uint32_t a = pc & kPhysMask;
  for (int i = 0; i < list.n; ++i) {
    // The word must match as well, so different code loaded at the same address is left untouched.
    if (list.site[i].addr == a && list.site[i].expected == word) return &list.site[i];
  }
  return nullptr;
}

inline bool in_values(const uint32_t* list, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

// After a list changed: the filter again and the interpreter's live bit.
void refresh_site_bit() {
  const SiteList* lists[] = {&s_bias, &s_slti, &s_range, &s_slti_lower, &s_negsub,
                             &s_vxrange, &s_depth, &s_plane_nx, &s_xclip_load};
  const WordSiteList* word_lists[] = {&s_keep, &s_angle, &s_signed_bound};
  // Addresses of different lists are mixed in the filter, so changing one list means building it
  // again from all of them.
  ws_site_filter_clear(&s_filter);
  bool any = false;
  for (const SiteList* l : lists) {
    for (int i = 0; i < l->n; ++i) ws_site_filter_add(&s_filter, l->addr[i]);
    any = any || l->n > 0;
  }
  for (const WordSiteList* l : word_lists) {
    for (int i = 0; i < l->n; ++i) ws_site_filter_add(&s_filter, l->site[i].addr);
    any = any || l->n > 0;
  }
  ws_interp_hooks_note(WS_HOOKS_CULL_SITES, any);
}

void set_site_list(SiteList& list, const uint32_t* sites, int count) {
  set_list(list, sites, count);
  refresh_site_bit();
}

inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }

// Opcodes 0x0A (slti) and 0x0B (sltiu) sit in the top six bits, which makes them one continuous
// range of words.
inline bool is_slti_or_sltiu(uint32_t w) { return w >= 0x28000000u && w <= 0x2FFFFFFFu; }

inline bool is_width_test(uint32_t w) { return is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm(w & 0xFFFFu); }

// n / d rounded half away from zero (d > 0), limited to 32 bits.
int32_t div_round_away(__int128 n, __int128 d) {
  // Half a divisor is added to the magnitude before dividing: -5 / 2 gives (10 + 2) / 4 = 3, hence
  // -3, and 7 / 3 gives (14 + 3) / 6 = 2.
  const __int128 mag = ((n < 0 ? -n : n) * 2 + d) / (2 * d);
  const __int128 q = n < 0 ? -mag : mag;
  return static_cast<int32_t>(std::clamp<__int128>(q, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" void ws_interp_hooks_note(uint32_t source, int on) {
  const uint32_t bits = static_cast<uint32_t>(g_ws_interp_hooks_live);
  g_ws_interp_hooks_live = static_cast<int32_t>(on ? bits | source : bits & ~source);
}

// ---- membership ---------------------------------------------------------------

extern "C" int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(s_bias, pc); }
extern "C" int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(s_slti, pc); }
extern "C" int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(s_range, pc); }
extern "C" int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(s_slti_lower, pc); }
extern "C" int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(s_negsub, pc); }
extern "C" int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(s_vxrange, pc); }
extern "C" int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(s_depth, pc); }
extern "C" int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(s_plane_nx, pc); }
extern "C" int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(s_xclip_load, pc); }

extern "C" int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
  return find_word_site(s_signed_bound, pc, word) != nullptr;
}

extern "C" int psx_ws_is_cull_w_imm(uint32_t value) { return in_values(s_w_imms, s_w_imm_n, value); }
extern "C" int psx_ws_auto_cull_on(void) { return s_auto_cull; }
extern "C" int psx_ws_auto_backdrop_on(void) { return s_auto_backdrop; }

// ---- replacement computations ------------------------------------------------------
// Sums are taken in 64 bits: a debug override can make the margin any int.

extern "C" int psx_ws_cull_slti(int32_t value, uint32_t imm) {
  const int32_t m = psx_ws_x_margin();
  // The right limit moves outward: with margin 53 and immediate 320, values up to 372 pass.
  return int64_t{value} < int64_t{sext16(imm)} + (m > 0 ? m : 0);
}

extern "C" int psx_ws_cull_slti_lower(int32_t value, uint32_t word) {
  const int32_t m = psx_ws_x_margin();
  // The left limit moves outward: with margin 53 and immediate 0, -53 no longer counts as below it
  // and -54 does.
  return int64_t{value} < int64_t{sext16(word)} - (m > 0 ? m : 0);
}

extern "C" int psx_ws_cull_sltiu(uint32_t value, uint32_t imm) {
  const int32_t m = psx_ws_x_margin();
  const uint32_t simm = static_cast<uint32_t>(sext16(imm));
  // Without a margin the full 32-bit value is compared, as the instruction itself would do; the
  // widened form below looks at the low halfword.
  if (m <= 0) return value < simm;
  const uint32_t um = static_cast<uint32_t>(m);
  // An unsigned compare checks both edges at once, so the value is shifted by one margin and the
  // limit by two. With margin 53 and limit 320, -53 becomes 0 and 372 becomes 425, both below 426,
  // while -54 wraps to a huge number and fails.
  return static_cast<uint32_t>(sext16(value)) + um < simm + 2 * um;
}

extern "C" int psx_ws_cull_bltz(int32_t value) {
  const int32_t m = psx_ws_x_margin();
  return int64_t{value} < -int64_t{m > 0 ? m : 0};
}

extern "C" int psx_ws_cull_vxrange(uint32_t value, uint32_t word) {
  const int32_t m = psx_ws_x_margin();
  const uint32_t simm = static_cast<uint32_t>(sext16(word));
  if (m <= 0) return value < simm;
  const uint32_t um = static_cast<uint32_t>(m);
  // The sum wraps at 16 bits, because the value may be a halfword that was not sign-extended:
  // 0xFFCB (-53) plus 53 becomes 0 and passes.
  return ((value + um) & 0xFFFFu) < simm + 2 * um;
}

extern "C" int32_t psx_ws_depth_bound(int32_t value) {
  if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0) return value;
  // Scales by the configured aspect over 4:3. For 16:9 that is 48/36, so 900 becomes 1200. The
  // products are 128-bit because value and aspect are full 32-bit numbers.
  return div_round_away(__int128{value} * 3 * ws_cfg_num, __int128{4} * ws_cfg_den);
}

extern "C" uint32_t psx_ws_plane_nx(uint32_t value) {
  if (psx_ws_x_margin() <= 0 || ws_cfg_num <= 0) return value;
  const int32_t v = static_cast<int32_t>(value);
  // The inverse of the depth scaling: for 16:9 the factor is 36/48, so 4096 becomes 3072. A
  // smaller x component turns the side plane outward.
  return static_cast<uint32_t>(div_round_away(__int128{v} * 4 * ws_cfg_den, __int128{3} * ws_cfg_num));
}

// The replacement is the largest signed 32-bit number, which no signed coordinate can exceed.
extern "C" uint32_t psx_ws_xclip_bound(uint32_t value) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : value; }

extern "C" uint32_t psx_ws_player_x_bound(uint32_t value) {
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) return value;
  // Scales by the widened width over 320: with margin 53 the factor is 426/320, so 160 becomes
  // 213. Fractions are cut toward zero.
  const __int128 scaled = (__int128{2} * m + 320) * static_cast<int32_t>(value) / 320;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
}

extern "C" uint32_t psx_ws_cull_keep_result(uint32_t game, uint32_t forced) {
  return psx_ws_x_margin() > 0 ? (forced != 0) : game;
}

extern "C" uint32_t psx_ws_widen_angle_q12(uint32_t a, int32_t m) {
  if (m <= 0) return a;
  if (a == 0) return 0;
  // 1024 is a quarter turn, where the tangent has no finite value, so results stop at 1023.
  if (a > 1023) return 1023;
  constexpr double kTurn = 2.0 * M_PI;
  // Treats the angle as half a field of view across 160 pixels and widens that half by the margin
  // in tangent space; scaling the angle directly would miss the new edge. For angle 512 (45
  // degrees) and margin 53 the tangent grows from 1 to 213/160, which gives about 604.
  const double widened = std::atan(std::tan(a * kTurn / 4096.0) * (m + 160.0) / 160.0);
  const long c = std::lround(widened * 4096.0 / kTurn);
  // The lower limit keeps a non-zero angle from rounding to zero.
  return static_cast<uint32_t>(std::clamp(c, 1L, 1023L));
}

extern "C" uint32_t psx_ws_angle_widen(uint32_t angle) {
  ++s_angle_calls;
  const int32_t m = psx_ws_x_margin();
  if (m <= 0) {
    ++s_angle_43_identity;
    return angle;
  }
  const uint32_t c = psx_ws_widen_angle_q12(angle, m);
  s_angle_max_vanilla = std::max(s_angle_max_vanilla, angle);
  s_angle_max_widened = std::max(s_angle_max_widened, c);
  return c;
}

// ---- site resolvers -----------------------------------------------------------

extern "C" int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t game_result, uint32_t* out) {
  const WordSite* s = find_word_site(s_keep, pc, word);
  if (!s) return 0;
  // Returning 1 means the site was recognised, not that the outcome changed: without a margin the
  // game's result is passed back.
  if (out) *out = psx_ws_x_margin() > 0 ? s->result : game_result;
  return 1;
}

extern "C" int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out) {
  if (!find_word_site(s_angle, pc, word)) return 0;
  // The angle is the instruction's own immediate. A negative one turns into a huge unsigned number
  // and, when a margin applies, ends at 1023.
  if (out) *out = psx_ws_angle_widen(static_cast<uint32_t>(sext16(word)));
  return 1;
}

// ---- automatic detection ---------------------------------------------------------

extern "C" int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
  if (!words || count <= 0) return 0;
  // A width limit alone could be an ordinary number, so a function qualifies only if it also
  // compares with a height limit, in either order. A limit present in both lists counts as width.
  bool width = false, height = false;
  for (int i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    if (!is_slti_or_sltiu(w)) continue;
    const uint32_t imm = w & 0xFFFFu;
    if (psx_ws_is_cull_w_imm(imm)) {
      width = true;
    } else if (in_values(s_h_imms, s_h_imm_n, imm)) {
      height = true;
    }
    if (width && height) return 1;
  }
  return 0;
}

extern "C" int psx_ws_cull_bltz_at(const uint32_t* words, int count, int n) {
  if (!words || n < 0 || n >= count) return 0;
  const uint32_t b = words[n];
  // The mask keeps the opcode and the rt field, which together identify bltz, and ignores the
  // tested register and the branch offset.
  if ((b & 0xFC1F0000u) != 0x04000000u) return 0;
  // First form: the branch is directly followed by the width compare, as in x < 0 and then x <
  // 320.
  if (n + 1 < count && is_width_test(words[n + 1])) return 1;
  if (n > 0) {
    const uint32_t addu = words[n - 1];
    const uint32_t rs = (b >> 21) & 31;
    // Second form: the tested register was just computed by an addu, as in testing the right edge
    // x + w against 0.
    if ((addu & 0xFC00003Fu) == 0x21u && ((addu >> 11) & 31) == rs) {
      for (int i = n + 1; i <= n + 4 && i < count; ++i) {
        const uint32_t w = words[i];
        // Equal upper halves mean the same two source registers, so this subu forms x - w from the
        // pair that the addu summed. It is sought in the four words after the branch, and a width
        // compare must follow within two words.
        if ((w & 0xFC00003Fu) == 0x23u && (w >> 16) == (addu >> 16)) {
          if ((i + 1 < count && is_width_test(words[i + 1])) || (i + 2 < count && is_width_test(words[i + 2]))) {
            return 1;
          }
        }
      }
    }
  }
  return 0;
}

// ---- start-up configuration ---------------------------------------------------

extern "C" {

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  set_word_sites(s_signed_bound, addresses, expected, nullptr, count);
  refresh_site_bit();
}

void gpu_ws_set_cull_guard_pixels(int px) { ws_cull_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int px) { ws_activation_guard_pixels = std::clamp(px, 0, 256); }

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int n_bias, const uint32_t* slti, int n_slti,
                                    const uint32_t* range, int n_range) {
  set_list(s_bias, bias, n_bias);
  set_list(s_slti, slti, n_slti);
  // This last call refreshes the filter for all three lists, so it has to stay after the two plain
  // ones.
  set_site_list(s_range, range, n_range);
}

void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int count) { set_site_list(s_slti_lower, sites, count); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int count) { set_site_list(s_negsub, sites, count); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int count) { set_site_list(s_vxrange, sites, count); }
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int count) { set_site_list(s_depth, sites, count); }
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int count) { set_site_list(s_plane_nx, sites, count); }
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int count) { set_site_list(s_xclip_load, sites, count); }

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int count) {
  set_word_sites(s_keep, addresses, expected, results, count);
  refresh_site_bit();
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  set_word_sites(s_angle, addresses, expected, nullptr, count);
  // The statistics start afresh with a new list, so they do not mix two configurations.
  s_angle_calls = s_angle_43_identity = 0;
  s_angle_max_vanilla = s_angle_max_widened = 0;
  refresh_site_bit();
}

void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
  s_auto_cull = auto_cull != 0;
  s_auto_backdrop = auto_backdrop != 0;
  // These switches have their own live bit, so they reach the interpreter even when no site is
  // listed.
  ws_interp_hooks_note(WS_HOOKS_AUTO, s_auto_cull || s_auto_backdrop);
}

void gpu_ws_set_cull_imms(const uint32_t* w_imms, int n_w, const uint32_t* h_imms, int n_h) {
  // A null or empty array keeps the current limits, whereas the site lists are emptied by one.
  // Entries past the eighth are ignored.
  if (w_imms && n_w > 0) {
    s_w_imm_n = std::min(n_w, kImmCap);
    std::copy(w_imms, w_imms + s_w_imm_n, s_w_imms);
  }
  if (h_imms && n_h > 0) {
    s_h_imm_n = std::min(n_h, kImmCap);
    std::copy(h_imms, h_imms + s_h_imm_n, s_h_imms);
  }
}

// The target is written without a check and must not be null.
void ws_cull_fill_debug(GpuWsDebug* out) {
  out->angle_calls = s_angle_calls;
  out->angle_identity_43 = s_angle_43_identity;
  out->angle_max_vanilla = s_angle_max_vanilla;
  out->angle_max_widened = s_angle_max_widened;
  ws_cone_fill_debug(out);
}

}  // extern "C"
