// The pieces text translation is built from (runtime/state/text_xlate_text.cpp):
// table keys, hex values, the UTF-8 reader and full-width Shift-JIS, string
// recognition in guest RAM and the bytes the hooks write.
#ifndef PSX_STATE_TEXT_XLATE_TEXT_H
#define PSX_STATE_TEXT_XLATE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace PSXBrenmark::Xlate {

// Terminator kinds of table entries and guest strings.
enum Term : int32_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

// Table key: FNV-1a 64 over the bytes (no terminator), from a fixed basis.
inline constexpr uint64_t kKeyBasis = 0x14650FB0739D0383ull;
inline constexpr uint64_t kKeyPrime = 0x100000001B3ull;
inline uint64_t key_of(const uint8_t* bytes, size_t n) {
  uint64_t h = kKeyBasis;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * kKeyPrime;
  return h;
}

// Pairs of hex digits, nothing between; a lone last digit is ignored, any
// other character empties the value. Pixels: little-endian byte pairs; an
// empty or odd byte count gives none.
std::vector<uint8_t> hex_to_bytes(std::string_view text);
std::vector<uint16_t> hex_to_halfwords(std::string_view text);

// The character at *i (1-3 byte UTF-8; anything else is a space, 1 byte);
// advances *i. i must be below text.size().
uint32_t utf8_next(std::string_view text, size_t* i);

// Full-width Shift-JIS (lead byte high) for one ASCII code; 0x8140 for
// codes without one.
uint16_t fw_sjis_for_ascii(uint32_t code);
// Any character to full width: full-width forms back to ASCII first, the
// ideographic space and everything from 0x7F up become a space.
uint16_t fw_code(uint32_t ch);

// Guest RAM window: the 2 MiB and its mirrors below 8 MiB, any segment.
inline constexpr uint32_t kWindowMask = 0x1F800000u;
inline constexpr uint32_t kRamMask = 0x1FFFFFu;
inline bool in_window(uint32_t addr) { return (addr & kWindowMask) == 0; }

inline bool is_printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
inline bool is_katakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A string recognised at a guest address: its bytes without the terminator.
inline constexpr size_t kMaxStringBytes = 511;
struct GuestString {
  uint8_t bytes[kMaxStringBytes + 1];
  uint32_t len;
  int32_t term;  // kTermNul or kTermFfff
};

// Recognition of a candidate string at addr in the 2 MiB RAM image: in the
// window, a plausible first byte, at most 511 bytes before the terminator,
// two Shift-JIS pairs or three letters. (The hook's own copies are excluded
// by the caller.)
bool recognise(const uint8_t* ram, uint32_t addr, GuestString* out);
// Capture's test of Japanese text: enough kana and common kanji pairs.
bool looks_japanese(const uint8_t* bytes, size_t n);
// A nul-terminated string with a control byte outside its pairs (other than
// 0x0A and 0x10) is not replaced unless PSX_XLATE_ALLOW_NUL is set.
bool has_control_byte(const uint8_t* bytes, size_t n);

// The bytes a translated copy holds (without its terminator): full-width
// Shift-JIS, lead byte first (low byte first with le); line feed as 0xFE 0xFF
// under kind ffff, else dropped; carriage return 0x10 0xFC; form feed
// 0x30 0xFC. Returns the length, or -1 when the text is empty or the bytes
// would exceed cap.
int string_copy_bytes(std::string_view text, int32_t kind, bool le, uint8_t* out, size_t cap);

// A fixed label of width bytes: the text in full width, low byte first,
// padded with full-width spaces to the largest even size in width.
std::vector<uint8_t> label_bytes(std::string_view text, uint32_t width);
// An in-place message over src_len bytes: the text low byte first (line
// feed 0xFE 0xFF, carriage return 0x10 0xFC, form feed 0x30 0xFC) cut to
// src_len in two-byte units, padded with full-width spaces unless the kind
// is none.
std::vector<uint8_t> message_bytes(std::string_view text, size_t src_len, int32_t term);

}  // namespace PSXBrenmark::Xlate

#endif
