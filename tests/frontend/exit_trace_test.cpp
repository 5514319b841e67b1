// The exit trace: where the guest stopped, its last recorded calls (oldest
// first, at most 128) and the 40 words around its stack pointer, as exact
// text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/run_end.h"
#include "runtime/core/fntrace.h"

namespace {

// Guest words: the address itself, so every line shows what was read.
uint32_t echo_word(uint32_t addr) { return addr ^ 0x5A5A0000u; }

struct SavedRing {
  FntraceEntry* ring = g_fntrace_ring;
  uint64_t seq = g_fntrace_seq;
  ~SavedRing() {
    g_fntrace_ring = ring;
    g_fntrace_seq = seq;
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

CPUState context(uint32_t pc, uint32_t ra, uint32_t sp) {
  CPUState cpu{};
  cpu.pc = pc;
  cpu.gpr[31] = ra;
  cpu.gpr[29] = sp;
  cpu.read_word = echo_word;
  return cpu;
}

TEST(ExitTrace, NoCallsRecorded) {
  SavedRing saved;
  g_fntrace_ring = nullptr;
  g_fntrace_seq = 0;
  CPUState cpu = context(0, 0x80010020, 0x801FFF02);
  const std::vector<std::string> l = lines(exit_trace_text(&cpu));
  ASSERT_EQ(l.size(), 1u + 4 + 1 + 0 + 1 + 1 + 40 + 2);
  EXPECT_EQ(l[0], "{");
  EXPECT_EQ(l[1], "  \"final_pc\": \"0x00000000\",");
  EXPECT_EQ(l[2], "  \"final_ra\": \"0x80010020\",");
  EXPECT_EQ(l[3], "  \"final_sp\": \"0x801FFF02\",");
  EXPECT_EQ(l[4], "  \"fntrace_seq\": 0,");
  EXPECT_EQ(l[5], "  \"tail\": [");
  EXPECT_EQ(l[6], "  ],");
  EXPECT_EQ(l[7], "  \"stack\": [");
  // sp with its low bits cleared, from 64 bytes below to 92 above.
  EXPECT_EQ(l[8], "    {\"addr\":\"0x801FFEC0\",\"val\":\"0xDA45FEC0\"},");
  EXPECT_EQ(l[47], "    {\"addr\":\"0x801FFF5C\",\"val\":\"0xDA45FF5C\"}");
  EXPECT_EQ(l[48], "  ]");
  EXPECT_EQ(l[49], "}");
}

TEST(ExitTrace, TailKeepsTheLast128CallsOldestFirst) {
  SavedRing saved;
  std::vector<FntraceEntry> ring(130);
  for (uint32_t k = 0; k < ring.size(); ++k) ring[k] = {k / 10, 0x80010000u + 4 * k, 0x80020000u + k, k, ~k, 0, 0, 0, 0x801FF000u - k};
  g_fntrace_ring = ring.data();
  g_fntrace_seq = ring.size();
  CPUState cpu = context(0x12345678, 0, 0x00000010);
  const std::vector<std::string> l = lines(exit_trace_text(&cpu));
  EXPECT_EQ(l[4], "  \"fntrace_seq\": 130,");
  EXPECT_EQ(l[6],
            "    {\"seq\":2,\"frame\":0,\"target\":\"0x80010008\",\"ra\":\"0x80020002\",\"sp\":\"0x801FEFFE\","
            "\"a0\":\"0x00000002\",\"a1\":\"0xFFFFFFFD\"},");
  EXPECT_EQ(l[6 + 127],
            "    {\"seq\":129,\"frame\":12,\"target\":\"0x80010204\",\"ra\":\"0x80020081\",\"sp\":\"0x801FEF7F\","
            "\"a0\":\"0x00000081\",\"a1\":\"0xFFFFFF7E\"}");
  EXPECT_EQ(l[6 + 128], "  ],");
  // A stack pointer near 0 wraps within 32 bits.
  EXPECT_EQ(l[6 + 130], "    {\"addr\":\"0xFFFFFFD0\",\"val\":\"0xA5A5FFD0\"},");
}

}  // namespace
