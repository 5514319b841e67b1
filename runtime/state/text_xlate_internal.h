// What the parts of text translation share (runtime/state/text_xlate*.cpp):
// the tables and their lock, the hooks' record of captured strings, the hook
// bits, guest RAM access, and the steps one part runs for another. State is
// defined in text_xlate.cpp; every table is used under g_mtx.
#ifndef PSX_STATE_TEXT_XLATE_INTERNAL_H
#define PSX_STATE_TEXT_XLATE_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/state/text_xlate.h"
#include "runtime/state/text_xlate_text.h"

namespace PSXBrenmark::Xlate {

// A string translation; a terminator kind other than nul replaces the
// guest string's own.
struct TableEntry {
  std::string text;
  int32_t term;
};

// A message rewritten where it lies once its source bytes are there.
struct MsgInplace {
  uint32_t addr;
  std::vector<uint8_t> src;
  std::string text;
  int32_t term;
  bool patched;
};

// A fixed label of width bytes at addr, rewritten once its source bytes
// are there.
struct GlyphLabel {
  uint32_t addr;
  uint32_t width;
  std::vector<uint8_t> src;
  std::string text;
  bool patched;
};

// A VRAM image: the source pixels of a rectangle and their replacement.
struct VramPatch {
  int32_t x, y, w, h;
  std::vector<uint16_t> src;
  std::vector<uint16_t> dst;
  uint64_t applied;
};

// A full-width space turned into the ffff terminator.
struct MsgSep {
  uint32_t addr;
  bool patched;
};

constexpr size_t kCaptureKept = 96;
constexpr size_t kCaptureMax = 60000;

// A string capture mode saw: its first bytes, and where, from which
// routine and how often it was seen.
struct CapturedString {
  uint8_t bytes[kCaptureKept];
  uint8_t kept;
  uint16_t len;
  uint32_t addr;
  uint32_t pc;
  uint32_t ra;
  uint64_t count;
  int32_t term;
  bool xl;
};

// ---- tables: filled by the loader, used under g_mtx ----
extern std::string g_lang;  // "en" at start
extern std::string g_dir;   // the translations folder; empty: none
extern std::mutex g_mtx;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<MsgSep> g_msg_seps;
// Patches not yet applied, and the VRAM patches loaded: read without the lock.
extern std::atomic<int32_t> g_glyph_pending;
extern std::atomic<int32_t> g_msg_inplace_pending;
extern std::atomic<int32_t> g_msg_sep_pending;
extern std::atomic<int32_t> g_vram_patch_n;

// ---- the hooks' record ----
extern std::atomic<uint64_t> g_calls;  // dispatch hook calls with work
extern std::atomic<uint64_t> g_hits;   // strings replaced
extern std::unordered_map<uint64_t, CapturedString> g_inv;  // under g_mtx

constexpr auto kRelaxed = std::memory_order_relaxed;

// Bits of g_text_xlate_hooks, read by the inline dispatch hook.
constexpr uint8_t kHookCapture = 1, kHookApply = 2;
inline bool hook_on(uint8_t bit) { return (__atomic_load_n(&g_text_xlate_hooks, __ATOMIC_RELAXED) & bit) != 0; }
inline void set_hook(uint8_t bit, bool on) {
  if (on) __atomic_fetch_or(&g_text_xlate_hooks, bit, __ATOMIC_RELAXED);
  else __atomic_fetch_and(&g_text_xlate_hooks, uint8_t(~bit), __ATOMIC_RELAXED);
}
inline bool apply_armed() { return hook_on(kHookApply); }
inline bool capturing() { return hook_on(kHookCapture); }

// Guest RAM bytes through the window; outside it reads 0 and writes nothing.
inline uint8_t ram_byte(const uint8_t* ram, uint32_t a) { return in_window(a) ? ram[a & kRamMask] : 0; }
inline void ram_put(uint8_t* ram, uint32_t a, uint8_t v) {
  if (in_window(a)) ram[a & kRamMask] = v;
}

// Loader (text_xlate_load.cpp), caller holding g_mtx. Clear: every table
// empty, replacement off, no captured string in the table. Load: every table
// rebuilt from g_dir for g_lang; a TOML type error leaves them cleared, then
// propagates.
void clear_tables_locked();
void load_tables_locked();

// Fixed RAM places (text_xlate_ram.cpp): the glyph-label, in-place message
// and separator passes, each only while it has patches pending, each under
// g_mtx (taken here).
void run_passes(uint8_t* ram);

// VRAM images (text_xlate_vram.cpp), caller holding g_mtx: every patch whose
// rectangle lies inside x, y, w, h (every patch with force) and whose source
// pixels are in VRAM gets its replacement; returns how many did.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);

}  // namespace PSXBrenmark::Xlate

#endif
