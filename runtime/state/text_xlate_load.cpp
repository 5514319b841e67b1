// Text translation's loader: every .toml file directly in the translations
// folder, in byte order of their names, read into the tables for the
// current language. A file that does not parse is skipped; the TOML
// library's type error of a malformed file propagates, the tables cleared.
#include <toml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/toml_read.h"
#include "runtime/state/text_xlate_internal.h"

namespace fs = std::filesystem;

namespace PSXBrenmark::Xlate {

namespace {

// A label may not claim more than the whole of RAM.
constexpr uint32_t kMaxLabelWidth = 0x200000;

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

// Calls row_fn for each row of the array under key; none when the key is
// absent or not an array.
template <class RowFn>
void each_row(const toml::value& root, const char* key, RowFn row_fn) {
  if (!root.is_table()) return;
  const toml::table& t = root.as_table();
  const auto it = t.find(key);
  if (it == t.end() || !it->second.is_array()) return;
  for (const toml::value& row : it->second.as_array()) row_fn(row);
}

struct LoadCounts {
  size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entries(const toml::value& root, LoadCounts& n) {
  each_row(root, "entry", [&](const toml::value& row) {
    std::string hex;
    if (!str_key(row, "src_hex", &hex)) return;
    std::vector<uint8_t> bytes = hex_to_bytes(hex);
    std::string text = chosen_text(row);
    if (bytes.empty() || text.empty()) return;
    std::string term_text;
    str_key(row, "term", &term_text);
    int32_t term = kTermNul;
    if (term_text == "ffff" || term_text == "FFFF") term = kTermFfff;
    else if (term_text == "none") term = kTermNone;
    const uint32_t ram_addr = int_key(row, "ram_addr", 0);
    if (ram_addr != 0) g_msg_inplace.push_back(MsgInplace{ram_addr, bytes, text, term, false});
    g_table[key_of(bytes.data(), bytes.size())] = TableEntry{std::move(text), term};
    ++n.entries;
  });
}

void read_glyph_labels(const toml::value& root, LoadCounts& n) {
  each_row(root, "glyph_label", [&](const toml::value& row) {
    std::string hex;
    if (!row.contains("addr") || !str_key(row, "src_hex", &hex)) return;
    std::vector<uint8_t> bytes = hex_to_bytes(hex);
    std::string text = chosen_text(row);
    const uint32_t addr = int_key(row, "addr", 0);
    const uint32_t width = int_key(row, "width", 0);
    if (bytes.empty() || text.empty() || addr == 0 || width == 0 || width < bytes.size() ||
        width > kMaxLabelWidth)
      return;
    g_glyph_labels.push_back(GlyphLabel{addr, width, std::move(bytes), std::move(text), false});
    ++n.labels;
  });
}

void read_vram_patches(const toml::value& root, LoadCounts& n) {
  each_row(root, "vram_patch", [&](const toml::value& row) {
    std::string src_hex;
    if (!str_key(row, "src_hex", &src_hex)) return;
    const int32_t x = static_cast<int32_t>(int_key(row, "x", uint32_t(-1)));
    const int32_t y = static_cast<int32_t>(int_key(row, "y", uint32_t(-1)));
    const int32_t w = static_cast<int32_t>(int_key(row, "w", 0));
    const int32_t h = static_cast<int32_t>(int_key(row, "h", 0));
    if (x < 0 || y < 0 || w < 1 || h < 1 || int64_t(x) + w > 1024 || int64_t(y) + h > 512) return;
    std::vector<uint16_t> src = hex_to_halfwords(src_hex);
    std::string dst_hex;
    if (!str_key(row, g_lang + "_hex", &dst_hex)) str_key(row, "en_hex", &dst_hex);
    std::vector<uint16_t> dst = hex_to_halfwords(dst_hex);
    const size_t pixels = size_t(w) * size_t(h);
    if (src.size() != pixels || dst.size() != pixels) return;
    g_vram_patches.push_back(VramPatch{x, y, w, h, std::move(src), std::move(dst), 0});
    ++n.patches;
  });
}

void read_msg_seps(const toml::value& root) {
  each_row(root, "msg_sep", [&](const toml::value& row) {
    if (!row.contains("addr")) return;
    const uint32_t addr = int_key(row, "addr", 0);
    if (addr != 0) g_msg_seps.push_back(MsgSep{addr, false});
  });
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

}  // namespace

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

}  // namespace PSXBrenmark::Xlate
