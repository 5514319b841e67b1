/*
 * Runs a guest program on the main thread while a client thread queries it through the debug
 * server. The client watches a counter in guest RAM advance, captures the registers and frame
 * replies, then writes a flag to stop the guest. Once both have finished, the test checks final
 * RAM and the saved replies.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "debug_test_util.h"
#include "support/psx_harness.h"
#include "runtime/debug/debug_server.h"

namespace {

// The value of "key":"0x..." in a reply, or -1.
long long hex_value(const std::string& reply, const std::string& key) {
  const size_t at = reply.find("\"" + key + "\":\"0x");
  if (at == std::string::npos) return -1;
  // The offset lands on the 0x prefix, which strtoll accepts in base 16.
  return std::strtoll(reply.c_str() + at + key.size() + 4, nullptr, 16);
}

// The little-endian word at 0x801F0004 from a 4-byte read_ram reply.
long long counter(int port) {
  const std::string r = dbgtest::request(port, "{\"cmd\":\"read_ram\",\"addr\":\"0x801F0004\",\"len\":4}\n");
  const size_t at = r.find("\"hex\":\"");
  if (at == std::string::npos) return -1;
  const std::string hex = r.substr(at + 7, 8);
  long long v = 0;
  // Bytes arrive lowest address first, so folding starts from the last pair: "2a010000" gives
  // 0x12a, or 298.
  for (int i = 3; i >= 0; --i) v = v * 256 + std::strtoll(hex.substr(static_cast<size_t>(i) * 2, 2).c_str(), nullptr, 16);
  return v;
}

TEST(DebugGuest, ClientReadsAndStopsACountingGuest) {
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  psx_test::GuestMachine m(psx_test::guest_rom("count_flag"));
  std::string regs, frame;
  long long first = -1, second = -1;
  std::thread client([&] {
    // A failed read gives -1, so this also retries until the guest has counted above zero.
    while ((first = counter(port)) <= 0) {
    }
    while ((second = counter(port)) <= first) {
    }
    regs = dbgtest::request(port, "{\"cmd\":\"get_registers\",\"id\":7}\n");
    frame = dbgtest::request(port, "{\"cmd\":\"frame\",\"id\":8}\n");
    dbgtest::request(port, "{\"cmd\":\"write_ram\",\"addr\":\"0x801F0000\",\"val\":\"0x01\"}\n");
  });
  m.run();  // the interpreter's debug polls serve the client
  // Joining first makes the captured strings and counters safe to read here.
  client.join();
  debug_server_shutdown();
  EXPECT_GT(second, first);
  // Physical 0x1F0000 is the same word the client wrote at 0x801F0000.
  EXPECT_EQ(m.ram_word(0x1F0000), 1u);
  EXPECT_EQ(m.ram_word(0x1F0008), 0xD0Eu);
  EXPECT_GE(static_cast<long long>(m.ram_word(0x1F0004)), second);
  EXPECT_EQ(regs.rfind("{\"id\":7,\"ok\":true,\"frame\":", 0), 0u) << regs;
  const long long pc = hex_value(regs, "pc");
  EXPECT_GE(pc, 0x80010000LL) << regs;  // inside the program
  EXPECT_LT(pc, 0x80020000LL) << regs;
  EXPECT_EQ(frame.rfind("{\"id\":8,\"ok\":true,\"frame\":", 0), 0u) << frame;
}

}  // namespace
