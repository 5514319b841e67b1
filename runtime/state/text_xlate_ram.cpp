// Text translation's fixed RAM places: glyph labels, messages rewritten
// where they lie and separators turned into terminators, each applied once
// its source bytes are in RAM. The dispatch hook runs the passes every
// 512th call while replacement is on.
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/memory/dirty_ram.h"
#include "runtime/state/text_xlate_internal.h"

namespace PSXBrenmark::Xlate {

namespace {

// A range of n >= 1 bytes from addr whose first and last address lie in the
// window (the end computed without wrapping).
bool range_in_window(uint32_t addr, uint64_t n) {
  const uint64_t last = uint64_t(addr) + n - 1;
  return in_window(addr) && last <= 0xFFFFFFFFull && in_window(static_cast<uint32_t>(last));
}

bool ram_matches(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (ram_byte(ram, addr + static_cast<uint32_t>(i)) != bytes[i]) return false;
  }
  return true;
}

void ram_write(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) ram_put(ram, addr + static_cast<uint32_t>(i), bytes[i]);
}

// Code-page tracking takes translated bytes as its reference, not as
// modified code.
void bless(uint8_t* ram, uint32_t addr, uint32_t len) {
  if (!in_window(addr)) return;
  dirty_ram_text_bless(addr & 0x7FFFFFu, ram + (addr & kRamMask), len);
}

void glyph_labels_patch_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (GlyphLabel& g : g_glyph_labels) {
    if (g.patched || g.text.empty() || g.width == 0) continue;
    if (!range_in_window(g.addr, g.width) || g.src.size() > g.width || !ram_matches(ram, g.addr, g.src)) {
      ++pending;
      continue;
    }
    const std::vector<uint8_t> out = label_bytes(g.text, g.width);
    if (out.empty() || out.size() > g.width) {
      ++pending;
      continue;
    }
    ram_write(ram, g.addr, out);
    bless(ram, g.addr, static_cast<uint32_t>(out.size()));
    g.patched = true;
  }
  g_glyph_pending.store(pending, kRelaxed);
}

void msg_inplace_patch_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (MsgInplace& m : g_msg_inplace) {
    if (m.patched || m.text.empty() || m.src.empty()) continue;
    if (!range_in_window(m.addr, m.src.size()) || !ram_matches(ram, m.addr, m.src)) {
      ++pending;
      continue;
    }
    const std::vector<uint8_t> out = message_bytes(m.text, m.src.size(), m.term);
    if (!out.empty()) {
      ram_write(ram, m.addr, out);
      const uint32_t end = m.addr + static_cast<uint32_t>(out.size());
      if (m.term == kTermNul) {
        ram_put(ram, end, 0x00);
      } else if (m.term == kTermFfff && in_window(end + 1)) {
        ram_put(ram, end, 0xFF);
        ram_put(ram, end + 1, 0xFF);
      }
      bless(ram, m.addr, static_cast<uint32_t>(out.size() + 2));
    }
    m.patched = true;
  }
  g_msg_inplace_pending.store(pending, kRelaxed);
}

void msg_seps_patch_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (MsgSep& s : g_msg_seps) {
    if (s.patched) continue;
    // The second byte must lie in the window too (physical address).
    const bool place_ok = in_window(s.addr) && (s.addr & 0x1FFFFFFFu) + 1 < 0x800000u;
    if (place_ok && ram_byte(ram, s.addr) == 0x40 && ram_byte(ram, s.addr + 1) == 0x81) {
      ram_put(ram, s.addr, 0xFF);
      ram_put(ram, s.addr + 1, 0xFF);
      bless(ram, s.addr, 2);
      s.patched = true;
      continue;
    }
    ++pending;
  }
  g_msg_sep_pending.store(pending, kRelaxed);
}

}  // namespace

void run_passes(uint8_t* ram) {
  if (g_glyph_pending.load(kRelaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    glyph_labels_patch_locked(ram);
  }
  if (g_msg_inplace_pending.load(kRelaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    msg_inplace_patch_locked(ram);
  }
  if (g_msg_sep_pending.load(kRelaxed) > 0) {
    std::lock_guard<std::mutex> lock(g_mtx);
    msg_seps_patch_locked(ram);
  }
}

}  // namespace PSXBrenmark::Xlate
