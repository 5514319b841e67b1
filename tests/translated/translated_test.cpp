// A guest program run twice in child processes, with its translated unit
// (compiled game and kernel code) and with every instruction interpreted:
// both runs end alike. Each test executable links one program's unit and is
// named test_translated_<program>.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kGuestResult = 0x1F0000;  // GUEST_RESULT
constexpr uint32_t kResultWords = 64;

enum class Expect {
  kSame,     // RAM, registers and cycles equal
  kResults,  // interrupts taken at other points: the stored results equal
  kTrap,     // both runs stop with the same report
  kOverflow, // the interpreter has no overflow exception: only the compiled run stops
};

struct ProgramCase {
  const char* name;
  Expect expect;
  const char* rom = nullptr;  // the fixture ROM, when not named like the program
  uint32_t results = kGuestResult;  // RAM offset of the words it stores its results in
};

constexpr ProgramCase kPrograms[] = {
    {"canonical", Expect::kSame},
    {"syscall", Expect::kSame},
    {"kcall", Expect::kSame},
    {"interp_syscalls", Expect::kSame},
    {"break", Expect::kTrap},
    {"interp_break", Expect::kTrap},
    {"interp_core", Expect::kOverflow},
    {"irq", Expect::kResults},
    {"interp_irq", Expect::kResults},
    {"vblank_count", Expect::kResults},
    {"threads", Expect::kResults},
    {"interp_threads", Expect::kResults},
    {"demo", Expect::kResults, nullptr, 0x1FFF00},  // at and above its entry sp
    {"translated_timing", Expect::kSame},
    {"translated_timing_leaders", Expect::kSame, "translated_timing"},
    {"translated_unsupported", Expect::kSame},
};

// The program this executable's unit was translated from.
const ProgramCase* program() {
  const std::string exe = platform::executable_path();
  const std::string prefix = "test_translated_";
  const size_t at = exe.rfind(prefix);
  const std::string name = at == std::string::npos ? std::string() : exe.substr(at + prefix.size());
  for (const ProgramCase& p : kPrograms) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// What a run leaves: cycles, interpreted and compiled instructions, the CPU
// block, RAM.
struct Dump {
  uint64_t cycles = 0;
  uint64_t interpreted = 0;
  uint64_t compiled = 0;
  uint32_t cpu[PSX_CPU_BLOCK_WORDS] = {};
  std::vector<uint32_t> ram;
};

bool read_dump(const std::string& path, Dump* d) {
  const std::string bytes = psx_test::read_file(path);
  const size_t head = 24 + sizeof d->cpu;
  if (bytes.size() != head + kRamSize) return false;
  std::memcpy(&d->cycles, bytes.data(), 8);
  std::memcpy(&d->interpreted, bytes.data() + 8, 8);
  std::memcpy(&d->compiled, bytes.data() + 16, 8);
  std::memcpy(d->cpu, bytes.data() + 24, sizeof d->cpu);
  d->ram.resize(kRamSize / 4);
  std::memcpy(d->ram.data(), bytes.data() + head, kRamSize);
  return true;
}

struct ChildRun {
  psx_test::RunResult result;
  Dump dump;
  bool dumped = false;
};

ChildRun run_child(const psx_test::TempDir& dir, bool interpreted) {
  ChildRun run;
  const std::string dump = dir.file(interpreted ? "interpreted.dump" : "compiled.dump");
  std::map<std::string, std::string> env{{"PSX_TRANSLATED_DUMP", dump}};
  if (interpreted) {
    env["PSX_TESTBIOS_INTERPRET"] = "1";
    env["PSX_KERNEL_BLESS"] = "0";
  }
  run.result = psx_test::run_process(
      "/proc/self/exe", {"--gtest_filter=TranslatedChild.DISABLED_Run", "--gtest_also_run_disabled_tests"}, env,
      dir.path());
  run.dumped = read_dump(dump, &run.dump);
  return run;
}

// The report line of a stopped run ("BREAK @ PC=...", "OVERFLOW @ PC=...").
std::string crash_line(const std::string& err) {
  for (const char* key : {"BREAK @", "OVERFLOW @"}) {
    const size_t at = err.find(key);
    if (at != std::string::npos) return err.substr(at, err.find('\n', at) - at);
  }
  return err;
}

TEST(TranslatedChild, DISABLED_Run) {
  const char* out = std::getenv("PSX_TRANSLATED_DUMP");
  ASSERT_NE(out, nullptr);
  const ProgramCase* c = program();
  ASSERT_NE(c, nullptr);
  psx_test::GuestMachine m(psx_test::guest_rom(c->rom ? c->rom : c->name));
  const uint64_t insns = g_dirty_ram_insns_run, native = g_psx_compiled_insns;
  m.run();
  const uint64_t cycles = psx_get_cycle_count();
  const uint64_t interpreted = g_dirty_ram_insns_run - insns;
  const uint64_t compiled = g_psx_compiled_insns - native;
  std::string bytes(reinterpret_cast<const char*>(&cycles), 8);
  bytes.append(reinterpret_cast<const char*>(&interpreted), 8);
  bytes.append(reinterpret_cast<const char*>(&compiled), 8);
  bytes.append(reinterpret_cast<const char*>(&m.cpu()), PSX_CPU_BLOCK_BYTES);
  bytes.append(reinterpret_cast<const char*>(memory_get_ram_ptr()), kRamSize);
  ASSERT_TRUE(psx_test::write_file(out, bytes));
}

TEST(Translated, CompiledRunEndsAsTheInterpretedRun) {
  const ProgramCase* c = program();
  ASSERT_NE(c, nullptr) << "no expectation for " << platform::executable_path();
  psx_test::TempDir dir;
  const ChildRun compiled = run_child(dir, false);
  const ChildRun interpreted = run_child(dir, true);

  if (c->expect == Expect::kTrap) {
    EXPECT_EQ(compiled.result.exit_code, 1) << compiled.result.err;
    EXPECT_EQ(interpreted.result.exit_code, 1) << interpreted.result.err;
    EXPECT_EQ(crash_line(compiled.result.err), crash_line(interpreted.result.err));
    return;
  }
  if (c->expect == Expect::kOverflow) {
    EXPECT_EQ(compiled.result.exit_code, 1) << compiled.result.err;
    EXPECT_NE(compiled.result.err.find("OVERFLOW @ PC=0x800"), std::string::npos) << compiled.result.err;
    EXPECT_TRUE(interpreted.dumped) << interpreted.result.err;
    return;
  }
  ASSERT_TRUE(compiled.dumped) << compiled.result.err;
  ASSERT_TRUE(interpreted.dumped) << interpreted.result.err;
  const Dump& a = compiled.dump;
  const Dump& b = interpreted.dump;
  EXPECT_GT(b.interpreted, 0u);
  EXPECT_LT(a.interpreted, b.interpreted) << "the compiled run ran compiled code";
  EXPECT_GT(a.compiled, 0u);
  EXPECT_EQ(b.compiled, 0u) << "nothing compiled ran in the interpreted run";

  for (uint32_t i = 0; i < kResultWords; ++i) {
    EXPECT_EQ(a.ram[c->results / 4 + i], b.ram[c->results / 4 + i]) << "result word " << i;
  }
  if (c->expect != Expect::kSame) return;
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.interpreted + a.compiled, b.interpreted) << "each instruction counted once, interpreted or compiled";
  for (uint32_t i = 0; i < PSX_CPU_BLOCK_WORDS; ++i) {
    EXPECT_EQ(a.cpu[i], b.cpu[i]) << "CPU word " << i << " (gpr, pc, hi, lo, cop0, GTE)";
  }
  uint32_t differing = 0, first = 0;
  for (uint32_t i = 0; i < kRamSize / 4; ++i) {
    if (a.ram[i] != b.ram[i] && differing++ == 0) first = i * 4;
  }
  EXPECT_EQ(differing, 0u) << "RAM words differ, the first at 0x" << std::hex << first;
}

}  // namespace
