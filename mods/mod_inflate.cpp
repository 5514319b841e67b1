#include "mods/mod_inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace PSXBrenmarkV4 {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit reader loads little-endian words");

constexpr uint16_t kLengthBase[32] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 10;
constexpr unsigned kMaxSymbols = 288 + 32;

// A canonical code with a lookup table over its first table_bits bits (the
// code's longest length, at most kFastBits, so small codes cost little to
// build). A table entry is symbol << 4 | length; 0 sends the decoder to the
// bit-by-bit rule, which also decides every code longer than the table.
struct Code {
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[kMaxSymbols];
  unsigned table_bits;
  uint16_t table[1u << kFastBits];
};

// Counts the code lengths and lists the used symbols by length, then value.
// False for a length over 15, an empty code or an over-subscribed one. Runs
// of eight unused symbols are skipped a word at a time: a dynamic header may
// declare hundreds of them per block.
bool canonical(const uint8_t* lengths, size_t n, uint16_t count[kMaxBits + 1], uint16_t* symbol,
               unsigned& longest) {
  uint8_t any = 0;
  for (size_t s = 0; s < n; ++s) any |= lengths[s];
  if (any > kMaxBits) return false;  // an OR of lengths up to 15 stays within 15
  if (any == 0) return false;  // an empty code

  const auto for_each_used = [&](auto&& visit) {
    size_t s = 0;
    for (; s + 8 <= n; s += 8) {
      uint64_t word;
      std::memcpy(&word, lengths + s, 8);
      if (word == 0) continue;
      for (size_t k = s; k < s + 8; ++k) {
        if (lengths[k]) visit(k);
      }
    }
    for (; s < n; ++s) {
      if (lengths[s]) visit(s);
    }
  };

  std::memset(count, 0, sizeof(uint16_t) * (kMaxBits + 1));
  size_t used = 0;
  for_each_used([&](size_t s) {
    ++count[lengths[s]];
    ++used;
  });
  count[0] = static_cast<uint16_t>(n - used);
  int64_t left = 1;
  longest = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return false;  // over-subscribed
    if (count[len]) longest = len;
  }
  size_t offset[kMaxBits + 2];
  offset[1] = 0;
  for (unsigned len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
  for_each_used([&](size_t s) { symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s); });
  return true;
}

bool build(const uint8_t* lengths, unsigned n, Code& c) {
  unsigned longest;
  if (!canonical(lengths, n, c.count, c.symbol, longest)) return false;
  c.table_bits = longest < kFastBits ? longest : kFastBits;
  std::memset(c.table, 0, sizeof(uint16_t) << c.table_bits);
  unsigned code = 0;
  unsigned index = 0;
  for (unsigned len = 1; len <= c.table_bits; ++len) {
    for (unsigned k = 0; k < c.count[len]; ++k, ++code, ++index) {
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(c.symbol[index] << 4 | len);
      for (unsigned i = reversed; i < (1u << c.table_bits); i += 1u << len) c.table[i] = entry;
    }
    code <<= 1;
  }
  return true;
}

const Code& fixed_literal_code() {
  static const Code code = [] {
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    Code c;
    build(lengths, 288, c);
    return c;
  }();
  return code;
}

const Code& fixed_distance_code() {
  static const Code code = [] {
    uint8_t lengths[32];
    std::memset(lengths, 5, 32);
    Code c;
    build(lengths, 32, c);
    return c;
  }();
  return code;
}

// Least significant bit first. The buffer holds exactly count valid bits
// (the rest are zero), and running out of input is a failure: missing bytes
// never read as zeros.
class BitReader {
 public:
  BitReader(const uint8_t* data, uint64_t size) : in_(data), size_(size) {}

  void refill() {
    if (size_ - pos_ >= 8) {
      uint64_t word;
      std::memcpy(&word, in_ + pos_, 8);
      const unsigned bytes = (63 - count_) >> 3;
      const unsigned total = count_ + 8 * bytes;
      buf_ |= (word << count_) & ((uint64_t{1} << total) - 1);
      pos_ += bytes;
      count_ = total;
    } else {
      while (count_ <= 56 && pos_ < size_) {
        buf_ |= uint64_t{in_[pos_++]} << count_;
        count_ += 8;
      }
    }
  }

  bool bits(unsigned n, unsigned& value) {
    if (count_ < n) {
      refill();
      if (count_ < n) return false;
    }
    value = static_cast<unsigned>(buf_ & ((uint64_t{1} << n) - 1));
    buf_ >>= n;
    count_ -= n;
    return true;
  }

  // The bit-by-bit rule: the canonical code is read one bit at a time.
  bool decode_slow(const Code& c, unsigned& symbol) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      unsigned bit;
      if (!bits(1, bit)) return false;
      code |= static_cast<int>(bit);
      const int count = c.count[len];
      if (code - first < count) {
        symbol = c.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

  bool decode(const Code& c, unsigned& symbol) {
    if (count_ < kMaxBits) refill();
    const unsigned entry = c.table[buf_ & ((1u << c.table_bits) - 1)];
    if (entry != 0 && (entry & 15) <= count_) {
      buf_ >>= entry & 15;
      count_ -= entry & 15;
      symbol = entry >> 4;
      return true;
    }
    return decode_slow(c, symbol);
  }

  // Stored blocks: drops the bits up to the byte boundary and hands the
  // bytes still buffered back to the input.
  void align() {
    count_ -= count_ & 7;
    pos_ -= count_ / 8;
    buf_ = 0;
    count_ = 0;
  }
  uint64_t remaining() const { return size_ - pos_; }
  const uint8_t* take(uint64_t n) {
    const uint8_t* p = in_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  const uint8_t* in_;
  uint64_t size_;
  uint64_t pos_ = 0;
  uint64_t buf_ = 0;
  unsigned count_ = 0;
};

// Writes into out, which has room reserved for the declared size. The part
// of it in use grows as bytes are decoded, a step at a time, so a size an
// archive claims but whose stream never delivers is never paged in.
class Inflater {
 public:
  Inflater(const uint8_t* data, uint64_t size, std::vector<uint8_t>& out, uint64_t expected)
      : br_(data, size), out_(out), start_(out.data()), op_(start_), ready_(start_), end_(start_ + expected) {}

  uint64_t written() const { return static_cast<uint64_t>(op_ - start_); }

  bool run() {
    unsigned final_block = 0;
    do {
      unsigned type;
      if (!br_.bits(1, final_block) || !br_.bits(2, type)) return false;
      bool ok = false;
      if (type == 0) {
        ok = stored();
      } else if (type == 1) {
        ok = codes(fixed_literal_code(), &fixed_distance_code());
      } else if (type == 2) {
        ok = dynamic();
      }
      if (!ok) return false;
    } while (!final_block);
    return op_ == end_;
  }

 private:
  static constexpr uint64_t kGrowStep = uint64_t{1} << 20;

  // Room for n more bytes at op_, within the declared size. Resizing stays
  // within the reserved capacity: the buffer never moves.
  bool grow(uint64_t n) {
    const uint64_t need = written() + n;
    const uint64_t limit = static_cast<uint64_t>(end_ - start_);
    if (need > limit) return false;
    const uint64_t step = out_.size() + kGrowStep;
    out_.resize(std::min(limit, std::max(need, step)));
    ready_ = start_ + out_.size();
    return true;
  }

  bool stored() {
    br_.align();
    if (br_.remaining() < 4) return false;
    const uint8_t* h = br_.take(4);
    const unsigned len = h[0] | h[1] << 8;
    const unsigned nlen = h[2] | h[3] << 8;
    if ((len ^ 0xFFFFu) != nlen) return false;
    if (len > br_.remaining()) return false;
    if (len > static_cast<uint64_t>(ready_ - op_) && !grow(len)) return false;
    const uint8_t* from = br_.take(len);
    if (len) std::memcpy(op_, from, len);  // an empty output has no buffer
    op_ += len;
    return true;
  }

  bool dynamic() {
    unsigned hlit, hdist, hclen;
    if (!br_.bits(5, hlit) || !br_.bits(5, hdist) || !br_.bits(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t lengths[kMaxSymbols] = {};
    for (unsigned i = 0; i < hclen; ++i) {
      unsigned len;
      if (!br_.bits(3, len)) return false;
      lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(len);
    }
    if (!build(lengths, 19, lengths_code_)) return false;

    const unsigned total = hlit + hdist;
    unsigned n = 0;
    int previous = -1;  // the last length written; none at the start
    while (n < total) {
      unsigned symbol;
      if (!br_.decode(lengths_code_, symbol)) return false;
      if (symbol < 16) {
        lengths[n++] = static_cast<uint8_t>(symbol);
        previous = static_cast<int>(symbol);
        continue;
      }
      unsigned repeat;
      int value = 0;
      if (symbol == 16) {
        if (previous < 0 || !br_.bits(2, repeat)) return false;
        repeat += 3;
        value = previous;
      } else if (symbol == 17) {
        if (!br_.bits(3, repeat)) return false;
        repeat += 3;
      } else {
        if (!br_.bits(7, repeat)) return false;
        repeat += 11;
      }
      if (repeat > total - n) return false;
      std::memset(lengths + n, value, repeat);
      n += repeat;
      previous = value;
    }
    if (!build(lengths, hlit, literal_code_)) return false;
    // Distance lengths all zero: a block of literals only (RFC 1951 3.2.7).
    bool any_distance = false;
    for (unsigned i = hlit; i < total; ++i) any_distance |= lengths[i] != 0;
    if (!any_distance) return codes(literal_code_, nullptr);
    if (!build(lengths + hlit, hdist, distance_code_)) return false;
    return codes(literal_code_, &distance_code_);
  }

  bool codes(const Code& literals, const Code* distances) {
    for (;;) {
      unsigned symbol;
      if (!br_.decode(literals, symbol)) return false;
      if (symbol < 256) {
        if (op_ == ready_ && !grow(1)) return false;
        *op_++ = static_cast<uint8_t>(symbol);
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      if (symbol >= 29 || !distances) return false;
      unsigned extra;
      if (!br_.bits(kLengthExtra[symbol], extra)) return false;
      const unsigned length = kLengthBase[symbol] + extra;
      if (!br_.decode(*distances, symbol) || symbol >= 30) return false;
      if (!br_.bits(kDistanceExtra[symbol], extra)) return false;
      const unsigned distance = kDistanceBase[symbol] + extra;
      if (distance > written()) return false;
      if (length > static_cast<uint64_t>(ready_ - op_) && !grow(length)) return false;
      copy_match(distance, length);
    }
  }

  // Byte by byte in effect: an overlapping match repeats what it has just
  // written.
  void copy_match(unsigned distance, unsigned length) {
    const uint8_t* src = op_ - distance;
    if (distance >= length) {
      std::memcpy(op_, src, length);
    } else if (distance == 1) {
      std::memset(op_, *src, length);
    } else {
      for (unsigned i = 0; i < length; ++i) op_[i] = src[i];
    }
    op_ += length;
  }

  BitReader br_;
  std::vector<uint8_t>& out_;
  uint8_t* const start_;
  uint8_t* op_;
  uint8_t* ready_;  // end of the part of out_ in use
  uint8_t* const end_;
  Code lengths_code_;
  Code literal_code_;
  Code distance_code_;
};

}  // namespace

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
  code.count.fill(0);
  code.symbol.assign(lengths.size(), 0);
  unsigned longest;
  const bool ok = lengths.size() <= UINT16_MAX &&
                  canonical(lengths.data(), lengths.size(), code.count.data(), code.symbol.data(), longest);
  code.symbol.resize(ok ? lengths.size() - code.count[0] : 0);
  if (!ok) code.count.fill(0);
  return ok;
}

bool inflate_deflate(const uint8_t* data, uint64_t size, uint64_t expected, std::vector<uint8_t>& out) {
  std::vector<uint8_t>().swap(out);
  try {
    out.reserve(expected);
    auto inflater = std::make_unique<Inflater>(data, size, out, expected);
    if (inflater->run()) {
      out.resize(inflater->written());
      return true;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::vector<uint8_t>().swap(out);
  return false;
}

}  // namespace PSXBrenmarkV4
