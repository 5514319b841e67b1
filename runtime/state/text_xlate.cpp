// Run-time text translation: the module's state, its dispatch hook, start-up
// and the choice of language.
//
// The module is six files, one job each, sharing text_xlate_internal.h:
//   text_xlate.cpp         this file: state, the dispatch hook, start-up, language
//   text_xlate_text.cpp    recognition and bytes: keys, hex, UTF-8, full-width
//                          Shift-JIS, guest strings, the bytes patches write
//   text_xlate_load.cpp    the loader: translation files into the tables
//   text_xlate_ram.cpp     fixed RAM places: glyph labels, in-place messages,
//                          separators
//   text_xlate_vram.cpp    VRAM images replaced after an upload
//   text_xlate_report.cpp  the debug reports
//
// State: the tables (g_table, string translations by the key of their source
// bytes; g_glyph_labels, g_msg_inplace and g_msg_seps, fixed RAM places;
// g_vram_patches) with the language and folder they were loaded for; a
// pending counter per RAM pass and the VRAM patch count; the capture record
// g_inv with the counters g_calls and g_hits; the last 32 places a translated
// copy went (g_scratch_ring); and g_text_xlate_hooks, whose two bits say
// whether capture and replacement are on.
//
// Invariants:
//   1. Every table and g_inv is used under g_mtx. The counters and the hook
//      bits are atomics read without it, so a hook with no work takes no lock.
//   2. Only a load sets the replacement bit, when it found something for a
//      language that is not off ("", "off" or "jp"); a clear drops it.
//   3. A fixed RAM place is applied once and stays applied until the next
//      load; its pass's pending counter counts the places still waiting for
//      their source bytes. A VRAM patch is written at every upload that
//      brings its source pixels.
//   4. A translated copy lies below the caller's stack (sp rounded down to 8,
//      less 0x900; each further copy of one call 0x210 lower), and a
//      candidate inside one of the last 32 copies is never taken for text.
//   5. A captured string's `xl` says whether its key is in g_table: capture
//      sets it, every load and clear refreshes it.
//
// Order: text_xlate_init at start-up sets the language, the folder and the
// capture bit, then load_tables_locked() fills the tables;
// text_xlate_set_language loads again when the language changes. On the
// emulation thread, on_dispatch_active() runs for each dispatch with a hook
// bit set: on every 512th call (the first included) while replacement is on,
// run_passes() writes the fixed RAM places whose bytes have appeared; then
// for a0..a3 in turn, recognise(), capture() and apply(). After every
// CPU-to-VRAM transfer, text_xlate_vram_upload. The reports may come at any
// time (text_xlate_debug_json; "reload" loads again).
//
// Sections:
//   [SECTION] State
//   [SECTION] The dispatch hook
//   [SECTION] Entry points
#include "runtime/state/text_xlate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/psx_log.h"
#include "runtime/core/psx_switch.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate_internal.h"
#include "runtime/state/text_xlate_text.h"

namespace fs = std::filesystem;

// [SECTION] State

namespace PSXBrenmark::Xlate {

std::string g_lang = "en";
std::string g_dir;
std::mutex g_mtx;
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgInplace> g_msg_inplace;
std::vector<MsgSep> g_msg_seps;
std::atomic<int32_t> g_glyph_pending{0};
std::atomic<int32_t> g_msg_inplace_pending{0};
std::atomic<int32_t> g_msg_sep_pending{0};
std::atomic<int32_t> g_vram_patch_n{0};

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
std::unordered_map<uint64_t, CapturedString> g_inv;

}  // namespace PSXBrenmark::Xlate

using namespace PSXBrenmark::Xlate;

namespace {

constexpr unsigned kPassInterval = 512;
constexpr uint32_t kScratchBelowSp = 0x900;
// Each further copy of one call lies this far below the previous one.
constexpr uint32_t kScratchStride = 0x210;
constexpr uint32_t kRingSpan = 0x204;
constexpr size_t kMaxCopyBytes = 512;
constexpr unsigned kRingSlots = 32;

uint32_t g_scratch_ring[kRingSlots];
std::atomic<uint32_t> g_scratch_pos{0};

int s_allow_nul = -1;
int s_le = -1;

bool allow_nul() { return psx_switch(&s_allow_nul, PSX_SW_EXPERIMENTAL, "PSX_XLATE_ALLOW_NUL") != 0; }
bool le_order() { return psx_switch(&s_le, PSX_SW_EXPERIMENTAL, "PSX_XLATE_LE") != 0; }

// [SECTION] The dispatch hook

bool in_scratch_ring(uint32_t a) {
  for (uint32_t r : g_scratch_ring) {
    if (r != 0 && a - r < kRingSpan) return true;
  }
  return false;
}

// Starts right after a terminator (or at the window's edge).
bool after_terminator(const uint8_t* ram, uint32_t a) {
  const uint32_t before = a - 1;
  if (!in_window(before)) return true;
  const uint8_t b = ram[before & kRamMask];
  if (b == 0x00) return true;
  return b == 0xFF && in_window(a - 2) && ram[(a - 2) & kRamMask] == 0xFF;
}

void capture(const uint8_t* ram, uint32_t a, const GuestString& s, uint64_t key, uint32_t pc, uint32_t ra) {
  if (!after_terminator(ram, a) || s.len < 4 || !looks_japanese(s.bytes, s.len)) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  const auto it = g_inv.find(key);
  if (it != g_inv.end()) {
    CapturedString& c = it->second;
    ++c.count;
    c.addr = a;
    c.pc = pc;
    c.ra = ra;
    return;
  }
  if (g_inv.size() >= kCaptureMax) return;
  CapturedString c{};
  c.kept = static_cast<uint8_t>(std::min<size_t>(s.len, kCaptureKept));
  std::memcpy(c.bytes, s.bytes, c.kept);
  c.len = static_cast<uint16_t>(s.len);
  c.addr = a;
  c.pc = pc;
  c.ra = ra;
  c.count = 1;
  c.term = s.term;
  c.xl = g_table.count(key) != 0;
  g_inv.emplace(key, c);
}

// Places the translation of s below the stack and points register reg at
// it; false when the string stays as the guest wrote it.
bool apply(uint8_t* ram, CPUState* ctx, int reg, const GuestString& s, uint64_t key, uint32_t scratch) {
  uint8_t out[kMaxCopyBytes];
  int n = 0;
  int32_t kind = s.term;
  {
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto it = g_table.find(key);
    if (it == g_table.end()) return false;
    const TableEntry& e = it->second;
    if (s.term == kTermNul && !allow_nul() && has_control_byte(s.bytes, s.len)) return false;
    if (e.term != kTermNul) kind = e.term;
    n = string_copy_bytes(e.text, kind, le_order(), out, sizeof out);
  }
  if (n < 0) return false;
  const uint32_t sp = ctx->gpr[29];
  if (sp < 0x80001000u || !in_window(scratch) || ((scratch + uint32_t(n) + 2) & 0x1800000u) != 0) return false;
  for (int i = 0; i < n; ++i) ram_put(ram, scratch + uint32_t(i), out[i]);
  const uint32_t end = scratch + uint32_t(n);
  if (kind == kTermFfff) {
    ram_put(ram, end, 0xFF);
    ram_put(ram, end + 1, 0xFF);
  } else {
    ram_put(ram, end, 0x00);
  }
  g_scratch_ring[g_scratch_pos.fetch_add(1, kRelaxed) % kRingSlots] = scratch;
  ctx->gpr[reg] = scratch;
  g_hits.fetch_add(1, kRelaxed);
  return true;
}

void on_dispatch_active(CPUState* ctx, uint32_t target) {
  uint8_t* ram = memory_get_ram_ptr();
  if (!ram) return;
  const bool capture_on = capturing();
  const bool armed = apply_armed();
  const uint64_t n = g_calls.fetch_add(1, kRelaxed);
  if (armed && n % kPassInterval == 0) run_passes(ram);

  const uint32_t scratch = (ctx->gpr[29] & ~7u) - kScratchBelowSp;
  uint32_t placed = 0;
  GuestString s;
  for (int reg = 4; reg <= 7; ++reg) {
    const uint32_t a = ctx->gpr[reg];
    if (!in_window(a)) continue;
    const uint8_t first = ram[a & kRamMask];
    if (!is_printable(first) && !is_katakana(first) && !is_lead(first)) continue;
    if (in_scratch_ring(a) || !recognise(ram, a, &s)) continue;
    const uint64_t key = key_of(s.bytes, s.len);
    if (capture_on) capture(ram, a, s, key, target, ctx->gpr[31]);
    if (armed && apply(ram, ctx, reg, s, key, scratch - kScratchStride * placed)) ++placed;
  }
}

// The PSX_LANG override when set and not empty.
const char* lang_override() {
  const char* v = std::getenv("PSX_LANG");
  return v && *v ? v : nullptr;
}

}  // namespace

// [SECTION] Entry points

extern "C" {

uint8_t g_text_xlate_hooks = 0;

void text_xlate_on_dispatch_active(CPUState* ctx, uint32_t target) { on_dispatch_active(ctx, target); }

int text_xlate_init(const char* root, const char* language) {
  std::lock_guard<std::mutex> lock(g_mtx);
  if (const char* forced = lang_override()) g_lang = forced;
  else if (language && *language) g_lang = language;
  if (root && *root) g_dir = (fs::path(root) / "translations").string();
  if (const char* cap = std::getenv("PSX_XLATE_CAPTURE")) {
    if (cap[0] == '0') set_hook(kHookCapture, false);
    else if (cap[0] == '1') set_hook(kHookCapture, true);
  }
  load_tables_locked();
  return 0;
}

void text_xlate_set_language(const char* language) {
  const char* forced = lang_override();
  const std::string code = forced ? forced : language ? language : "";
  std::lock_guard<std::mutex> lock(g_mtx);
  if (code == g_lang) return;
  g_lang = code;
  // Start-up is past the point where a failed game load can be reported:
  // the error is told and the run goes on untranslated.
  try {
    load_tables_locked();
  } catch (const std::exception& e) {
    psx_log_err("failed to load translations in %s: %s\n", g_dir.c_str(), e.what());
  }
}

void text_xlate_reset_for_tests(void) {
  std::lock_guard<std::mutex> lock(g_mtx);
  clear_tables_locked();
  g_inv.clear();
  g_lang = "en";
  g_dir.clear();
  set_hook(kHookCapture, false);
  g_calls.store(0, kRelaxed);
  g_hits.store(0, kRelaxed);
  std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
  g_scratch_pos.store(0, kRelaxed);
  s_allow_nul = -1;
  s_le = -1;
}

}  // extern "C"
