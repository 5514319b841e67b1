// The TESTBIOS stand-in: its reset, its bounds checks, and whole guest
// programs run through the in-process harness.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/core/bios_registry.h"
#include "runtime/core/fntrace.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"
#include "testbios_rom.h"

// Declared by hand with C linkage so that the reset code can be called directly, without going
// through a dispatcher.
extern "C" void TESTBIOS_func_1FC00000(CPUState* ctx);

namespace {

// memcpy allows any alignment of off. The result is in host byte order, so a little-endian host is
// assumed, and the caller must make sure that off + 4 stays within the string.
uint32_t le32(const std::string& b, size_t off) {
  uint32_t w;
  std::memcpy(&w, b.data() + off, 4);
  return w;
}

// Overwrites four bytes in place and never grows the string, so a patched ROM keeps its size.
void put32(std::string& b, size_t off, uint32_t w) { std::memcpy(&b[off], &w, 4); }

TEST(TestBiosReset, LoadsKernelAndExeAndReachesTheEntry) {
  const std::string rom = psx_test::read_file(psx_test::guest_rom("canonical"));
  // Checked before the header reads below, which do not test their offsets.
  ASSERT_EQ(rom.size(), 524288u);
  // Fields of the PS-X EXE header: the entry point at 0x10, gp at 0x14, the load address at 0x18
  // and the image size at 0x1C. The image itself follows the 0x800-byte header.
  const uint32_t pc0 = le32(rom, TESTBIOS_EXE_OFFSET + 0x10);
  const uint32_t t_addr = le32(rom, TESTBIOS_EXE_OFFSET + 0x18);
  const uint32_t t_size = le32(rom, TESTBIOS_EXE_OFFSET + 0x1C);

  psx_test::GuestMachine m(psx_test::guest_rom("canonical"));
  CPUState& c = m.cpu();
  // Junk in gp and ra, so the checks below prove that the reset sets them rather than finding them
  // already right.
  c.gpr[28] = 0xDEAD;
  c.gpr[31] = 0xBEEF;
  psx_write_word(0x80000000, 0x5555AAAA);  // a word the runtime owns
  const uint64_t cycles = psx_get_cycle_count();
  // Returns with pc at the program's entry; no instruction of the program has run yet, so RAM can
  // still be compared with the ROM.
  TESTBIOS_func_1FC00000(&c);

  EXPECT_EQ(c.pc, pc0);
  EXPECT_EQ(c.gpr[28], le32(rom, TESTBIOS_EXE_OFFSET + 0x14)) << "gp = gp0";
  EXPECT_EQ(c.gpr[29], static_cast<uint32_t>(TESTBIOS_DEFAULT_SP)) << "s_addr + s_size";
  EXPECT_EQ(c.gpr[31], 0u);
  EXPECT_EQ(c.cop0[PSX_COP0_SR], 0u) << "BEV clear";
  EXPECT_GE(psx_get_cycle_count() - cycles, static_cast<uint64_t>(TESTBIOS_RESET_CYCLES));
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);

  // The image is in RAM and counts as code.
  for (uint32_t off = 0; off < t_size; off += 4) {
    ASSERT_EQ(m.ram_word(t_addr + off), le32(rom, TESTBIOS_EXE_OFFSET + 0x800 + off)) << off;
  }
  EXPECT_EQ(dirty_ram_is_dirty(t_addr & 0x1FFFFF), 1);

  // Kernel: exception vector, the three call vectors, the thread words.
  EXPECT_EQ(m.ram_word(0x80) >> 16, 0x3C1Au) << "lui k0";
  // Only the upper halves of the lui and addiu words are compared, because the lower halves carry
  // the handler's address.
  EXPECT_EQ(m.ram_word(0x84) >> 16, 0x275Au) << "addiu k0, k0";
  EXPECT_EQ(m.ram_word(0x88), 0x03400008u) << "jr k0";
  // A zero word is a nop, filling the delay slot of the jr.
  EXPECT_EQ(m.ram_word(0x8C), 0u);
  for (uint32_t v : {0xA0u, 0xB0u, 0xC0u}) {
    // The same four-word jump as the exception vector but through t0: lui t0, addiu t0, jr t0,
    // nop.
    EXPECT_EQ(m.ram_word(v) >> 16, 0x3C08u);
    EXPECT_EQ(m.ram_word(v + 4) >> 16, 0x2508u);
    EXPECT_EQ(m.ram_word(v + 8), 0x01000008u);
    EXPECT_EQ(m.ram_word(v + 12), 0u);
  }
  // Low RAM holds a pointer to the process control block, a pointer to the thread control blocks
  // and their total size in bytes. One block is 192 bytes, so the size must be a nonzero multiple
  // of that.
  const uint32_t pcb = m.ram_word(0x108), tcbs = m.ram_word(0x110), size = m.ram_word(0x114);
  EXPECT_EQ(m.ram_word(pcb), tcbs) << "the first TCB is current";
  EXPECT_EQ(m.ram_word(tcbs), 0x4000u) << "and running";
  EXPECT_EQ(size % 192, 0u);
  EXPECT_GE(size, 192u);
  EXPECT_EQ(m.ram_word(0), 0x5555AAAAu) << "runtime words untouched";
  EXPECT_EQ(dirty_ram_is_dirty(0x80), 1) << "kernel written through the bus";
}

// A copy of the canonical ROM with a change, in a temporary folder.
std::string patched_rom(psx_test::TempDir& dir, void (*patch)(std::string&)) {
  // The file belongs to the caller's TempDir, which must therefore outlive every use of the
  // returned path.
  std::string rom = psx_test::read_file(psx_test::guest_rom("canonical"));
  patch(rom);
  const std::string path = dir.file("patched.rom");
  psx_test::write_file(path, rom);
  return path;
}

// The message is a regular expression matched against the child's stderr, hence the escaped
// parenthesis in one of the entries. The patch is a plain function pointer, so its lambdas cannot
// capture anything.
struct BadRom {
  const char* name;
  void (*patch)(std::string&);
  const char* message;
};

class TestBiosBadRom : public ::testing::TestWithParam<BadRom> {};

TEST_P(TestBiosBadRom, StopsWithAClearMessage) {
  psx_test::TempDir dir(true);
  const std::string path = patched_rom(dir, GetParam().patch);
  EXPECT_EXIT(
      {
        psx_test::GuestMachine m(path);
        TESTBIOS_func_1FC00000(&m.cpu());
      },
      ::testing::ExitedWithCode(1), GetParam().message);
}

// Each entry breaks one thing and leaves the rest of the ROM valid, so the expected message points
// at a single check. An image size of 0x70000, for example, would leave only 0x10000 bytes of the
// 0x80000-byte ROM for everything else.
const BadRom kBadRoms[] = {
    {"NoKernel", [](std::string& r) { r[TESTBIOS_KERNEL_DIR] = 'X'; }, "carries no kernel directory"},
    {"SegmentOverRuntimeWords", [](std::string& r) { put32(r, TESTBIOS_KERNEL_DIR + 12, 0x40); },
     "kernel segment 0 \\(RAM 0x40"},
    {"ImageBeyondTheRom", [](std::string& r) { put32(r, TESTBIOS_EXE_OFFSET + 0x1C, 0x70000); },
     "does not fit in the ROM"},
    {"NotAnExe", [](std::string& r) { r[TESTBIOS_EXE_OFFSET] = 'Q'; }, "EXE is not usable: Invalid magic"},
    {"OverTheKernel", [](std::string& r) { put32(r, TESTBIOS_EXE_OFFSET + 0x18, 0x80000100); },
     "overlaps the kernel"},
};
// The name becomes part of the test's name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Roms, TestBiosBadRom, ::testing::ValuesIn(kBadRoms),
                         [](const auto& info) { return std::string(info.param.name); });

// A backend with an empty table: the fault ruling's half-open search finds
// nothing, the router declines the ROM address, unknown dispatch stops.
const PsxBiosDispatchLayout kEmptyLayout = {};
// The backend's function pointers carry no layout argument, so these wrappers supply the empty
// one. A plain dispatch passes 0 as the return address.
void empty_dispatch(CPUState* c, uint32_t a) { psx_dispatch_impl(&kEmptyLayout, c, a, 0); }
void empty_dispatch_call(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(&kEmptyLayout, c, a, r); }

void boot_on_empty_table() {
  psx_test::GuestMachine m(psx_test::guest_rom("canonical"));
  static PsxBiosBackend backend;
  // Filled in after the machine exists because it points to the machine's image, and activated
  // before run() so that the first dispatch already meets the empty table.
  backend = {&m.image(), empty_dispatch, empty_dispatch_call, nullptr, 0};
  psx_bios_activate(&backend);
  m.run();
}

TEST(TestBiosRun, EmptyTableBootFailsFast) {
  psx_test::TempDir dir(true);
  // 0xBFC00000 is the reset vector, so the run stops at its very first address.
  EXPECT_EXIT(boot_on_empty_table(), ::testing::ExitedWithCode(1), "FAIL-FAST unknown dispatch: addr=0xBFC00000");
  EXPECT_TRUE(psx_test::file_exists(dir.file("psx_crash.txt")));
}

}  // namespace
