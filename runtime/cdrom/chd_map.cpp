/*
 * Turns the stored hunk map of a CHD into one entry per hunk. The compressed form is a header and
 * one bit stream holding, in this order, the Huffman code lengths, the type codes of the hunks and
 * then their length, CRC or self-reference fields. A single BitReader runs through all three, so
 * each stage must use up exactly its own bits before the next begins. File offsets are summed from
 * the lengths, and a CRC over the rebuilt records decides whether the map is accepted. The plain
 * form is a table read directly.
 */
#include "runtime/cdrom/chd_map.h"

#include "runtime/cdrom/crc16.h"

#include <array>

namespace PS1 {
namespace {

// Map codes of the compressed map's symbol stream.
enum : uint32_t {
  // Codes 0 to 5 equal the ChdHunkKind values, which lets pass 2 cast the codec slots straight to
  // a kind.
  kCodeCodec3 = 3,
  kCodeStored = 4,
  kCodeSelf = 5,
  kCodeParent = 6,
  // The two repeat codes exist only in the stream; pass 1 replaces them with the code they repeat.
  kCodeRepeatShort = 7,
  kCodeRepeatLong = 8,
  kCodeSelfSame = 9,
  kCodeSelfNext = 10,
  kCodeParentSelf = 11,
  kCodeParentSame = 12,
  kCodeParentNext = 13,
  kSymbolCount = 16,
};

constexpr int kMaxCodeBits = 8;

uint64_t be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// MSB-first bit reader; reading past the end yields zeros and marks the
// stream as overrun, which fails the decode.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(static_cast<uint64_t>(size) * 8) {}

  // Does not move the position. `count` may be at most 32, or the first bits are shifted out of
  // the result.
  uint32_t Peek(int count) const {
    uint32_t v = 0;
    uint64_t pos = pos_;
    for (int i = 0; i < count; ++i, ++pos) {
      uint32_t bit = 0;
      if (pos < bits_) bit = (data_[pos >> 3] >> (7 - (pos & 7))) & 1;
      v = (v << 1) | bit;
    }
    return v;
  }
  void Skip(int count) {
    pos_ += static_cast<uint64_t>(count);
    // Ending exactly on the last bit is no overrun. The flag stays set, so callers may check it
    // after several reads.
    if (pos_ > bits_) overrun_ = true;
  }
  uint32_t Read(int count) {
    uint32_t v = Peek(count);
    Skip(count);
    return v;
  }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

// The 16-symbol Huffman code of the map: lengths sent run-length coded,
// canonical codes assigned from the longest length down.
class MapHuffman {
 public:
  // A 4-bit value of 1 is an escape: 1,1 is a literal length 1, while 1,v,r repeats v r + 3 times.
  // So 1,0,5 gives eight unused symbols.
  bool Import(BitReader& in) {
    std::array<uint8_t, kSymbolCount> lengths{};
    unsigned n = 0;
    while (n < kSymbolCount) {
      uint32_t v = in.Read(4);
      if (v != 1) {
        lengths[n++] = static_cast<uint8_t>(v);
        continue;
      }
      v = in.Read(4);
      if (v == 1) {
        lengths[n++] = 1;
        continue;
      }
      uint32_t repeat = in.Read(4) + 3;
      // A run must fit the symbols that remain, as it would otherwise write past `lengths`.
      if (n + repeat > kSymbolCount) return false;
      while (repeat--) lengths[n++] = static_cast<uint8_t>(v);
    }
    if (in.overrun()) return false;
    return Build(lengths);
  }

  // One symbol, or -1 for a bit pattern no code covers.
  int Decode(BitReader& in) const {
    // The peek may reach beyond the stream near its end; that is harmless, since only the bits of
    // the matched code are skipped and counted.
    const Slot s = table_[in.Peek(kMaxCodeBits)];
    if (s.bits == 0) return -1;
    in.Skip(s.bits);
    return s.symbol;
  }

 private:
  struct Slot {
    uint8_t symbol = 0;
    uint8_t bits = 0;
  };

  // Fills a table indexed by the next 8 bits. With lengths 1, 2, 2 the two long codes become 00
  // and 01, and the short one becomes 1.
  bool Build(const std::array<uint8_t, kSymbolCount>& lengths) {
    std::array<uint32_t, kMaxCodeBits + 1> start{};
    for (uint8_t len : lengths) {
      if (len > kMaxCodeBits) return false;
      if (len) ++start[len];
    }
    uint32_t cur = 0;
    for (int len = kMaxCodeBits; len > 0; --len) {
      uint32_t next = (cur + start[len]) >> 1;
      // Until here start[len] is the number of codes of that length; from here on it is the next
      // code to hand out.
      start[len] = cur;
      cur = next;
    }
    table_.fill(Slot{});
    for (unsigned sym = 0; sym < kSymbolCount; ++sym) {
      const int len = lengths[sym];
      if (!len) continue;
      const uint32_t code = start[len]++;
      if (code >> len) return false;  // lengths that no prefix code can have
      const int shift = kMaxCodeBits - len;
      // Each setting of the bits after the code gets the same slot: the 3-bit code 101 fills
      // entries 160 to 191.
      for (uint32_t i = 0; i < (1u << shift); ++i) {
        Slot& s = table_[(code << shift) | i];
        if (s.bits) return false;  // overlapping codes
        s.symbol = static_cast<uint8_t>(sym);
        s.bits = static_cast<uint8_t>(len);
      }
    }
    return true;
  }

  std::array<Slot, 1u << kMaxCodeBits> table_{};
};

// CRC-16 over the map as the v5 raw map stores it: 12 bytes per hunk,
// {u8 type, u24 length, u48 offset, u16 crc}.
uint16_t crc_record(uint16_t crc, uint8_t type, uint32_t length, uint64_t offset, uint16_t hunk_crc) {
  uint8_t r[12] = {type,
                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length),
                   static_cast<uint8_t>(offset >> 40), static_cast<uint8_t>(offset >> 32),
                   static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
                   static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                   static_cast<uint8_t>(hunk_crc >> 8), static_cast<uint8_t>(hunk_crc)};
  return crc16_ccitt_update(crc, r, sizeof r);
}

}  // namespace

bool chd_decode_compressed_map(const uint8_t* data, size_t size, uint32_t hunk_count,
                               uint32_t hunk_bytes, std::vector<ChdMapEntry>* out) {
  out->clear();
  if (size < kChdMapHeaderBytes) return false;
  const uint64_t stream_bytes = be(data, 4);
  uint64_t offset = be(data + 4, 6);
  const uint16_t map_crc = static_cast<uint16_t>(be(data + 10, 2));
  const int length_bits = data[12];
  const int self_bits = data[13];
  // The size check above keeps the subtraction from wrapping, and 32 bits is the widest field Peek
  // can return.
  if (stream_bytes > size - kChdMapHeaderBytes || length_bits > 32 || self_bits > 32) return false;

  BitReader in(data + kChdMapHeaderBytes, static_cast<size_t>(stream_bytes));
  MapHuffman huffman;
  if (!huffman.Import(in)) return false;

  // Pass 1: one code per hunk, with run-length repeats of the last code.
  std::vector<uint8_t> codes(hunk_count);
  // A repeat before any other code repeats type 0.
  uint32_t last = 0;
  uint32_t repeat = 0;
  for (uint32_t h = 0; h < hunk_count; ++h) {
    if (repeat > 0) {
      codes[h] = static_cast<uint8_t>(last);
      --repeat;
      continue;
    }
    const int sym = huffman.Decode(in);
    if (sym < 0) return false;
    if (sym == kCodeRepeatShort) {
      const int n = huffman.Decode(in);
      if (n < 0) return false;
      // Gives 2 to 17 further hunks.
      repeat = 2 + static_cast<uint32_t>(n);
    } else if (sym == kCodeRepeatLong) {
      const int hi = huffman.Decode(in);
      const int lo = hi < 0 ? -1 : huffman.Decode(in);
      if (lo < 0) return false;
      // Continues where the short form stops: hi 1 and lo 2 give 2 + 16 + 16 + 2 = 36 further
      // hunks.
      repeat = 2 + 16 + (static_cast<uint32_t>(hi) << 4) + static_cast<uint32_t>(lo);
    } else {
      last = static_cast<uint32_t>(sym);
    }
    // A repeat code stands for this hunk and `repeat` more.
    codes[h] = static_cast<uint8_t>(last);
    if (in.overrun()) return false;
  }

  // Pass 2: each hunk's length, CRC and place.
  out->resize(hunk_count);
  uint64_t last_self = 0;
  uint16_t crc = 0xFFFF;
  for (uint32_t h = 0; h < hunk_count; ++h) {
    ChdMapEntry& e = (*out)[h];
    uint8_t type = 0;
    switch (codes[h]) {
      case 0: case 1: case 2: case kCodeCodec3:
        e.kind = static_cast<ChdHunkKind>(codes[h]);
        e.length = in.Read(length_bits);
        e.crc = static_cast<uint16_t>(in.Read(16));
        e.has_crc = true;
        e.offset = offset;
        // Hunk data lies back to back in hunk order, so this length also places the next one: 1000
        // plus 300 puts it at 1300.
        offset += e.length;
        type = codes[h];
        break;
      case kCodeStored:
        e.kind = ChdHunkKind::Stored;
        // The stream has no length field here, only the CRC.
        e.length = hunk_bytes;
        e.crc = static_cast<uint16_t>(in.Read(16));
        e.has_crc = true;
        e.offset = offset;
        offset += hunk_bytes;
        type = kCodeStored;
        break;
      case kCodeSelf:
        // A self-reference takes no file space, so `offset` stays put. Its length and CRC remain 0
        // and enter the map CRC that way.
        last_self = in.Read(self_bits);
        e.kind = ChdHunkKind::Self;
        e.offset = last_self;
        type = kCodeSelf;
        break;
      case kCodeSelfSame:
      case kCodeSelfNext:
        // After a reference to hunk 10, two of these codes in a row mean hunks 11 and 12.
        if (codes[h] == kCodeSelfNext) ++last_self;
        e.kind = ChdHunkKind::Self;
        e.offset = last_self;
        // The short forms are checksummed as plain self-references, with the resolved hunk number
        // as offset.
        type = kCodeSelf;
        break;
      default:  // parent references and unknown codes
        return false;
    }
    if (in.overrun()) return false;
    // References point strictly backwards, so following a chain of them must end. For the other
    // kinds `offset` is a file position and this test does not apply.
    if (e.kind == ChdHunkKind::Self && e.offset >= h) return false;
    // The checksummed record has 48 bits for an offset.
    if (offset >= (uint64_t{1} << 48)) return false;
    crc = crc_record(crc, type, e.length, e.offset, e.crc);
  }
  // `out` is already filled at this point, so its content counts only when the result is true.
  return crc == map_crc;
}

bool chd_decode_plain_map(const uint8_t* data, size_t size, uint32_t hunk_count,
                          uint32_t hunk_bytes, std::vector<ChdMapEntry>* out) {
  out->clear();
  // Dividing the size avoids the 32-bit wrap that multiplying the count could cause.
  if (size / 4 < hunk_count) return false;
  out->resize(hunk_count);
  for (uint32_t h = 0; h < hunk_count; ++h) {
    ChdMapEntry& e = (*out)[h];
    const uint64_t at = be(data + 4 * static_cast<size_t>(h), 4);
    // The fresh entry already has kind Zero and length 0.
    if (at == 0) continue;  // Zero
    e.kind = ChdHunkKind::Stored;
    // `at` is 64 bits wide, so the product cannot wrap: position 3 with 4,096-byte hunks is offset
    // 12,288.
    e.offset = at * hunk_bytes;
    e.length = hunk_bytes;
  }
  return true;
}

}  // namespace PS1
