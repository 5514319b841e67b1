// DEFLATE decoding: zlib's raw streams at every level and strategy, and
// hand-assembled streams for each rule of the format and each refusal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_inflate.h"

namespace {

using PSXBrenmarkV4::build_huffman;
using PSXBrenmarkV4::DeflateHuffman;
using PSXBrenmarkV4::inflate_deflate;
using Bytes = std::vector<uint8_t>;

// Checks the DEFLATE decoder in three ways: on streams zlib makes, on damaged streams that zlib
// still decodes, and on streams put together bit by bit. The streams pass through the local
// inflate() wrapper, which also checks the size of the output on success and failure. BitWriter
// lays down the bits, canonical_codes supplies the Huffman codes, and Dynamic writes the header of
// a dynamic block, which must come before any data coded with it. Malformed streams come from the
// same helpers, given lengths or symbols the format does not allow.
Bytes zlib_deflate(const Bytes& in, int level, int strategy) {
  z_stream z{};
  // Negative window bits ask zlib for a bare DEFLATE stream, without the zlib header and checksum,
  // which is the form the decoder takes.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // deflateBound gives room for the worst case, so a single call with Z_FINISH completes the
  // stream.
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytes::value_type*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Hides zlib's global function of the same name inside this namespace, so zlib's own has to be
// called as ::inflate.
bool inflate(const Bytes& stream, uint64_t expected, Bytes* out = nullptr) {
  // Starts with three bytes so that a decoder that appends, or leaves old contents after a
  // failure, is caught by the size check below.
  Bytes result{1, 2, 3};
  const bool ok = inflate_deflate(stream.data(), stream.size(), expected, result);
  EXPECT_EQ(result.size(), ok ? expected : 0u);
  if (out) *out = std::move(result);
  return ok;
}

std::vector<std::pair<std::string, Bytes>> sample_inputs() {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(35);
  Bytes text;
  const char* words[] = {"the ", "mod ", "package ", "feature ", "option ", "version ", "disc ", "sector ",
                         "patch\n", "overlay ", "a ", "of ", "is ", "and "};
  // 70000 bytes are more than the 32768-byte window and more than the 65535 bytes a stored block
  // can hold, so level 0 needs several blocks and matches cannot reach back to the start.
  while (text.size() < 70000) {
    for (const char* c = words[rng() % 14]; *c; ++c) text.push_back(static_cast<uint8_t>(*c));
  }
  Bytes runs;
  while (runs.size() < 70000) runs.insert(runs.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
  // Random bytes hardly compress, which leads zlib to stored blocks even at higher levels.
  Bytes random(70000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  // The empty input stays last: the damage test picks only from the first three and cuts at least
  // 200 bytes from each.
  return {{"text", text}, {"runs", runs}, {"random", random}, {"empty", {}}};
}

TEST(Inflate, DecodesZlibStreamsAtEveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const auto& [name, input] : sample_inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (const int strategy : strategies) {
        SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " + std::to_string(strategy));
        const Bytes stream = zlib_deflate(input, level, strategy);
        Bytes out;
        ASSERT_TRUE(inflate(stream, input.size(), &out));
        EXPECT_TRUE(out == input);
        EXPECT_FALSE(inflate(stream, input.size() + 1));  // short of the declared size
        // For an empty input the subtraction would wrap to a huge size.
        if (!input.empty()) {
          EXPECT_FALSE(inflate(stream, input.size() - 1));
        }
        // A DEFLATE stream is padded by at most seven bits, so its last byte holds at least one
        // needed bit.
        EXPECT_FALSE(inflate(Bytes(stream.begin(), stream.end() - 1), input.size()));  // one byte short
        Bytes padded = stream;
        padded.insert(padded.end(), {0xFF, 0x00, 0x13});  // trailing input is ignored
        EXPECT_TRUE(inflate(padded, input.size()));
      }
    }
  }
}

// zlib's own decoder as the oracle: whatever it decodes from a damaged
// stream, ours decodes to the same bytes. (Ours accepts a little more: the
// counts HLIT 287-288 and HDIST 31-32 and incomplete codes, which zlib
// refuses.)
TEST(Inflate, AgreesWithZlibOnDamagedStreams) {
  std::mt19937 rng(1951);
  const auto inputs = sample_inputs();
  int agreed = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes& input = inputs[round % 3].second;
    // At most 200 + 499 = 699 bytes, so even badly damaged streams are decoded quickly.
    const Bytes sample(input.begin(), input.begin() + 200 + round % 500);
    Bytes stream = zlib_deflate(sample, 1 + round % 9, round % 2 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    // One to three flips, which may fall on the same bit and cancel out.
    for (int flips = 1 + rng() % 3; flips > 0; --flips) stream[rng() % stream.size()] ^= 1u << (rng() % 8);

    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // Room for more than the sample, since damage can lengthen the output. A stream that needs
    // still more does not reach Z_STREAM_END and is skipped.
    Bytes expected(4096);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = expected.data();
    z.avail_out = static_cast<uInt>(expected.size());
    const int rc = ::inflate(&z, Z_FINISH);
    expected.resize(z.total_out);
    inflateEnd(&z);
    // Streams zlib refuses or cannot finish say nothing here, because this decoder may accept some
    // of them.
    if (rc != Z_STREAM_END) continue;
    Bytes out;
    // The declared size is what zlib produced, not the size of the sample, which the damage may
    // have changed.
    ASSERT_TRUE(inflate(stream, expected.size(), &out)) << "round " << round;
    ASSERT_TRUE(out == expected) << "round " << round;
    ++agreed;
  }
  // Guards against a loop that skips nearly every round and so passes without testing anything.
  EXPECT_GT(agreed, 100);
}

TEST(Inflate, StopsAtTheDeclaredSizeOfAHugeStream) {
  // 64 MiB of zeros shrink to a small stream. With 1000 bytes declared, the decoder has to fail
  // rather than produce the rest.
  const Bytes zeros(64 << 20, 0);
  const Bytes stream = zlib_deflate(zeros, 9, Z_DEFAULT_STRATEGY);
  EXPECT_FALSE(inflate(stream, 1000));
  EXPECT_TRUE(inflate(stream, zeros.size()));
}

// Bits least significant first; Huffman codes most significant bit first.
class BitWriter {
 public:
  // bits(6, 3) writes 0, 1, 1, the lowest bit first.
  BitWriter& bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1);
    return *this;
  }
  // code(6, 3) writes 1, 1, 0, the highest bit first. Mixing up the two functions gives a
  // valid-looking stream with other codes in it.
  BitWriter& code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) bit((code >> i) & 1);
    return *this;
  }
  BitWriter& align() {
    while (used_ % 8) bit(0);
    return *this;
  }
  // Aligns first because the length fields of a stored block start on a byte boundary.
  BitWriter& bytes(const Bytes& b) {
    align();
    for (const uint8_t x : b) bits(x, 8);
    return *this;
  }
  // Fixed codes.
  BitWriter& fixed_literal(unsigned symbol) {
    // The format's four fixed ranges: 'x' is 0x30 + 120 = 0xA8 in 8 bits, 200 is 0x190 + 56 =
    // 0x1C8 in 9 bits, and 256 is seven zero bits. Symbols 286 and 287 can be written too, though
    // they stand for no length; tests use them to provoke a refusal.
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    return code(0xC0 + symbol - 280, 8);
  }
  // Fixed distance codes are the symbol itself in five bits, so the invalid 30 and 31 can be
  // written as well.
  BitWriter& fixed_distance(unsigned symbol) { return code(symbol, 5); }
  const Bytes& data() const { return out_; }

 private:
  void bit(uint32_t b) {
    // A new byte is added only when a bit needs it, so data() never ends in an unused byte.
    if (used_ % 8 == 0) out_.push_back(0);
    out_.back() |= static_cast<uint8_t>(b << (used_ % 8));
    ++used_;
  }
  Bytes out_;
  size_t used_ = 0;
};

Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Canonical codes of a list of lengths, as RFC 1951 3.2.2 assigns them.
std::vector<uint32_t> canonical_codes(const Bytes& lengths) {
  unsigned count[16] = {};
  for (const uint8_t l : lengths) ++count[l];
  // Symbols of length 0 have no code and must not take up code space.
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    // For lengths 1, 2, 2 the first code of length 2 is (0 + 1) << 1 = 2, which gives the codes 0,
    // 10 and 11. Lengths above 15 would run past the arrays.
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// A dynamic block header whose code-length code gives each of the 19
// symbols 5 bits; the lengths are written with the given symbols and extras.
struct Dynamic {
  // The real counts, not the header fields: write() subtracts 257 and 1, so 288 and 32 both become
  // 31, the largest value of five bits.
  unsigned hlit;
  unsigned hdist;
  std::vector<std::pair<unsigned, unsigned>> length_symbols;  // symbol, extra bits value

  void write(BitWriter& w, bool final_block = true) const {
    w.bits(final_block, 1).bits(2, 2).bits(hlit - 257, 5).bits(hdist - 1, 5).bits(19 - 4, 4);
    // With all 19 lengths equal, the order in which the format sends them does not matter and each
    // symbol's code is its own number. Only 19 of 32 codes are used, so the decoder also has to
    // accept an incomplete code here.
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    const std::vector<uint32_t> codes = canonical_codes(Bytes(19, 5));
    for (const auto& [symbol, extra] : length_symbols) {
      w.code(codes[symbol], 5);
      // 16 repeats the previous length 3 + extra times, 17 writes 3 + extra zeros and 18 writes 11
      // + extra zeros.
      if (symbol == 16) w.bits(extra, 2);
      if (symbol == 17) w.bits(extra, 3);
      if (symbol == 18) w.bits(extra, 7);
    }
  }

  // Every length written as itself.
  static Dynamic literal(const Bytes& lit, const Bytes& dist) {
    // Lengths must be at most 15, because 16 to 18 are the repeat symbols.
    Dynamic d{static_cast<unsigned>(lit.size()), static_cast<unsigned>(dist.size()), {}};
    for (const uint8_t l : lit) d.length_symbols.push_back({l, 0});
    for (const uint8_t l : dist) d.length_symbols.push_back({l, 0});
    return d;
  }
};

TEST(Inflate, StoredBlocks) {
  // After the final bit and block type 0 come the length and its complement, low byte first; for
  // three bytes these are 3, 0, 0xFC, 0xFF.
  const Bytes empty_block = BitWriter().bits(1, 1).bits(0, 2).bytes({0, 0, 0xFF, 0xFF}).data();
  EXPECT_TRUE(inflate(empty_block, 0));  // into an output without a buffer
  EXPECT_FALSE(inflate(empty_block, 1));
  EXPECT_FALSE(inflate(BitWriter().bits(1, 1).bits(0, 2).bytes({0, 0, 0xFF, 0xFE}).data(), 0));  // NLEN
  // Three bytes are announced but two follow; then all three follow but the caller expects two;
  // then the length fields themselves are cut short.
  EXPECT_FALSE(inflate(BitWriter().bits(1, 1).bits(0, 2).bytes({3, 0, 0xFC, 0xFF, 'a', 'b'}).data(), 3));
  EXPECT_FALSE(inflate(BitWriter().bits(1, 1).bits(0, 2).bytes({3, 0, 0xFC, 0xFF, 'a', 'b', 'c'}).data(), 2));
  EXPECT_FALSE(inflate(BitWriter().bits(1, 1).bits(0, 2).bytes({0, 0, 0xFF}).data(), 0));

  // A fixed block ending mid-byte, then a stored block from the next boundary.
  BitWriter w;
  // This block takes 1 + 2 + 8 + 7 = 18 bits and the next header 3 more, so three bits of padding
  // are skipped before the stored length at bit 24.
  w.bits(0, 1).bits(1, 2).fixed_literal('x').fixed_literal(256);
  w.bits(1, 1).bits(0, 2).bytes({2, 0, 0xFD, 0xFF, 'y', 'z'});
  Bytes out;
  ASSERT_TRUE(inflate(w.data(), 3, &out));
  EXPECT_EQ(out, text("xyz"));
}

TEST(Inflate, FixedBlockMatches) {
  struct Case {
    const char* name;
    std::vector<unsigned> literals;
    unsigned length_symbol;  // 0: none
    unsigned length_extra_bits, length_extra;
    unsigned distance_symbol;
    const char* expected;  // null: fails
  };
  // Symbol 260 means length 6 and distance symbol 2 means distance 3, so "abc" grows to nine
  // bytes. Length 4 at distance 1 copies bytes the same match has just written, so copying must go
  // byte by byte. Distance 2 after one literal would read before the start of the output.
  const Case cases[] = {
      {"abc then length 6 distance 3", {'a', 'b', 'c'}, 260, 0, 0, 2, "abcabcabc"},
      {"distance 1 after one literal", {'a'}, 258, 0, 0, 0, "aaaaa"},
      {"distance 2 after one literal", {'a'}, 258, 0, 0, 1, nullptr},
      {"length symbol 286", {'a'}, 286, 0, 0, 0, nullptr},
      {"length symbol 287", {'a'}, 287, 0, 0, 0, nullptr},
      {"distance symbol 30", {'a'}, 257, 0, 0, 30, nullptr},
      {"distance symbol 31", {'a'}, 257, 0, 0, 31, nullptr},
      {"length 258", {'q'}, 285, 0, 0, 0, nullptr},  // 259 bytes against 9 expected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    for (const unsigned l : c.literals) w.fixed_literal(l);
    // The format's order: length code, its extra bits, then the distance code.
    w.fixed_literal(c.length_symbol).bits(c.length_extra, c.length_extra_bits).fixed_distance(c.distance_symbol);
    w.fixed_literal(256);
    Bytes out;
    const uint64_t size = c.expected ? std::char_traits<char>::length(c.expected) : 9;
    EXPECT_EQ(inflate(w.data(), size, &out), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(out, text(c.expected));
    }
  }
}

TEST(Inflate, OutputMustMatchTheDeclaredSize) {
  BitWriter w;
  // 3 + 8 + 8 + 7 = 26 bits fill four bytes, so dropping the last byte below cuts off the
  // end-of-block code.
  w.bits(1, 1).bits(1, 2).fixed_literal('h').fixed_literal('i').fixed_literal(256);
  EXPECT_TRUE(inflate(w.data(), 2));
  EXPECT_FALSE(inflate(w.data(), 1));  // more bytes than expected
  EXPECT_FALSE(inflate(w.data(), 3));  // fewer
  EXPECT_FALSE(inflate(Bytes(w.data().begin(), w.data().end() - 1), 2));
  EXPECT_FALSE(inflate(BitWriter().bits(1, 1).bits(3, 2).bits(0, 16).data(), 0));  // block type 3
  EXPECT_FALSE(inflate({}, 0));
  // No final block: the input runs out.
  EXPECT_FALSE(inflate(BitWriter().bits(0, 1).bits(1, 2).fixed_literal(256).data(), 0));
}

// 'a' length 1, end of block length 2, length symbol 257 length 2.
Bytes small_literal_lengths(unsigned hlit = 258) {
  // A complete code, 1/2 + 1/4 + 1/4 = 1, with 'a' as 0, end of block as 10 and symbol 257 as 11.
  // The count must be at least 258, or the last assignment is out of range.
  Bytes lit(hlit, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  return lit;
}

TEST(Inflate, DynamicBlocks) {
  const Bytes lit = small_literal_lengths();
  const std::vector<uint32_t> lc = canonical_codes(lit);
  struct Case {
    const char* name;
    Dynamic header;
    const char* expected;  // null: fails
  };
  // The first header gives 86 + 11 = 97 zeros, length 1 for 'a', 138 + 20 = 158 zeros up to symbol
  // 255 and two lengths of 2, 258 in all; the 16 then gives three distances a length of 2. With
  // room for only two distances the same repeat runs past the end, as does a 17 with room for one.
  // A 16 at the start has no previous length to repeat.
  const Case cases[] = {
      // 257 literal lengths, 3 distance lengths written by one 16: the last
      // literal length carried into the distance part.
      {"repeat carried into the distances",
       {258, 3, {{18, 'a' - 11}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {16, 0}}},
       "aaaa"},
      {"16 after a 17 repeats a zero",
       {258, 3, {{18, 'a' - 11}, {1, 0}, {17, 0}, {16, 0}, {18, 127}, {18, 3}, {2, 0}, {2, 0}, {16, 0}}},
       "aaaa"},
      {"16 at the start", {258, 3, {{16, 0}}}, nullptr},
      {"repeat past the lengths",
       {258, 2, {{18, 'a' - 11}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {16, 0}}},
       nullptr},
      {"zero repeat past the lengths",
       {258, 1, {{18, 'a' - 11}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}, {17, 0}}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.header.write(w);
    // 'a', then length 3 at distance 1 (distance code 0 has 2 bits: 00).
    w.code(lc['a'], 1).code(lc[257], 2).code(0, 2).code(lc[256], 2);
    Bytes out;
    EXPECT_EQ(inflate(w.data(), 4, &out), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(out, text(c.expected));
    }
  }
}

TEST(Inflate, DynamicCodes) {
  struct Case {
    const char* name;
    Bytes lit;
    Bytes dist;
    std::vector<std::pair<unsigned, unsigned>> data;  // symbols: < 512 literal/length, 512 + n distance n
    const char* expected;  // null: fails
  };
  // 1/2 + 1/2 + 1/4 + 1/4 is more than 1, so no set of prefix codes has these lengths.
  Bytes over = small_literal_lengths();
  over['b'] = 1;  // three codes of 1 or 2 bits: over-subscribed
  Bytes incomplete(257, 0);
  incomplete['a'] = 1;
  incomplete[256] = 2;  // "11" is never assigned
  // 288 codes of 9 bits use 288 of 512, so this code is incomplete, yet every symbol in it can be
  // written, including 286 and 287.
  Bytes wide(288, 9);   // HLIT 288: every literal/length symbol 9 bits
  Bytes long_code = small_literal_lengths();
  // 15 bits is the longest length the format allows. The three 2-bit codes take 00, 01 and 10, so
  // 'z' becomes 11 followed by thirteen zeros.
  long_code['z'] = 15;
  long_code['a'] = 2;  // a, 256, 257 of 2 bits, z of 15
  const Case cases[] = {
      {"incomplete code, assigned codes only", incomplete, {0}, {{'a', 0}, {'a', 0}, {256, 0}}, "aa"},
      {"over-subscribed literal code", over, {1}, {{'a', 0}, {256, 0}}, nullptr},
      {"all-zero distances, literals only", small_literal_lengths(), {0, 0}, {{'a', 0}, {256, 0}}, "a"},
      {"all-zero distances with a match", small_literal_lengths(), {0}, {{'a', 0}, {257, 0}, {512, 0}, {256, 0}},
       nullptr},
      {"HLIT 288 and HDIST 32", wide, Bytes(32, 5), {{'a', 0}, {257, 0}, {512, 0}, {256, 0}}, "aaaa"},
      {"symbol 286 of a 288-symbol code", wide, Bytes(32, 5), {{'a', 0}, {286, 0}, {512, 0}, {256, 0}}, nullptr},
      {"symbol 287", wide, Bytes(32, 5), {{'a', 0}, {287, 0}, {512, 0}, {256, 0}}, nullptr},
      {"distance symbol 30 of 32", wide, Bytes(32, 5), {{'a', 0}, {257, 0}, {512 + 30, 0}, {256, 0}}, nullptr},
      {"distance symbol 31 of 32", wide, Bytes(32, 5), {{'a', 0}, {257, 0}, {512 + 31, 0}, {256, 0}}, nullptr},
      {"a 15-bit code", long_code, {1}, {{'z', 0}, {'a', 0}, {256, 0}}, "za"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    Dynamic::literal(c.lit, c.dist).write(w);
    const std::vector<uint32_t> lc = canonical_codes(c.lit);
    const std::vector<uint32_t> dc = canonical_codes(c.dist);
    for (const auto& [symbol, extra] : c.data) {
      if (symbol >= 512) {
        // A distance without a code still gets one bit written, so the decoder meets a distance
        // where none can be decoded.
        w.code(dc[symbol - 512], c.dist[symbol - 512] ? c.dist[symbol - 512] : 1);
      } else {
        w.code(lc[symbol], c.lit[symbol] ? c.lit[symbol] : 2);
      }
    }
    // 'a' plus a match of length 3 makes 4 bytes, so in the failing cases that use symbol 257 the
    // declared size is not what causes the refusal.
    const uint64_t size = c.expected ? std::char_traits<char>::length(c.expected) : 4;
    Bytes out;
    EXPECT_EQ(inflate(w.data(), size, &out), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(out, text(c.expected));
    }
  }
}

TEST(Inflate, UnassignedCodeOfAnIncompleteCodeFails) {
  Bytes incomplete(257, 0);
  incomplete['a'] = 1;
  incomplete[256] = 2;
  BitWriter w;
  Dynamic::literal(incomplete, {0}).write(w);
  // The zero bits at the end keep the input from running out, so the failure has to come from the
  // unassigned code.
  w.code(0, 1).code(3, 2).bits(0, 16);  // 'a', then the unassigned "11"
  EXPECT_FALSE(inflate(w.data(), 1));
}

TEST(Inflate, CodeLengthCodeMustNotBeEmpty) {
  BitWriter w;
  // The smallest header: 257 literal lengths, one distance length and four code-length lengths.
  // All four are zero, so there is no code to read the other lengths with, and the 32 bits after
  // them rule out a failure for lack of input.
  w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
  for (int i = 0; i < 4; ++i) w.bits(0, 3);
  w.bits(0, 32);
  EXPECT_FALSE(inflate(w.data(), 0));
}

TEST(Inflate, BuildHuffman) {
  DeflateHuffman h;
  ASSERT_TRUE(build_huffman({3, 3, 3, 3, 3, 2, 4, 4}, h));  // RFC 1951's example
  EXPECT_EQ(h.count[2], 1);
  EXPECT_EQ(h.count[3], 5);
  EXPECT_EQ(h.count[4], 2);
  // Symbols are sorted by code length, then by value: 5 has the only 2-bit code and comes first,
  // then the five 3-bit symbols, then 6 and 7.
  EXPECT_EQ(h.symbol, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
  EXPECT_TRUE(build_huffman({0, 1, 0}, h));  // incomplete
  // Unused symbols are counted here but left out of the symbol list. The same object is used
  // again, so each call has to replace the earlier table.
  EXPECT_EQ(h.count[0], 2);
  EXPECT_EQ(h.symbol, (std::vector<uint16_t>{1}));
  EXPECT_FALSE(build_huffman({0, 0, 0}, h));     // empty
  EXPECT_FALSE(build_huffman({1, 1, 1}, h));     // over-subscribed
  EXPECT_FALSE(build_huffman({16, 1}, h));       // too long
  EXPECT_FALSE(build_huffman({}, h));
}

}  // namespace
