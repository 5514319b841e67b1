/*
 * Turns manifest text into a list of functions, each with its CRC and RAM ranges, and refuses the
 * whole manifest on one bad line. parse_manifest reads the file into memory, parse_manifest_text
 * cuts it into lines, and a Parser adds each acceptable line to a single Manifest. Line order
 * matters, because an R line belongs to the latest F line before it. A failure is never undone,
 * and the caller's Manifest is filled only after the final checks over all functions pass;
 * otherwise it is left cleared. The file-name helpers stand apart from this path.
 */
#include "runtime/overlay/overlay_manifest.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Carriage return counts as a blank, so lines ending in CR LF parse like lines ending in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

constexpr char kProvenancePrefix[] = "# psxbrenmark overlay provenance ";
constexpr size_t kProvenancePrefixLen = sizeof kProvenancePrefix - 1;  // 33
// Both accepted tags are 9 characters long, so one exact length rules out trailing text after
// either.
constexpr size_t kProvenanceLineLen = kProvenancePrefixLen + 9;         // 42
constexpr size_t kLongLine = 160;
constexpr size_t kMaxLineBeforeCr = 128;

// Reads blanks, then 1 to max_digits hexadecimal digits. False on a
// malformed number.
bool read_hex(const char** p, const char* end, int max_digits, uint64_t* out) {
  const char* s = *p;
  while (s < end && is_blank(*s)) ++s;
  uint64_t v = 0;
  int n = 0;
  while (s < end && hex_digit(*s) >= 0) {
    // Leading zeros count towards the limit, so nine digits fail an 8-digit field even if the
    // value is small. The limit also keeps the shift from losing bits and makes the later casts to
    // 32 bits lossless.
    if (++n > max_digits) return false;
    v = (v << 4) | static_cast<uint64_t>(hex_digit(*s));
    ++s;
  }
  if (n == 0) return false;
  // A number must end at a blank or the line end, so "0x10" fails at the x.
  if (s < end && !is_blank(*s)) return false;
  *p = s;
  *out = v;
  return true;
}

bool only_blanks(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (!is_blank(*p)) return false;
  }
  return true;
}

// The per-line state of one parse.
struct Parser {
  psx_overlay::Manifest* m;
  bool failed = false;
  bool have_p = false;
  bool saw_provenance = false;

  void fail() { failed = true; }

  // A wrong tag or a repeated line only sets provenance to -1; it does not fail the manifest. Two
  // valid lines also give -1.
  void provenance(const char* line, size_t len) {
    if (len < kProvenancePrefixLen || std::memcmp(line, kProvenancePrefix, kProvenancePrefixLen) != 0) {
      return;
    }
    int value = -1;
    if (!saw_provenance && len == kProvenanceLineLen) {
      const char* tag = line + kProvenancePrefixLen;
      if (std::memcmp(tag, "hosted-v1", 9) == 0) value = 1;
      if (std::memcmp(tag, "orphan-v1", 9) == 0) value = 2;
    }
    m->provenance = saw_provenance ? -1 : value;
    saw_provenance = true;
  }

  void line(const char* text, size_t len) {
    // The line end's carriage return does not count for the provenance.
    size_t content = len;
    if (content > 0 && text[content - 1] == '\r') --content;
    provenance(text, content);

    const char* p = text;
    const char* end = text + len;
    while (p < end && is_blank(*p)) ++p;
    // Comments, empty lines and unknown text are skipped without failing; a lone "P" with nothing
    // after it is skipped too.
    if (p + 1 >= end || !is_blank(p[1])) return;  // not a keyword line
    char key = *p++;
    if (key == 'P') {
      uint64_t v;
      if (have_p || !read_hex(&p, end, 16, &v) || !only_blanks(p, end)) return fail();
      have_p = true;
      m->pair_present = true;
      m->pair_id = v;
    } else if (key == 'F') {
      uint64_t entry, crc;
      if (!read_hex(&p, end, 8, &entry) || !read_hex(&p, end, 8, &crc) || !only_blanks(p, end)) {
        return fail();
      }
      psx_overlay::ManifestFunction f{};
      // Drops the segment bits and sets bit 31, so A0012340 and 00012340 both become 80012340.
      f.entry = (static_cast<uint32_t>(entry) & 0x1FFFFFFFu) | 0x80000000u;
      f.crc = static_cast<uint32_t>(crc);
      f.valid = 1;
      m->functions.push_back(f);
    } else if (key == 'R') {
      uint64_t start, length;
      if (!read_hex(&p, end, 8, &start) || !read_hex(&p, end, 8, &length) || !only_blanks(p, end)) {
        return fail();
      }
      if (m->functions.empty()) return;  // before the first F: ignored
      psx_overlay::ManifestFunction& f = m->functions.back();
      if (length == 0 || f.count >= psx_overlay::kMaxRanges) return fail();
      f.start[f.count] = static_cast<uint32_t>(start);
      f.length[f.count] = static_cast<uint32_t>(length);
      ++f.count;
    }
  }
};

// Subtracting instead of computing lo + len avoids wrap-around, since an oversized length can
// still reach this test.
bool contains(uint32_t lo, uint32_t len, uint32_t a) { return a >= lo && a - lo < len; }

}  // namespace

extern "C" int parse_hex8(const char* text, uint32_t* out) {
  if (text == nullptr) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) {
    // The terminating zero is not a hex digit, so a short string stops here before reading past
    // its end.
    int d = hex_digit(text[i]);
    if (d < 0) return 0;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  if (out) *out = v;
  return 1;
}

extern "C" int psx_overlay_cache_name_parse(const char* name, uint32_t* region_out,
                                            uint32_t* second_out) {
  if (name == nullptr) return 0;
  size_t len = std::strlen(name);
  size_t ext = sizeof psx_overlay::kLibraryExt - 1;
  size_t ids = len - ext;
  // The length is tested first: with ".so" only 20 or 29 characters pass, so a short name, for
  // which ids wraps, never reaches the comparison.
  if ((len != 17 + ext && len != 26 + ext) || std::strcmp(name + ids, psx_overlay::kLibraryExt) != 0) {
    return 0;
  }
  uint32_t region, second, third;
  if (!parse_hex8(name, &region) || name[8] != '_' || !parse_hex8(name + 9, &second)) return 0;
  // The third id must be well formed, but its value is not handed out.
  if (ids == 26 && (name[17] != '_' || !parse_hex8(name + 18, &third))) return 0;
  if (region_out) *region_out = region;
  if (second_out) *second_out = second;
  return 1;
}

namespace psx_overlay {

bool function_structure_ok(const ManifestFunction& f) {
  if (!f.valid || f.count < 1 || f.count > static_cast<uint32_t>(kMaxRanges)) return false;
  if (f.entry < 0x80000000u || f.entry > 0x801FFFFFu || (f.entry & 3u)) return false;
  bool entry_inside = false;
  for (uint32_t i = 0; i < f.count; ++i) {
    uint32_t s = f.start[i], len = f.length[i];
    if (s < 0x80000000u || s > 0x801FFFFFu || (s & 3u) || len < 4 || (len & 3u)) return false;
    uint32_t off = s & 0x1FFFFFu;
    if (len > 0x200000u - off) return false;
    for (uint32_t j = 0; j < i; ++j) {
      uint32_t o = f.start[j] & 0x1FFFFFu;
      // Ranges that merely touch are allowed: offset 0x10010 does not overlap 0x10000 with length
      // 0x10.
      if (off < o + f.length[j] && o < off + len) return false;
    }
    uint32_t e = f.entry & 0x1FFFFFu;
    // The entry's whole word must fit in the range; len is at least 4 here, so the subtraction
    // cannot wrap.
    if (e >= off && e - off <= len - 4) entry_inside = true;
  }
  return entry_inside;
}

bool parse_manifest_text(const char* data, size_t size, Manifest* out) {
  Manifest m;
  Parser parser{&m};
  size_t pos = 0;
  while (pos < size) {
    size_t start = pos;
    while (pos < size && data[pos] != '\n') ++pos;
    size_t len = pos - start;
    if (pos < size) ++pos;  // the line feed
    const char* line = data + start;
    bool bad = len >= kLongLine;
    size_t before_cr = len;
    for (size_t i = 0; i < len && !bad; ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0 || c >= 0x80) bad = true;
      if (c == '\r' && before_cr == len) before_cr = i;
    }
    // At most 128 characters may precede the first carriage return, or the line end if there is
    // none; the whole line must stay under 160.
    if (before_cr > kMaxLineBeforeCr) bad = true;
    if (bad) {
      parser.fail();
      continue;
    }
    parser.line(line, len);
  }

  // The strict structural rules are applied here to the last function; the loop holds every
  // function to rules on addresses without their segment bits.
  bool ok = !parser.failed && !m.functions.empty() && function_structure_ok(m.functions.back());
  for (size_t i = 0; ok && i < m.functions.size(); ++i) {
    const ManifestFunction& f = m.functions[i];
    if (f.count == 0) ok = false;
    uint32_t entry = f.entry & 0x1FFFFFFFu;
    bool inside = false;
    for (uint32_t r = 0; ok && r < f.count; ++r) {
      uint32_t s = f.start[r] & 0x1FFFFFFFu;
      if (s >= 0x200000u || f.length[r] > 0x200000u - s) ok = false;
      if (contains(s, f.length[r], entry)) inside = true;
    }
    if (!inside) ok = false;
    // Two F lines may not name the same entry, even when written with different segment bits.
    for (size_t j = 0; ok && j < i; ++j) {
      if ((m.functions[j].entry & 0x1FFFFFFFu) == entry) ok = false;
    }
  }
  if (!ok) {
    *out = Manifest{};
    return false;
  }
  *out = std::move(m);
  return true;
}

bool parse_manifest(const char* path, Manifest* out) {
  *out = Manifest{};
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return false;
  std::string data;
  char buf[4096];
  size_t n;
  // Manifests are small; one far beyond any real one is refused whole.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (64u << 20)) data.append(buf, n);
  bool read_ok = !std::ferror(f) && data.size() < (64u << 20);
  std::fclose(f);
  return read_ok && parse_manifest_text(data.data(), data.size(), out);
}

bool manifest_path_for(const char* library, char* out, size_t size) {
  size_t len = library ? std::strlen(library) : 0;
  size_t ext = sizeof kLibraryExt - 1;
  if (len < ext || std::strcmp(library + len - ext, kLibraryExt) != 0) return false;
  int n = std::snprintf(out, size, "%.*s.ranges", static_cast<int>(len - ext), library);
  // A result equal to size means the path was cut short, so it counts as failure.
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace psx_overlay
