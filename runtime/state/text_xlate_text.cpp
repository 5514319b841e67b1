// Text translation's pieces: table keys, hex values, the UTF-8 reader and
// full-width Shift-JIS, string recognition in guest RAM and the bytes the
// hooks and patches write (declared in text_xlate_text.h).
#include "runtime/state/text_xlate_text.h"

#include "config/config_values.h"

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

// One bad digit empties the whole result, which makes the loader skip the row. A lone last digit
// is checked, then dropped: 8140F gives 81 40.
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

// Low byte first: 1F7C gives 0x7C1F. Bad hex or an odd number of bytes gives an empty result,
// which fails the loader's pixel count.
std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
  const std::vector<uint8_t> bytes = hex_to_bytes(text);
  std::vector<uint16_t> out;
  if (bytes.empty() || bytes.size() % 2 != 0) return out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) out.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return out;
}

// Needs *i inside the text and moves it by at least one byte, so the callers' loops end. A byte
// that starts no sequence of up to three bytes reads as a space, so a four-byte character becomes
// four spaces.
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
    // The mask drops the lead byte's marker bits: E3 81 82 gives 0x3000, 0x40 and 0x02, together
    // 0x3042.
    return ((b << 12) & 0xFFFF) | (static_cast<uint8_t>(text[at + 1]) & 0x3F) << 6 |
           (static_cast<uint8_t>(text[at + 2]) & 0x3F);
  }
  *i = at + 1;
  return 0x20;
}

// 'A' gives 0x41 + 0x821F = 0x8260 and 'a' gives 0x61 + 0x8220 = 0x8281. Characters without a
// code, such as #, become the full-width space 0x8140.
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

// Full-width forms fold to ASCII first: 0xFF21 becomes 0x41, then 0x8260. Other characters from
// 0x7F up, accented letters and kana included, become spaces.
uint16_t fw_code(uint32_t ch) {
  if (ch >= 0xFF01 && ch <= 0xFF5E) ch -= 0xFEE0;
  else if (ch == 0x3000 || ch >= 0x7F) ch = 0x20;
  return fw_sjis_for_ascii(ch);
}

// Sets len and term only on success, but may already have overwritten bytes on failure. A string
// over kMaxStringBytes is refused, not cut.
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
  // A pair counts as a letter too, so one pair with two printable bytes passes, while one pair
  // with a single printable byte does not.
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
  // At least 80% of the pairs must have a common lead byte, and those pairs must fill half of all
  // bytes: with four pairs, three common ones fail (15 < 16).
  return kana >= 2 && pairs >= 1 && common * 5 >= pairs * 4 && size_t(common) * 4 >= n;
}

bool has_control_byte(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && is_lead(s[i]) && is_trail(s[i + 1])) {
      i += 2;
      continue;
    }
    // 0x10 is let through as well as the line feed; it begins the 10 FC code that
    // string_copy_bytes writes for a carriage return.
    if (s[i] < 0x20 && s[i] != 0x0A && s[i] != 0x10) return true;
    ++i;
  }
  return false;
}

// Returns the bytes written without a terminator, or -1 when the text is empty or does not fit;
// out may then hold a part. le swaps only characters ('A' is 82 60, or 60 82 with le), not the
// control codes.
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
      // Other terminator kinds drop the line feed, so a text of line feeds alone returns 0.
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

// Fills the label exactly, cutting or padding with spaces. An odd last byte is left out: width 9
// gives four characters, and width 1 gives nothing.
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
  // A one-byte source has no room for a character; the in-place pass then writes nothing and still
  // marks the message patched.
  if (out.empty()) return out;
  // Spaces cover the rest of the source, so the caller's terminator lands at its end: a 10-byte
  // source with a two-character text gets three. With kTermNone the remaining source bytes stay as
  // they are.
  if (term != kTermNone) {
    while (out.size() + 2 <= src_len) {
      out.push_back(0x40);
      out.push_back(0x81);
    }
  }
  return out;
}

}  // namespace PSXBrenmark::Xlate
