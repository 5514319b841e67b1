/*
 * Drives the complete MDEC device through its two registers and its DMA calls, and checks status
 * bits, tables, decoded bytes and activity timing. Tests load tables with set_quant() and
 * set_scale(), issue a decode through send(), and collect the bytes with drain(). The device
 * refuses input while output is pending, so a test must drain one decode before it sends the next
 * command. Decoded pixels are compared with the independent reference model, while internal tables
 * are read at fixed offsets in a snapshot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mdec_reference.h"
#include "mdec_test_util.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/mdec.h"

namespace {

// Each address has two roles: kData takes commands and parameters and returns output, while
// kStatus returns status and takes control bits.
constexpr uint32_t kData = 0x1F801820, kStatus = 0x1F801824;

uint32_t status() { return mdec_read(kStatus); }

// Half-words packed into words (low half first), padded with 0xFE00.
std::vector<uint32_t> words_of(const std::vector<uint16_t>& hw) {
  // Rounds up so that an odd half-word gets its own word. The vector starts zeroed, which the OR
  // below needs.
  std::vector<uint32_t> w((hw.size() + 1) / 2);
  for (size_t i = 0; i < hw.size(); ++i) w[i / 2] |= static_cast<uint32_t>(hw[i]) << (16 * (i & 1));
  if (hw.size() & 1) w.back() |= 0xFE00u << 16;
  return w;
}

// The device must accept the command and its parameters in one go, so this fails if earlier output
// is still pending. The assertion leaves only this helper, and the calling test carries on.
void send(uint32_t command, const std::vector<uint32_t>& params) {
  std::vector<uint32_t> all{command};
  all.insert(all.end(), params.begin(), params.end());
  ASSERT_EQ(mdec_dma_write_words(all.data(), static_cast<uint32_t>(all.size())), all.size());
}

// Bit 0 of the command asks for both tables: 64 luma bytes in words 0 to 15, then 64 chroma bytes
// in words 16 to 31.
void set_quant(const uint8_t* luma, const uint8_t* chroma) {
  std::vector<uint32_t> p(32);
  std::memcpy(p.data(), luma, 64);
  std::memcpy(p.data() + 16, chroma, 64);
  send(0x40000001, p);
}

// `params` must hold at least 64 entries, because 128 bytes are copied. On a little-endian host
// the first of each pair lands in the low half of the word.
void set_scale(const std::vector<uint16_t>& params) {
  std::vector<uint32_t> p(32);
  std::memcpy(p.data(), params.data(), 128);
  send(0x60000000, p);
}

// A random stream of blocks with about `ac` codes each.
std::vector<uint16_t> random_stream(std::mt19937& rng, int blocks, int ac) {
  std::vector<uint16_t> hw;
  for (int b = 0; b < blocks; ++b) {
    // The scale is 1 to 20, so a DC code can never equal 0xFE00 and be skipped as padding.
    hw.push_back(static_cast<uint16_t>((1 + rng() % 20) << 10 | (rng() & 0x3FF)));
    int k = 0;
    for (int i = 0; i < ac; ++i) {
      const int run = static_cast<int>(rng() % 4);
      // Stops before the scan position passes 63, where the decoder would end the block by itself
      // and take the following marker as padding of the next one.
      if (k + run + 1 > 63) break;
      k += run + 1;
      // Values run from -32 to 31. The unsigned subtraction wraps, but the mask keeps the correct
      // ten bits.
      hw.push_back(static_cast<uint16_t>(run << 10 | (((rng() % 64) - 32) & 0x3FF)));
    }
    hw.push_back(0xFE00);
  }
  return hw;
}

// The device and the cycle counter are global, so both are reset before each test.
struct Mdec : ::testing::Test {
  void SetUp() override {
    psx_cycles_reset_for_boot();
    mdec_init();
  }
};

TEST_F(Mdec, StatusAfterInit) {
  // The low 16 bits hold the missing words minus one, so an idle device reads 0xFFFF. Bit 31 means
  // that no output is waiting.
  EXPECT_EQ(status(), 0x80000000u | 3u << 25 | 4u << 16 | 0xFFFFu);
  EXPECT_EQ(mdec_dma_write_ready(), 1);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  EXPECT_EQ(mdec_recently_active(1000), 0) << "no colour decode yet";
  EXPECT_EQ(mdec_color_age_cycles(), -1);
}

TEST_F(Mdec, CommandsReportMissingWords) {
  mdec_write(kData, 0x60000000);  // scale table: 32 words
  uint32_t st = status();
  EXPECT_EQ(st & 0xFFFF, 31u);
  EXPECT_NE(st & 1u << 29, 0u);
  EXPECT_EQ(st & 1u << 30, 0u) << "still accepting";
  for (int i = 0; i < 31; ++i) mdec_write(kData, 0);
  // Zero here still means one missing word; only the next write completes the command.
  EXPECT_EQ(status() & 0xFFFF, 0u);
  mdec_write(kData, 0);
  st = status();
  EXPECT_EQ(st & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(st & 1u << 29, 0u);

  mdec_write(kData, 0x40000001);  // luma and chroma: 32 words
  EXPECT_EQ(status() & 0xFFFF, 31u);
  mdec_write(kData, 0x00000000);
  mdec_write(kData, 0x40000000);  // still a parameter, not a command
  EXPECT_EQ(status() & 0xFFFF, 29u);
}

TEST_F(Mdec, IdleCommands) {
  // A decode of zero words finishes at once, and the other commands take no parameters even when
  // their low bits are set, as in 0xE0001234.
  for (uint32_t cmd : {0x20000000u, 0x00000000u, 0x80000000u, 0xE0001234u}) {
    mdec_write(kData, cmd);
    const uint32_t st = status();
    EXPECT_EQ(st & 1u << 29, 0u) << std::hex << cmd;
    EXPECT_EQ(st & 0xFFFF, 0xFFFFu) << std::hex << cmd;
  }
  mdec_write(kData, 0x3E000000);  // depth, signed and bit-15 fields show
  const uint32_t st = status();
  EXPECT_EQ(st >> 23 & 0xF, 0xFu);
}

TEST_F(Mdec, QuantTablesWithAndWithoutChroma) {
  uint8_t luma[64], chroma[64];
  for (int i = 0; i < 64; ++i) {
    luma[i] = static_cast<uint8_t>(i + 1);
    chroma[i] = static_cast<uint8_t>(200 - i);
  }
  set_quant(luma, chroma);
  std::vector<uint8_t> snap(mdec_snapshot_bytes());
  mdec_snapshot_write(snap.data());
  // The snapshot keeps luma at byte 68, chroma at 132 and the scale table from 196 on.
  EXPECT_EQ(std::memcmp(snap.data() + 68, luma, 64), 0);
  EXPECT_EQ(std::memcmp(snap.data() + 132, chroma, 64), 0);

  std::vector<uint32_t> p(16);
  std::memcpy(p.data(), chroma, 64);
  send(0x40000000, p);  // 16 words, luma only: chroma becomes a copy
  mdec_snapshot_write(snap.data());
  EXPECT_EQ(std::memcmp(snap.data() + 68, chroma, 64), 0);
  EXPECT_EQ(std::memcmp(snap.data() + 132, chroma, 64), 0);
}

TEST_F(Mdec, ScaleTableIsShiftedAndTransposed) {
  std::vector<uint16_t> params(64);
  // After the shift by 3 entry k becomes k - 32, so each value tells which parameter it came from.
  // Entry 5 is replaced by 0x8000 to check the sign.
  for (int k = 0; k < 64; ++k) params[k] = static_cast<uint16_t>(k * 8 - 256);
  params[5] = 0x8000;
  set_scale(params);
  std::vector<uint8_t> snap(mdec_snapshot_bytes());
  mdec_snapshot_write(snap.data());
  auto s = [&](int r, int c) { return static_cast<int16_t>(snap[196 + 2 * (8 * r + c)] | snap[197 + 2 * (8 * r + c)] << 8); };
  EXPECT_EQ(s(1, 0), 1 - 32);         // k = 1 -> S[1][0]
  EXPECT_EQ(s(0, 1), 8 - 32);         // k = 8 -> S[0][1]
  EXPECT_EQ(s(7, 7), 63 - 32);
  EXPECT_EQ(s(5, 0), -0x8000 >> 3);   // arithmetic shift
}

TEST_F(Mdec, DecodesMatchTheReferenceAtEveryDepth) {
  std::mt19937 rng(7);
  mdec_ref::Tables t;
  for (int i = 0; i < 64; ++i) {
    t.luma[i] = static_cast<uint8_t>(2 + i / 4);
    t.chroma[i] = static_cast<uint8_t>(3 + i / 3);
  }
  const std::vector<uint16_t> scale = mdec_ref::standard_scale_params();
  mdec_ref::scale_from_params(scale.data(), t.scale);
  set_quant(t.luma, t.chroma);
  set_scale(scale);

  struct Mode {
    int depth;
    bool sg, bit15;
  } modes[] = {{0, false, false}, {1, false, false}, {0, true, false}, {1, true, false},
               {2, false, false}, {2, true, false}, {3, false, false}, {3, true, true}, {3, false, true}};
  for (const auto& m : modes) {
    // Colour modes get five whole macroblocks of six blocks, mono modes seven single blocks.
    const int blocks = m.depth >= 2 ? 6 * 5 : 7;
    const std::vector<uint16_t> hw = random_stream(rng, blocks, 12);
    const std::vector<uint32_t> w = words_of(hw);
    // The depth goes in bits 27 and 28, signed in bit 26, bit 15 in bit 25, and the word count in
    // the low bits.
    const uint32_t cmd = 0x20000000u | static_cast<uint32_t>(m.depth) << 27 | (m.sg ? 1u << 26 : 0) |
                         (m.bit15 ? 1u << 25 : 0) | static_cast<uint32_t>(w.size());
    const uint32_t decodes = mdec_get_decode_count();
    send(cmd, w);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
    std::vector<uint16_t> padded = hw;
    // Repeats the padding of words_of(), so the reference reads exactly the half-words the device
    // received.
    if (padded.size() & 1) padded.push_back(0xFE00);
    const std::vector<uint8_t> want = mdec_ref::decode(t, padded, m.depth, m.sg, m.bit15);
    const std::vector<uint8_t> got = drain();
    ASSERT_EQ(got.size(), want.size()) << "depth " << m.depth;
    EXPECT_EQ(got, want) << "depth " << m.depth << " signed " << m.sg << " bit15 " << m.bit15;
  }
}

TEST_F(Mdec, DepthZeroGivesTheBytesOfDepthOne) {
  std::mt19937 rng(11);
  set_scale(mdec_ref::standard_scale_params());
  const std::vector<uint32_t> w = words_of(random_stream(rng, 10, 8));
  send(0x20000000u | 0u << 27 | static_cast<uint32_t>(w.size()), w);
  const std::vector<uint8_t> d0 = drain();
  send(0x20000000u | 1u << 27 | static_cast<uint32_t>(w.size()), w);
  EXPECT_EQ(drain(), d0);
  // One byte per sample: depth 0 does not pack its output more tightly than depth 1.
  EXPECT_EQ(d0.size(), 10u * 64);
}

TEST_F(Mdec, ColourDecodeResultCodesAndCounters) {
  set_scale(mdec_ref::standard_scale_params());
  // One full macroblock of DC-only blocks, then Cr and Cb only.
  std::vector<uint16_t> hw;
  // Each block fills one word, a DC code with scale 1 and an end marker. Eight blocks make one
  // macroblock plus a Cr and a Cb.
  for (uint16_t dc = 1; dc <= 8; ++dc) {
    hw.push_back(static_cast<uint16_t>(0x0400 | dc));
    hw.push_back(0xFE00);
  }
  const std::vector<uint32_t> w = words_of(hw);
  send(0x38000000u | static_cast<uint32_t>(w.size()), w);  // 15-bit
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.decode_macroblocks, 1u);
  // The two blocks of the unfinished macroblock are counted, although they yield no pixels: 256
  // pixels x 2 bytes = 512.
  EXPECT_EQ(st.decode_blocks, 8u);
  EXPECT_EQ(st.decode_stop_reason, 4u) << "ran out at Y1";
  EXPECT_EQ(st.decode_input_pos, 16u);
  EXPECT_EQ(st.decode_input_end, 16u);
  EXPECT_EQ(st.output_size, 512u) << "only the complete macroblock";
  // The pending output has to go first, or the next send() would be refused.
  drain();
  const std::vector<uint32_t> exact(w.begin(), w.begin() + 6);
  send(0x30000000u | 6u, exact);  // 24-bit, exactly one macroblock
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.decode_stop_reason, 1u);
  EXPECT_EQ(st.output_size, 768u);
  EXPECT_EQ(mdec_recently_active(0), 1);
}

TEST_F(Mdec, OutputReadsAndReadsPastTheEnd) {
  set_scale(mdec_ref::standard_scale_params());
  const std::vector<uint32_t> w = words_of({0x0401, 0xFE00});
  send(0x28000000u | static_cast<uint32_t>(w.size()), w);  // mono, one block
  uint32_t st = status();
  EXPECT_EQ(st & 1u << 31, 0u);
  EXPECT_NE(st & 1u << 30, 0u) << "input refused while output is pending";
  EXPECT_EQ(mdec_dma_write_ready(), 0);
  mdec_write(kStatus, 0x20000000);  // data-out requests on
  EXPECT_NE(status() & 1u << 27, 0u);
  uint32_t buf[16];
  // One mono block is 64 bytes, exactly these 16 words, so the next read is past the end.
  EXPECT_EQ(mdec_dma_read_words(buf, 16), 16u);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  st = status();
  EXPECT_NE(st & 1u << 31, 0u);
  // The request is still enabled, but the bit drops once no output is left.
  EXPECT_EQ(st & 1u << 27, 0u);
  EXPECT_EQ(mdec_read(kData), 0u) << "past the end";
  EXPECT_EQ(mdec_read(kData), 0u);
  MdecDebugState d;
  mdec_debug_get_state(&d);
  EXPECT_EQ(d.output_size, 0u);
  EXPECT_EQ(d.output_pos, 0u);
  // The 16 words read by DMA and the two register reads past the end are counted together.
  EXPECT_EQ(d.dma_out_words, 18u);
  EXPECT_EQ(d.dma_read_underflows, 2u);
  mdec_write(kStatus, 0x40000000);  // data-in requests on
  EXPECT_NE(status() & 1u << 28, 0u);
}

TEST_F(Mdec, DmaWriteStopsWhenOutputIsPending) {
  set_scale(mdec_ref::standard_scale_params());
  // quant command, then a decode, then more words that must wait.
  std::vector<uint32_t> stream{0x40000000};
  for (int i = 0; i < 16; ++i) stream.push_back(0x01010101);
  stream.push_back(0x28000001);  // mono decode of one word
  stream.push_back(0xFE000401);
  stream.push_back(0x28000001);
  stream.push_back(0xFE000401);
  // Takes 17 words for the quant command and two for the first decode, then stops because that
  // decode left output pending.
  EXPECT_EQ(mdec_dma_write_words(stream.data(), static_cast<uint32_t>(stream.size())), 19u);
  EXPECT_EQ(mdec_dma_read_ready(), 1);
  drain();
  EXPECT_EQ(mdec_dma_write_words(stream.data() + 19, 2), 2u);
  EXPECT_EQ(drain().size(), 64u);
  mdec_debug_dma_in_end(0, 21);
  MdecDebugState d;
  mdec_debug_get_state(&d);
  // The 33 words sent by set_scale() are not part of this count, which equals the 21 reported in
  // the call above.
  EXPECT_EQ(d.dma_in_words, 21u);
}

TEST_F(Mdec, ControlResetDiscardsACommandButKeepsTables) {
  set_scale(mdec_ref::standard_scale_params());
  std::vector<uint8_t> before(mdec_snapshot_bytes());
  mdec_snapshot_write(before.data());
  mdec_write(kData, 0x3000000F);
  mdec_write(kData, 0x12345678);
  // One write both resets the device and enables data-in requests, and the enable must survive the
  // reset.
  mdec_write(kStatus, 0x80000000u | 1u << 30);
  const uint32_t st = status();
  EXPECT_EQ(st & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(st & 1u << 29, 0u);
  EXPECT_NE(st & 1u << 28, 0u);
  std::vector<uint8_t> after(mdec_snapshot_bytes());
  mdec_snapshot_write(after.data());
  // 256 bytes cover both quant tables and the scale table: 64 + 64 + 128. The bytes before offset
  // 68 hold state that the reset may change.
  EXPECT_EQ(std::memcmp(before.data() + 68, after.data() + 68, 256), 0) << "tables kept";
}

TEST_F(Mdec, RecentlyActiveWindow) {
  set_scale(mdec_ref::standard_scale_params());
  psx_advance_cycles(1000);
  const std::vector<uint32_t> w = {0xFE000401, 0xFE000402, 0xFE000403, 0xFE000404, 0xFE000405, 0xFE000406};
  send(0x30000000u | static_cast<uint32_t>(w.size()), w);
  drain();
  EXPECT_EQ(mdec_recently_active(0), 1);
  // The window includes its limit: an age of 169344 cycles still counts, and one more does not
  // unless the argument widens the window.
  psx_advance_cycles(169344);
  EXPECT_EQ(mdec_recently_active(0), 1);
  EXPECT_EQ(mdec_color_age_cycles(), 169344);
  psx_advance_cycles(1);
  EXPECT_EQ(mdec_recently_active(0), 0);
  EXPECT_EQ(mdec_recently_active(1), 1);
  // A mono decode does not count as colour output.
  psx_advance_cycles(10000000);
  send(0x28000001, {0xFE000401});
  EXPECT_EQ(mdec_recently_active(0), 0);
}

}  // namespace
