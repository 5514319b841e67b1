#include "runtime/state/text_xlate.h"

#include <toml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_values.h"
#include "config/toml_read.h"
#include "platform/psx_log.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/renderer.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate_text.h"

namespace fs = std::filesystem;
using PSXBrenmarkV4::hex_digit;

namespace PSXBrenmark::Xlate {

namespace {

// ASCII 0x20-0x7F to full-width Shift-JIS; 0 where the space stands in.
constexpr uint16_t kPunct[] = {
    /* ! " # $ % & ' ( ) * + , - . / */
    0x8149, 0x8168, 0, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,
};
constexpr uint16_t kPunct2[] = {
    /* : ; < = > ? @ */
    0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197,
};

}  // namespace

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    if (hi < 0) return {};
    if (i + 1 == text.size()) break;  // a lone last digit
    const int lo = hex_digit(text[i + 1]);
    if (lo < 0) return {};
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
  const std::vector<uint8_t> bytes = hex_to_bytes(text);
  std::vector<uint16_t> out;
  if (bytes.empty() || bytes.size() % 2 != 0) return out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) out.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return out;
}

uint32_t utf8_next(std::string_view text, size_t* i) {
  const size_t at = *i;
  const size_t left = text.size() - at;
  const uint32_t b = static_cast<uint8_t>(text[at]);
  if (b < 0x80) {
    *i = at + 1;
    return b;
  }
  if (b >= 0xC0 && b <= 0xDF && left >= 2) {
    *i = at + 2;
    return (b & 0x1F) << 6 | (static_cast<uint8_t>(text[at + 1]) & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF && left >= 3) {
    *i = at + 3;
    return ((b << 12) & 0xFFFF) | (static_cast<uint8_t>(text[at + 1]) & 0x3F) << 6 |
           (static_cast<uint8_t>(text[at + 2]) & 0x3F);
  }
  *i = at + 1;
  return 0x20;
}

uint16_t fw_sjis_for_ascii(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint16_t>(c + 0x821F);
  if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(c + 0x821F);
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c + 0x8220);
  uint16_t v = 0;
  if (c >= '!' && c <= '/') v = kPunct[c - '!'];
  else if (c >= ':' && c <= '@') v = kPunct2[c - ':'];
  else if (c == '[') v = 0x816D;
  else if (c == ']') v = 0x816E;
  else if (c == '_') v = 0x8151;
  return v ? v : 0x8140;
}

uint16_t fw_code(uint32_t ch) {
  if (ch >= 0xFF01 && ch <= 0xFF5E) ch -= 0xFEE0;
  else if (ch == 0x3000 || ch >= 0x7F) ch = 0x20;
  return fw_sjis_for_ascii(ch);
}

bool recognise(const uint8_t* ram, uint32_t addr, GuestString* out) {
  if (!in_window(addr)) return false;
  const uint8_t first = ram[addr & kRamMask];
  if (!is_printable(first) && !is_katakana(first) && !is_lead(first)) return false;
  uint32_t pairs = 0, letters = 0, len = 0;
  uint32_t a = addr;
  int32_t term = kTermNul;
  for (;;) {
    // Scanning forward from the window, the first bit that can carry in is
    // 0x800000: it ends the string.
    if (a & 0x800000u) break;
    const uint8_t b = ram[a & kRamMask];
    if (b == 0) break;
    const uint32_t next = a + 1;
    const uint8_t nb = in_window(next) ? ram[next & kRamMask] : 0;
    if (b == 0xFF && nb == 0xFF && in_window(next)) {
      term = kTermFfff;
      break;
    }
    if (is_lead(b) && is_trail(nb)) {
      if (len + 2 > kMaxStringBytes) return false;
      out->bytes[len] = b;
      out->bytes[len + 1] = nb;
      len += 2;
      ++pairs;
      ++letters;
      a += 2;
      continue;
    }
    if (len + 1 > kMaxStringBytes) return false;
    out->bytes[len++] = b;
    if (is_printable(b) || is_katakana(b)) ++letters;
    a += 1;
  }
  if (pairs < 2 && letters < 3) return false;
  out->len = len;
  out->term = term;
  return true;
}

bool looks_japanese(const uint8_t* s, size_t n) {
  uint32_t pairs = 0, common = 0, kana = 0;
  size_t i = 0;
  while (i + 1 < n) {
    const uint8_t lead = s[i], trail = s[i + 1];
    if (!is_lead(lead) || !is_trail(trail)) {
      ++i;
      continue;
    }
    ++pairs;
    if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) ++common;
    if (lead == 0x83 || (lead == 0x82 && trail >= 0x4F)) ++kana;
    i += 2;
  }
  return kana >= 2 && pairs >= 1 && common * 5 >= pairs * 4 && size_t(common) * 4 >= n;
}

bool has_control_byte(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && is_lead(s[i]) && is_trail(s[i + 1])) {
      i += 2;
      continue;
    }
    if (s[i] < 0x20 && s[i] != 0x0A && s[i] != 0x10) return true;
    ++i;
  }
  return false;
}

int string_copy_bytes(std::string_view text, int32_t kind, bool le, uint8_t* out, size_t cap) {
  if (text.empty()) return -1;
  size_t n = 0;
  auto put2 = [&](uint8_t a, uint8_t b) {
    if (n + 2 > cap) return false;
    out[n] = a;
    out[n + 1] = b;
    n += 2;
    return true;
  };
  for (size_t i = 0; i < text.size();) {
    const uint32_t ch = utf8_next(text, &i);
    bool ok = true;
    if (ch == 0x0A) {
      if (kind == kTermFfff) ok = put2(0xFE, 0xFF);
    } else if (ch == 0x0D) {
      ok = put2(0x10, 0xFC);
    } else if (ch == 0x0C) {
      ok = put2(0x30, 0xFC);
    } else {
      const uint16_t c = fw_code(ch);
      ok = le ? put2(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8))
              : put2(static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    }
    if (!ok) return -1;
  }
  return static_cast<int>(n);
}

std::vector<uint8_t> label_bytes(std::string_view text, uint32_t width) {
  const uint32_t budget = width & ~1u;
  std::vector<uint8_t> out;
  out.reserve(budget);
  size_t i = 0;
  while (out.size() + 2 <= budget) {
    uint16_t c = 0x8140;
    if (i < text.size()) c = fw_code(utf8_next(text, &i));
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

std::vector<uint8_t> message_bytes(std::string_view text, size_t src_len, int32_t term) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint32_t ch = utf8_next(text, &i);
    uint16_t c;
    if (ch == 0x0D) c = 0xFC10;
    else if (ch == 0x0C) c = 0xFC30;
    else if (ch == 0x0A) c = 0xFFFE;
    else c = fw_code(ch);
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  // Cut in whole characters: the largest even size within the source.
  if (out.size() > src_len) out.erase(out.begin() + static_cast<std::ptrdiff_t>(src_len & ~size_t(1)), out.end());
  if (out.empty()) return out;
  if (term != kTermNone) {
    while (out.size() + 2 <= src_len) {
      out.push_back(0x40);
      out.push_back(0x81);
    }
  }
  return out;
}

}  // namespace PSXBrenmark::Xlate

using namespace PSXBrenmark::Xlate;

namespace {

struct TableEntry {
  std::string text;
  int32_t term;
};

struct MsgInplace {
  uint32_t addr;
  std::vector<uint8_t> src;
  std::string text;
  int32_t term;
  bool patched;
};

struct GlyphLabel {
  uint32_t addr;
  uint32_t width;
  std::vector<uint8_t> src;
  std::string text;
  bool patched;
};

struct VramPatch {
  int32_t x, y, w, h;
  std::vector<uint16_t> src;
  std::vector<uint16_t> dst;
  uint64_t applied;
};

struct MsgSep {
  uint32_t addr;
  bool patched;
};

constexpr size_t kCaptureKept = 96;
constexpr size_t kCaptureMax = 60000;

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

// A label may not claim more than the whole of RAM.
constexpr uint32_t kMaxLabelWidth = 0x200000;
constexpr unsigned kPassInterval = 512;
constexpr uint32_t kScratchBelowSp = 0x900;
// Each further copy of one call lies this far below the previous one.
constexpr uint32_t kScratchStride = 0x210;
constexpr uint32_t kRingSpan = 0x204;
constexpr size_t kMaxCopyBytes = 512;
constexpr unsigned kRingSlots = 32;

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
uint32_t g_scratch_ring[kRingSlots];
std::atomic<uint32_t> g_scratch_pos{0};

int s_allow_nul = -1;
int s_le = -1;

bool allow_nul() { return psx_switch(&s_allow_nul, PSX_SW_EXPERIMENTAL, "PSX_XLATE_ALLOW_NUL") != 0; }
bool le_order() { return psx_switch(&s_le, PSX_SW_EXPERIMENTAL, "PSX_XLATE_LE") != 0; }

constexpr auto kRelaxed = std::memory_order_relaxed;

// Bits of g_text_xlate_hooks, read by the inline dispatch hook.
constexpr uint8_t kHookCapture = 1, kHookApply = 2;
bool hook_on(uint8_t bit) { return (__atomic_load_n(&g_text_xlate_hooks, __ATOMIC_RELAXED) & bit) != 0; }
void set_hook(uint8_t bit, bool on) {
  if (on) __atomic_fetch_or(&g_text_xlate_hooks, bit, __ATOMIC_RELAXED);
  else __atomic_fetch_and(&g_text_xlate_hooks, uint8_t(~bit), __ATOMIC_RELAXED);
}
bool apply_armed() { return hook_on(kHookApply); }
bool capturing() { return hook_on(kHookCapture); }

// ---- guest RAM --------------------------------------------------------

inline uint8_t ram_byte(const uint8_t* ram, uint32_t a) { return in_window(a) ? ram[a & kRamMask] : 0; }
inline void ram_put(uint8_t* ram, uint32_t a, uint8_t v) {
  if (in_window(a)) ram[a & kRamMask] = v;
}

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

// ---- fixed places -----------------------------------------------------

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

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
  int written = 0;
  for (VramPatch& p : g_vram_patches) {
    if (!force) {
      const bool inside = p.x >= x && p.y >= y && int64_t(p.x) + p.w <= int64_t(x) + w &&
                          int64_t(p.y) + p.h <= int64_t(y) + h;
      if (!inside) continue;
    }
    bool same = true;
    for (int r = 0; r < p.h && same; ++r) {
      const uint16_t* want = &p.src[size_t(r) * size_t(p.w)];
      for (int c = 0; c < p.w; ++c) {
        if (gr_vram_read(p.x + c, p.y + r) != want[c]) {
          same = false;
          break;
        }
      }
    }
    if (!same) continue;
    for (int r = 0; r < p.h; ++r) {
      const uint16_t* put = &p.dst[size_t(r) * size_t(p.w)];
      for (int c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, put[c]);
    }
    ++p.applied;
    ++written;
  }
  return written;
}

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

// ---- loader -----------------------------------------------------------

// A string key: false when absent; another type reads as empty text.
bool str_key(const toml::value& row, const std::string& key, std::string* out) {
  if (!row.contains(key)) return false;
  const toml::value& v = row.at(key);
  *out = v.is_string() ? v.as_string().str : std::string();
  return true;
}

// An integer key's low 32 bits; absent or of another type: fallback.
uint32_t int_key(const toml::value& row, const char* key, uint32_t fallback) {
  if (!row.contains(key)) return fallback;
  const toml::value& v = row.at(key);
  return v.is_integer() ? static_cast<uint32_t>(v.as_integer()) : fallback;
}

// The replacement text: the language's key when present (even empty), else "en".
std::string chosen_text(const toml::value& row) {
  std::string text;
  if (!str_key(row, g_lang, &text)) str_key(row, "en", &text);
  return text;
}

const toml::array* array_of(const toml::value& root, const char* key) {
  if (!root.is_table()) return nullptr;
  const toml::table& t = root.as_table();
  const auto it = t.find(key);
  if (it == t.end() || !it->second.is_array()) return nullptr;
  return &it->second.as_array();
}

struct LoadCounts {
  size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entries(const toml::value& root, LoadCounts& n) {
  const toml::array* rows = array_of(root, "entry");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    std::string hex;
    if (!str_key(row, "src_hex", &hex)) continue;
    std::vector<uint8_t> bytes = hex_to_bytes(hex);
    std::string text = chosen_text(row);
    if (bytes.empty() || text.empty()) continue;
    std::string term_text;
    str_key(row, "term", &term_text);
    int32_t term = kTermNul;
    if (term_text == "ffff" || term_text == "FFFF") term = kTermFfff;
    else if (term_text == "none") term = kTermNone;
    const uint32_t ram_addr = int_key(row, "ram_addr", 0);
    if (ram_addr != 0) g_msg_inplace.push_back(MsgInplace{ram_addr, bytes, text, term, false});
    g_table[key_of(bytes.data(), bytes.size())] = TableEntry{std::move(text), term};
    ++n.entries;
  }
}

void read_glyph_labels(const toml::value& root, LoadCounts& n) {
  const toml::array* rows = array_of(root, "glyph_label");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    std::string hex;
    if (!row.contains("addr") || !str_key(row, "src_hex", &hex)) continue;
    std::vector<uint8_t> bytes = hex_to_bytes(hex);
    std::string text = chosen_text(row);
    const uint32_t addr = int_key(row, "addr", 0);
    const uint32_t width = int_key(row, "width", 0);
    if (bytes.empty() || text.empty() || addr == 0 || width == 0 || width < bytes.size() ||
        width > kMaxLabelWidth)
      continue;
    g_glyph_labels.push_back(GlyphLabel{addr, width, std::move(bytes), std::move(text), false});
    ++n.labels;
  }
}

void read_vram_patches(const toml::value& root, LoadCounts& n) {
  const toml::array* rows = array_of(root, "vram_patch");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    std::string src_hex;
    if (!str_key(row, "src_hex", &src_hex)) continue;
    const int32_t x = static_cast<int32_t>(int_key(row, "x", uint32_t(-1)));
    const int32_t y = static_cast<int32_t>(int_key(row, "y", uint32_t(-1)));
    const int32_t w = static_cast<int32_t>(int_key(row, "w", 0));
    const int32_t h = static_cast<int32_t>(int_key(row, "h", 0));
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > 1024 || int64_t(y) + h > 512) continue;
    std::vector<uint16_t> src = hex_to_halfwords(src_hex);
    std::string dst_hex;
    if (!str_key(row, g_lang + "_hex", &dst_hex)) str_key(row, "en_hex", &dst_hex);
    std::vector<uint16_t> dst = hex_to_halfwords(dst_hex);
    const size_t pixels = size_t(w) * size_t(h);
    if (src.size() != pixels || dst.size() != pixels) continue;
    g_vram_patches.push_back(VramPatch{x, y, w, h, std::move(src), std::move(dst), 0});
    ++n.patches;
  }
}

void read_msg_seps(const toml::value& root) {
  const toml::array* rows = array_of(root, "msg_sep");
  if (!rows) return;
  for (const toml::value& row : *rows) {
    if (!row.contains("addr")) continue;
    const uint32_t addr = int_key(row, "addr", 0);
    if (addr != 0) g_msg_seps.push_back(MsgSep{addr, false});
  }
}

void clear_tables_locked() {
  g_table.clear();
  g_glyph_labels.clear();
  g_vram_patches.clear();
  g_msg_inplace.clear();
  g_msg_seps.clear();
  g_glyph_pending.store(0, kRelaxed);
  g_vram_patch_n.store(0, kRelaxed);
  g_msg_inplace_pending.store(0, kRelaxed);
  g_msg_sep_pending.store(0, kRelaxed);
  set_hook(kHookApply, false);
  for (auto& kv : g_inv) kv.second.xl = false;
}

// The translation files of the folder in byte order of their names; false
// when it cannot be listed (counts as no folder).
bool list_translation_files(std::vector<fs::path>* out) {
  std::error_code ec;
  fs::directory_iterator it(g_dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::path& p = it->path();
    std::error_code kind_ec;
    if (p.extension() == ".toml" && fs::is_regular_file(p, kind_ec)) out->push_back(p);
  }
  if (ec) return false;
  std::sort(out->begin(), out->end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return true;
}

bool parse_file(const fs::path& path, toml::value* out) {
  try {
    *out = PSXBrenmarkV4::cfg::read_toml_file(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void load_tables_body() {
  std::vector<fs::path> files;
  std::error_code ec;
  if (g_dir.empty() || !fs::exists(g_dir, ec) || !list_translation_files(&files)) return;
  const bool lang_off = g_lang.empty() || g_lang == "off" || g_lang == "jp";
  LoadCounts n;
  for (const fs::path& file : files) {
    toml::value root;
    if (!parse_file(file, &root)) continue;
    read_entries(root, n);
    if (!lang_off) {
      read_glyph_labels(root, n);
      read_vram_patches(root, n);
      read_msg_seps(root);
    }
    ++n.files;
  }
  g_glyph_pending.store(static_cast<int32_t>(g_glyph_labels.size()), kRelaxed);
  g_vram_patch_n.store(static_cast<int32_t>(g_vram_patches.size()), kRelaxed);
  g_msg_inplace_pending.store(static_cast<int32_t>(g_msg_inplace.size()), kRelaxed);
  g_msg_sep_pending.store(static_cast<int32_t>(g_msg_seps.size()), kRelaxed);
  const bool any = !g_table.empty() || !g_glyph_labels.empty() || !g_vram_patches.empty() ||
                   !g_msg_inplace.empty() || !g_msg_seps.empty();
  set_hook(kHookApply, !lang_off && any);
  for (auto& kv : g_inv) kv.second.xl = g_table.count(kv.first) != 0;
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
               "in %s (lang=%s apply=%s)\n",
               n.entries, n.labels, n.patches, g_msg_inplace.size(), n.files, g_dir.c_str(), g_lang.c_str(),
               apply_armed() ? "on" : "off");
}

// Rebuilds every table from the folder; a TOML type error leaves them empty
// with replacement off, then propagates.
void load_tables_locked() {
  clear_tables_locked();
  try {
    load_tables_body();
  } catch (...) {
    clear_tables_locked();
    throw;
  }
}

// ---- the hook ---------------------------------------------------------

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

// ---- reports ----------------------------------------------------------

// Appends to a caller's buffer without overrunning it; len counts what the
// formatting produced, fitted or not.
class Report {
 public:
  Report(char* buf, int size) : buf_(buf), size_(size) {}

  __attribute__((format(printf, 2, 3))) void put(const char* fmt, ...) {
    const bool room = len_ < size_;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(room ? buf_ + len_ : nullptr, room ? size_t(size_ - len_) : 0, fmt, ap);
    va_end(ap);
    if (n > 0) len_ += n;
  }

  // A JSON string's contents.
  void text(const std::string& s) {
    std::string e;
    e.reserve(s.size());
    for (unsigned char c : s) {
      switch (c) {
        case '"': e += "\\\""; break;
        case '\\': e += "\\\\"; break;
        case '\n': e += "\\n"; break;
        case '\r': e += "\\r"; break;
        case '\t': e += "\\t"; break;
        case '\b': e += "\\b"; break;
        case '\f': e += "\\f"; break;
        default:
          if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            e += u;
          } else {
            e += static_cast<char>(c);
          }
      }
    }
    put("%s", e.c_str());
  }

  int64_t len() const { return len_; }
  // Limits measured from the end of the buffer, signed so small sizes do not wrap.
  bool room_for(int64_t reserve) const { return len_ <= int64_t(size_) - reserve; }

  int finish() {
    buf_[len_ < size_ ? len_ : size_ - 1] = '\0';
    return len_ > INT32_MAX ? INT32_MAX : static_cast<int>(len_);
  }

 private:
  char* buf_;
  int64_t size_;
  int64_t len_ = 0;
};

void report_stats(Report& r) {
  size_t glyph_patched = 0, msg_patched = 0;
  unsigned long long vram_applied = 0;
  for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched;
  for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
  for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
  r.put("{\"lang\":\"");
  r.text(g_lang);
  r.put("\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,"
        "\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
        "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
        apply_armed() ? "true" : "false", capturing() ? "true" : "false",
        g_table.size(), g_inv.size(), static_cast<unsigned long long>(g_calls.load(kRelaxed)),
        static_cast<unsigned long long>(g_hits.load(kRelaxed)), g_glyph_labels.size(), glyph_patched,
        g_glyph_pending.load(kRelaxed), g_vram_patches.size(), vram_applied, g_msg_inplace.size(), msg_patched,
        g_msg_inplace_pending.load(kRelaxed));
}

void report_glyph(Report& r) {
  r.put("[");
  bool first = true;
  for (const GlyphLabel& g : g_glyph_labels) {
    if (!r.room_for(256)) break;
    r.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", g.addr, g.width,
          g.patched ? "true" : "false");
    r.text(g.text);
    r.put("\"}");
    first = false;
  }
  r.put("]");
}

void report_vpatch(Report& r) {
  const int now = apply_armed() ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
  r.put("{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const VramPatch& p : g_vram_patches) {
    if (!r.room_for(160)) break;
    r.put("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
          static_cast<unsigned long long>(p.applied));
    first = false;
  }
  r.put("]}");
}

void report_reload(Report& r) {
  try {
    load_tables_locked();
  } catch (const std::exception& e) {
    r.put("{\"reloaded\":false,\"error\":\"");
    r.text(e.what());
    r.put("\"}");
    return;
  }
  r.put("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
}

void report_captured(Report& r, bool todo_only) {
  r.put("[");
  bool first = true;
  for (const auto& [key, c] : g_inv) {
    if (todo_only && c.xl) continue;
    if (!r.room_for(512)) break;
    r.put("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
          "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
          first ? "" : ",", static_cast<unsigned long long>(key), c.addr, c.pc, c.ra, unsigned(c.len),
          static_cast<unsigned long long>(c.count), c.term == kTermFfff ? "ffff" : "nul", c.xl ? "true" : "false");
    for (unsigned i = 0; i < c.kept && r.room_for(4 + 1); ++i) r.put("%02x", c.bytes[i]);
    r.put("\"}");
    first = false;
  }
  r.put("]");
}

// The PSX_LANG override when set and not empty.
const char* lang_override() {
  const char* v = std::getenv("PSX_LANG");
  return v && *v ? v : nullptr;
}

}  // namespace

extern "C" {

uint8_t g_text_xlate_hooks = 0;

void text_xlate_on_dispatch_active(CPUState* ctx, uint32_t target) { on_dispatch_active(ctx, target); }

int text_xlate_vram_upload(int x, int y, int w, int h) {
  if (g_vram_patch_n.load(kRelaxed) <= 0 || !apply_armed()) return 0;
  std::lock_guard<std::mutex> lock(g_mtx);
  return vram_patches_apply_locked(x, y, w, h, false);
}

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

int text_xlate_debug_json(const char* mode, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  if (!mode) mode = "stats";
  std::lock_guard<std::mutex> lock(g_mtx);
  Report r(buf, size);
  if (std::strcmp(mode, "stats") == 0) report_stats(r);
  else if (std::strcmp(mode, "glyph") == 0) report_glyph(r);
  else if (std::strcmp(mode, "vpatch") == 0) report_vpatch(r);
  else if (std::strcmp(mode, "reload") == 0) report_reload(r);
  else report_captured(r, std::strcmp(mode, "todo") == 0);
  return r.finish();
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
