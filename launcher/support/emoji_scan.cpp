/*
 * Finds emoji runs by decoding UTF-8 one code point at a time and testing each against two sorted
 * range tables. The outer scan skips to a position that may start a run, has one element measured
 * there, then extends the result over each joiner that is followed by another element. The element
 * matcher looks ahead through a bounds-checked decoder and returns a byte length, with 0 meaning
 * no emoji here. Decoding consumes at least one byte of any non-empty input, which is what keeps
 * the scan moving forward.
 */
#include "launcher/support/emoji_scan.h"

#include <algorithm>
#include <iterator>

namespace {

// Both ends are inclusive, so a single code point has first equal to last.
struct CpRange {
  uint32_t first;
  uint32_t last;
};

/* Shown as emoji without a variation selector. The blocks U+1F300-U+1F64F,
 * U+1F680-U+1F6FF and U+1F900-U+1F9FF count whole, unassigned code points
 * and the skin-tone modifiers included. */
constexpr CpRange kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

/* Shown as text unless U+FE0F follows. */
constexpr CpRange kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604},   {0x260E, 0x260E},   {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699}, {0x269B, 0x269C}, {0x26A0, 0x26A7}, {0x26B0, 0x26B1},
    {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3}, {0x26E9, 0x26F1}, {0x26F4, 0x26F4}, {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D}, {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Runs at compile time because the lookup below inspects just one range per query: an overlapping
// or misplaced entry would silently hide code points. Ranges may touch, but may not share a value.
template <size_t N>
constexpr bool sorted_disjoint(const CpRange (&t)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (t[i].first > t[i].last) return false;
    if (i > 0 && t[i - 1].last >= t[i].first) return false;
  }
  return true;
}
static_assert(sorted_disjoint(kPresentation) && sorted_disjoint(kTextDefault), "code-point sets must be sorted");

// The binary search finds the first range that starts after cp, so only the range before it can
// hold cp. For 0x23EA in kPresentation it stops at 0x23F0, and the range before, 0x23E9-0x23EC,
// matches; 0x23ED lands on the same range and fails its upper end.
template <size_t N>
bool in_set(const CpRange (&t)[N], uint32_t cp) {
  if (cp < t[0].first || cp > t[N - 1].last) return false;
  const CpRange* r = std::upper_bound(std::begin(t), std::end(t), cp,
                                      [](uint32_t c, const CpRange& e) { return c < e.first; });
  return r != std::begin(t) && cp <= (r - 1)->last;
}

constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kZwj = 0x200D;
// Lies one past the end of is_tag, so a loop over tags stops on it.
constexpr uint32_t kCancelTag = 0xE007F;

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

/* The code point at pos (0 past the end) and its length in *n. */
uint32_t peek(const unsigned char* s, size_t len, size_t pos, size_t* n) {
  // A NUL byte also decodes to 0, so a length of 0 is what marks the end of input.
  uint32_t cp = 0;
  *n = pos < len ? utf8_decode(s + pos, len - pos, &cp) : 0;
  return cp;
}

}  // namespace

// The lead byte picks the length and the other bytes are checked only for their continuation bits.
// E2 98 BA gives 0x2000 + 0x600 + 0x3A = U+263A with length 3.
extern "C" size_t utf8_decode(const unsigned char* s, size_t len, uint32_t* out) {
  if (len == 0) {
    *out = 0;
    return 0;
  }
  const uint32_t b0 = s[0];
  // Reads s[i] unchecked, so each length test must stand before it in the condition.
  auto cont = [&](size_t i) { return (s[i] & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  if (b0 >= 0xC0 && b0 <= 0xDF && len >= 2 && cont(1)) {
    *out = ((b0 & 0x1F) << 6) | (s[1] & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && len >= 3 && cont(1) && cont(2)) {
    *out = ((b0 & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF7 && len >= 4 && cont(1) && cont(2) && cont(3)) {
    *out = ((b0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    return 4;
  }
  *out = 0xFFFD;
  return 1;
}

extern "C" int is_emoji_text_default(uint32_t cp) { return in_set(kTextDefault, cp) ? 1 : 0; }

extern "C" size_t scan_element(const unsigned char* s, size_t len) {
  size_t n = 0;
  const uint32_t b = peek(s, len, 0, &n);
  if (n == 0) return 0;
  size_t pos = n;
  if (is_regional(b)) {
    const uint32_t next = peek(s, len, pos, &n);
    // An unpaired indicator is an element too: three in a row give a pair of 8 bytes, then a
    // single of 4.
    return n && is_regional(next) ? pos + n : pos;
  }
  if (is_keycap_base(b)) {
    uint32_t next = peek(s, len, pos, &n);
    if (n && next == kVs16) {
      pos += n;
      next = peek(s, len, pos, &n);
    }
    // A digit without the keycap mark is plain text. With U+FE0F the element is 1 + 3 + 3 = 7
    // bytes, without it 4.
    return n && next == kKeycap ? pos + n : 0;
  }
  // Must come before the text-default test: some code points, such as U+26EA, are in both tables
  // and need no selector.
  if (in_set(kPresentation, b)) {
    uint32_t next = peek(s, len, pos, &n);
    if (n && next == kVs16) {
      pos += n;
      next = peek(s, len, pos, &n);
    }
    // The modifiers are themselves in kPresentation, so two in a row stay two elements.
    if (n && !is_modifier(b) && is_modifier(next)) {
      pos += n;
      next = peek(s, len, pos, &n);
    }
    // A tag run counts only when it ends in CANCEL TAG.
    size_t tags = pos;
    // tags runs ahead while pos stays put, so an unfinished tag run is left out. A 4-byte base
    // with five tags and the cancel tag gives 4 + 20 + 4 = 28 bytes.
    while (n && is_tag(next)) {
      tags += n;
      next = peek(s, len, tags, &n);
    }
    if (tags > pos && n && next == kCancelTag) pos = tags + n;
    return pos;
  }
  if (is_emoji_text_default(b)) {
    uint32_t next = peek(s, len, pos, &n);
    if (!n || next != kVs16) return 0;
    pos += n;
    next = peek(s, len, pos, &n);
    if (n && is_modifier(next)) pos += n;
    return pos;
  }
  return 0;
}

// The reported offset counts from text, not from start, and the outputs are untouched when 0 is
// returned.
extern "C" int brenmark_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start, size_t* out_len) {
  if (!text || !out_start || !out_len || start >= len) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t off = start;
  while (off < len) {
    const unsigned char c = s[off];
    // Plain ASCII other than a keycap base starts nothing: skip it at once.
    if (c < 0x80 && !is_keycap_base(c)) {
      ++off;
      continue;
    }
    const size_t n = scan_element(s + off, len - off);
    if (n == 0) {
      uint32_t cp = 0;
      off += utf8_decode(s + off, len - off, &cp);
      continue;
    }
    size_t end = off + n;
    // end moves only once a joiner and a whole element after it are found, so a trailing joiner
    // stays outside the run. Two 4-byte emoji around a joiner give 4 + 3 + 4 = 11 bytes.
    while (end < len) {
      size_t jn = 0;
      if (peek(s, len, end, &jn) != kZwj) break;
      const size_t m = scan_element(s + end + jn, len - end - jn);
      if (m == 0) break;
      end += jn + m;
    }
    *out_start = off;
    *out_len = end - off;
    return 1;
  }
  return 0;
}
