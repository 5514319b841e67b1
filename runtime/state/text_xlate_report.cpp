// Text translation's debug reports: the counters, the glyph labels, the
// VRAM patches (applied again), a reload of the tables, and the captured
// strings (all, or those without a translation), as JSON into a caller's
// buffer.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "runtime/state/text_xlate_internal.h"

using namespace PSXBrenmark::Xlate;

namespace {

// Appends to a caller's buffer without overrunning it; len counts what the
// formatting produced, fitted or not.
class Report {
 public:
  Report(char* buf, int size) : buf_(buf), size_(size) {}

  // Once the buffer is full, vsnprintf gets a null pointer and size 0: it stores nothing but still
  // returns the length, so len_ keeps counting. With size 10 and len_ 8, a five-character put
  // stores one character and a NUL, and len_ becomes 13.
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
          // Bytes from 0x80 up take the other branch unchanged, so UTF-8 stays whole.
          if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            e += u;
          } else {
            e += static_cast<char>(c);
          }
      }
    }
    // Passed through %s so that a percent sign in the text is not read as a format. A NUL byte is
    // already escaped here, so c_str() does not end early.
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

// Patched counts are summed from the tables, while pending counts are what the loader or the last
// pass stored.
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
    // A row starts only with 256 bytes left: a 1000-byte buffer takes no new row once len_ passes
    // 744. Rows left out are missing from the returned length too.
    if (!r.room_for(256)) break;
    r.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", g.addr, g.width,
          g.patched ? "true" : "false");
    // The key reads en in any language; the text is the replacement chosen at load.
    r.text(g.text);
    r.put("\"}");
    first = false;
  }
  r.put("]");
}

void report_vpatch(Report& r) {
  // With force the rectangle is not looked at, hence the zeros. This runs before the list, so the
  // counters below are read after it.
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

// A load error ends here instead of leaving through the C interface; the tables are then empty and
// replacement is off. A successful reload starts every patch as not applied, so places already
// rewritten wait for their source bytes again.
void report_reload(Report& r) {
  try {
    load_tables_locked();
  } catch (const std::exception& e) {
    r.put("{\"reloaded\":false,\"error\":\"");
    r.text(e.what());
    r.put("\"}");
    return;
  }
  // Counts distinct sources: rows with the same source bytes share one key, and the last one read
  // wins.
  r.put("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
}

void report_captured(Report& r, bool todo_only) {
  r.put("[");
  bool first = true;
  for (const auto& [key, c] : g_inv) {
    if (todo_only && c.xl) continue;
    // The fixed fields and the hex of 96 kept bytes (192 digits) stay below 512 characters, so a
    // row once started is completed.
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

}  // namespace

// Takes g_mtx for the whole report. The mutex is not recursive, so the reports may call only steps
// that expect it to be held already.
extern "C" int text_xlate_debug_json(const char* mode, char* buf, int size) {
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
