// A plan applied to a running program on TESTBIOS, translated by the
// stand-in: the entry's guarded writes (a literal data word, a lui/ori
// constant as two fields) reach the program, whose patched function then
// runs interpreted; the C test plugin reads its option and resource at
// activation and its callback on that function's entry hands them to the
// program at a0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mod_apply_syms.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_plan_fixture.h"
#include "tests/mods/mod_test_plugin.h"

namespace {

using namespace PSXBrenmarkV4;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr uint32_t kEntry = 0x80010000u;  // _start

// Stock bytes of the program image (loaded at the entry) at a guest address.
std::string stock(uint32_t address, size_t n) {
  const std::string image = psx_test::read_file(psx_test::test_binary_dir() + "/guest/modrt/mod_apply.bin");
  return image.substr(address - kEntry, n);
}

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// mm_data becomes 0xCAFEF00D; mm_value's lui and ori immediates (fields at
// bytes 0 and 8 of its three instructions) become 0xABCD and 0x1234.
ModResolution entry_plan(bool wrong_guard) {
  ModResolution plan = mod_plan::plan("guest-plan");
  plan.writes.push_back(mod_plan::write(ModPatchTarget::main_exe, GUEST_MM_DATA, stock(GUEST_MM_DATA, 4),
                                        le32(0xCAFEF00Du), "test.pkg", "feat"));
  std::string guard = stock(GUEST_MM_VALUE, 12);
  if (wrong_guard) guard[5] ^= 1;
  ModResolution::Write constant =
      mod_plan::write(ModPatchTarget::main_exe, GUEST_MM_VALUE, guard, "", "test.pkg", "feat");
  constant.fields = {{0, {0xCD, 0xAB}}, {8, {0x34, 0x12}}};
  plan.writes.push_back(constant);
  plan.plugins.push_back({"test.c-plugin", "test.pkg", "feat"});
  plan.resources.push_back({"test.pkg", "feat", "data", "/mods/test/data.bin"});
  return plan;
}

class ModGuest : public mod_plan::RuntimeTest {
 protected:
  void SetUp() override {
    trigger_ = kEntry & 0x1FFFFFFFu;  // the entry as a game configuration may give it
    RuntimeTest::SetUp();
    ModPackage p = mod_fixtures::package("test.pkg", "1.0.0", {mod_fixtures::feature("feat", true)});
    p.options.push_back(mod_fixtures::integer_option("feat", "speed", "1"));
    rt().manager.packages[p.id][p.version] = p;
    rt().manager.selections[p.id].features["feat"].values["speed"] = "37";
    ASSERT_EQ(mod_test_plugin_register(GUEST_MM_VALUE), 1);
  }

  // Commits the plan, activates its plugin and runs the program.
  void run(bool wrong_guard) {
    std::string error;
    ASSERT_TRUE(commit(entry_plan(wrong_guard), &error)) << error;
    mod_runtime_activate_plugins();
    psx_test::GuestMachine m(psx_test::guest_rom("mod_apply"));
    m.run();
    for (int i = 0; i < 4; ++i) result_[i] = m.ram_word(0x801F0000u + 4 * i);
    path_ = reinterpret_cast<const char*>(memory_get_ram_ptr() + 0x1F000C);
    value_dirty_ = dirty_ram_is_dirty(GUEST_MM_VALUE & 0x1FFFFFFFu) != 0;
  }

  uint32_t result_[4] = {};
  std::string path_;
  bool value_dirty_ = false;
};

TEST_F(ModGuest, ThePlannedValuesReachTheProgramAndItsPluginHook) {
  CaptureStdout();
  run(false);
  EXPECT_NE(GetCapturedStdout().find("psxbrenmark: applied mod plan guest-plan\n"), std::string::npos);
  EXPECT_EQ(result_[0], 0xABCD1234u) << "the patched page runs interpreted, not the stale translation";
  EXPECT_EQ(result_[1], 0xCAFEF00Du);
  EXPECT_TRUE(value_dirty_);
  EXPECT_EQ(g_test_plugin_activations, 1);
  EXPECT_STREQ(g_test_plugin_option, "37");
  EXPECT_STREQ(g_test_plugin_resource, "/mods/test/data.bin");
  EXPECT_EQ(g_test_plugin_entries, 1);
  EXPECT_EQ(result_[2], 37u);
  EXPECT_EQ(path_, "/mods/test/data.bin");
}

TEST_F(ModGuest, AWrongGuardLeavesTheStockProgram) {
  CaptureStderr();
  run(true);
  const std::string err = GetCapturedStderr();
  char line[160];
  std::snprintf(line, sizeof line,
                "psxbrenmark: mod plan guest-plan rejected at 0x%08X (expected-byte guard failed; booting "
                "unmodified)\n",
                GUEST_MM_VALUE + 5);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(result_[0], 0x11112222u);
  EXPECT_EQ(result_[1], 0x12345678u);
  EXPECT_EQ(g_test_plugin_entries, 0) << "the stock function runs translated: no entry callback";
  EXPECT_EQ(result_[2], 0u);
}

}  // namespace
