// The TESTBIOS stand-in boots a disc by its own code: the disc-boot ROM's
// program runs the shell, reads SYSTEM.CNF and the EXE its BOOT line names
// through the CD-ROM controller, and starts it.
#include <gtest/gtest.h>

#include <string>

#include "runtime/cdrom/cdrom.h"
#include "platform/hash.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kEntrySp = 0x801FFF00;  // no STACK line: the boot default

std::string demo_disc(const char* dir) { return std::string(PSX_DEMO_DIR) + "/" + dir + "/demo.cue"; }

TEST(DiscBoot, DemoDiscRunsToItsEnd) {
  psx_test::GuestMachine m(psx_test::guest_rom("discboot"), demo_disc("disc"));
  ASSERT_EQ(cdrom_has_disc(), 1);
  m.run();
  EXPECT_EQ(m.ram_word(kEntrySp), 0x44535850u) << "the demo's results";
  EXPECT_EQ(m.ram_word(kEntrySp + 4), 41538u);
  EXPECT_EQ(m.ram_word(kEntrySp + 8), 499979u);
  const std::string message = "Hello from the R3000A interpreter";
  EXPECT_EQ(m.ram_word(kEntrySp + 12), crc32_compute(message.data(), message.size()));
  EXPECT_EQ(m.ram_word(kEntrySp + 28), 1u) << "the shell ran once";
  EXPECT_GT(m.ram_word(kEntrySp + 20), 0u) << "vblanks during the sieve";
  EXPECT_EQ(m.cpu().gpr[29], kEntrySp);
}

}  // namespace
