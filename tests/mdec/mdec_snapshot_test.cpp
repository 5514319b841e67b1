#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mdec_test_util.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/mdec.h"

namespace {

std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> s(mdec_snapshot_bytes());
  mdec_snapshot_write(s.data());
  return s;
}

void put32(std::vector<uint8_t>& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct MdecSnapshot : ::testing::Test {
  void SetUp() override {
    psx_cycles_reset_for_boot();
    mdec_init();
    // A scale table with something in it.
    mdec_write(0x1F801820, 0x60000000);
    for (int k = 0; k < 32; ++k) mdec_write(0x1F801820, 0x2D412D41u + static_cast<uint32_t>(k) * 0x00100010u);
  }
};

// A savestate restores the cycle count with the device, so the restores below
// happen at the cycle the snapshot was taken.
TEST_F(MdecSnapshot, IdleMdecIs340BytesAndReadsBackUnchanged) {
  psx_advance_cycles(5000);
  const std::vector<uint8_t> s = snapshot();
  ASSERT_EQ(s.size(), 340u);
  EXPECT_EQ(s[0], 1);
  mdec_init();
  ASSERT_EQ(mdec_snapshot_read(s.data(), s.size()), 1);
  EXPECT_EQ(snapshot(), s);
  EXPECT_EQ(mdec_recently_active(0), 0) << "never decoded stays never";
  EXPECT_EQ(mdec_color_age_cycles(), -1);
}

TEST_F(MdecSnapshot, MidCommandAndPendingOutputResume) {
  // A decode interrupted after two of its four words...
  const uint32_t words[] = {0xFE000401, 0xFE000402, 0xFE000403, 0xFE000404, 0xFE000405, 0xFE000406};
  mdec_write(0x1F801820, 0x38000006);  // 15-bit, one macroblock
  mdec_write(0x1F801820, words[0]);
  mdec_write(0x1F801820, words[1]);
  const std::vector<uint8_t> mid = snapshot();
  EXPECT_EQ(mid.size(), 340u + 2 * 4);
  for (int i = 2; i < 6; ++i) mdec_write(0x1F801820, words[i]);
  const std::vector<uint8_t> pending = snapshot();
  const std::vector<uint8_t> full = drain();
  ASSERT_EQ(full.size(), 512u);

  // ... resumes after a restore into a fresh MDEC and ends the same.
  mdec_init();
  ASSERT_EQ(mdec_snapshot_read(mid.data(), mid.size()), 1);
  EXPECT_EQ(mdec_read(0x1F801824) & 0xFFFF, 3u) << "four words missing";
  for (int i = 2; i < 6; ++i) mdec_write(0x1F801820, words[i]);
  EXPECT_EQ(drain(), full);

  // Output not yet read survives with its read position.
  mdec_init();
  ASSERT_EQ(mdec_snapshot_read(pending.data(), pending.size()), 1);
  EXPECT_EQ(mdec_dma_read_word(), full[0] | full[1] << 8 | full[2] << 16 | static_cast<uint32_t>(full[3]) << 24);
  const std::vector<uint8_t> partly = snapshot();
  mdec_init();
  ASSERT_EQ(mdec_snapshot_read(partly.data(), partly.size()), 1);
  const std::vector<uint8_t> rest = drain();
  EXPECT_EQ(rest, std::vector<uint8_t>(full.begin() + 4, full.end()));
}

TEST_F(MdecSnapshot, ColourAgeCarriesOver) {
  psx_advance_cycles(100000);
  mdec_write(0x1F801820, 0x38000006);
  for (uint32_t w : {0xFE000401u, 0xFE000402u, 0xFE000403u, 0xFE000404u, 0xFE000405u, 0xFE000406u})
    mdec_write(0x1F801820, w);
  drain();
  psx_advance_cycles(1234);
  const std::vector<uint8_t> s = snapshot();
  psx_advance_cycles(50000);
  ASSERT_EQ(mdec_snapshot_read(s.data(), s.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), 1234);
}

struct Corruption {
  const char* name;
  std::vector<std::pair<size_t, uint32_t>> words;  // 32-bit fields replaced
  std::vector<std::pair<size_t, uint8_t>> bytes;   // byte fields replaced
  size_t cut;                                      // bytes removed from the end
};

TEST_F(MdecSnapshot, BadSectionsAreRefusedAndChangeNothing) {
  // A busy decode with input and no output, as the base of the corruptions.
  mdec_write(0x1F801820, 0x30000004);
  mdec_write(0x1F801820, 0xFE000401);
  const std::vector<uint8_t> base = snapshot();
  ASSERT_EQ(base.size(), 344u);

  const Corruption cases[] = {
      {"version", {{0, 2}}, {}, 0},
      {"bit-15 flag", {}, {{60, 2}}, 0},
      {"signed flag", {}, {{61, 0xFF}}, 0},
      {"depth", {}, {{62, 4}}, 0},
      {"current block", {}, {{63, 8}}, 0},
      {"busy flag", {}, {{64, 2}}, 0},
      {"data-in enable", {}, {{66, 2}}, 0},
      {"data-out enable", {}, {{67, 3}}, 0},
      {"busy with all received", {{8, 2}}, {}, 0},
      {"idle with more received than expected", {{8, 0}}, {{64, 0}}, 0},
      {"decode expects too much", {{8, 2 * 0xFFFF + 2}}, {}, 0},
      {"table expects too much", {{4, 0x60000000}, {8, 66}}, {}, 0},
      // A command expecting fewer half-words than it reads would run on
      // input never received.
      {"decode expects fewer than its words", {{8, 6}}, {}, 0},
      {"luma table expects too few", {{4, 0x40000000}, {8, 16}}, {}, 0},
      {"luma and chroma tables expect one", {{4, 0x40000001}, {8, 32}}, {}, 0},
      {"scale table expects too few", {{4, 0x60000000}, {8, 10}}, {}, 0},
      {"other command expects words", {{4, 0x00000000}}, {}, 0},
      {"read position beyond output", {{48, 4}}, {}, 0},
      {"output too large", {{328, 0x800001}}, {}, 0},
      {"input too large", {{324, 0x400001}}, {}, 0},
      {"tail truncated", {}, {}, 1},
      {"header truncated", {}, {}, 10},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = base;
    for (const auto& [off, v] : c.words) put32(bad, off, v);
    for (const auto& [off, v] : c.bytes) bad[off] = v;
    bad.resize(bad.size() - c.cut);
    // Put the live MDEC in another state so that "unchanged" shows.
    mdec_init();
    mdec_write(0x1F801820, 0x40000001);
    mdec_write(0x1F801820, 0x05050505);
    const std::vector<uint8_t> live = snapshot();
    EXPECT_EQ(mdec_snapshot_read(bad.data(), bad.size()), 0) << c.name;
    EXPECT_EQ(snapshot(), live) << c.name;
  }
  EXPECT_EQ(mdec_snapshot_read(nullptr, 340), 0);
  EXPECT_EQ(mdec_snapshot_read(base.data(), base.size()), 1) << "the base itself is fine";
}

TEST_F(MdecSnapshot, RestoredInputBufferHoldsTheWholeCommand) {
  // A snapshot taken on a machine whose buffer had grown, restored into a
  // fresh process-like state: the remaining words must fit.
  mdec_write(0x1F801820, 0x20000000u | 2000);  // 4000 half-words expected
  mdec_write(0x1F801820, 0xFE000401);
  const std::vector<uint8_t> s = snapshot();
  mdec_init();
  ASSERT_EQ(mdec_snapshot_read(s.data(), s.size()), 1);
  for (int i = 1; i < 2000; ++i) mdec_write(0x1F801820, 0xFE00FE00);
  EXPECT_EQ(mdec_read(0x1F801824) & 1u << 29, 0u) << "the command completed";
  EXPECT_GT(drain().size(), 0u);
}

}  // namespace
