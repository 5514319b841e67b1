// The plugin C interface: option values and resources under the plan in
// force, whole-text delivery, code words, mod memory, function-entry hooks,
// and a plugin written in C against the interface alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psx_mod_plugin.h"
#include "runtime/core/host_hooks.h"
#include "runtime/memory/dirty_ram.h"
#include "tests/memory/memory_fixture.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_plan_fixture.h"
#include "tests/mods/mod_test_plugin.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

// "test.pkg" with feature "feat" (options "speed" = 12 and "label" empty,
// resource "data") and feature "other" (resource "data" as well).
ModPackage test_package() {
  // Both features get the same package, and nothing here writes a file or touches the runtime; the
  // fixture's SetUp stores the result.
  ModPackage p = mod_fixtures::package("test.pkg", "1.0.0", {mod_fixtures::feature("feat", true),
                                                             mod_fixtures::feature("other", true)});
  p.options.push_back(mod_fixtures::integer_option("feat", "speed", "12"));
  // The integer helper serves here because the test reads back nothing but the empty text.
  ModOption label = mod_fixtures::integer_option("feat", "label", "");
  p.options.push_back(label);
  return p;
}

// The package is known to the manager, but no plan is committed, so each test decides when a plan
// comes into force.
class PluginApi : public mod_plan::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ModPackage p = test_package();
    // Packages are keyed by id and then by version; storing the record directly spares the test a
    // manifest on disk.
    rt().manager.packages[p.id][p.version] = p;
  }

  // A plan with the C plugin for each of the two features, each with its
  // own "data" resource.
  ModResolution plugin_plan() {
    ModResolution plan = mod_plan::plan();
    // Only "feat" gets its plugin entry here. A test that wants "other" as well pushes that entry
    // last, so that pop_back can take it away again.
    plan.plugins.push_back({"test.c-plugin", "test.pkg", "feat"});
    // The entry of "other" stands first on purpose: a lookup by the id "data" alone would return
    // /files/other.bin for "feat" too.
    plan.resources.push_back({"test.pkg", "other", "data", "/files/other.bin"});
    plan.resources.push_back({"test.pkg", "feat", "data", "/files/feat.bin"});
    return plan;
  }

  // Returns the delivered text, or "(0)" when the call returned 0, so a refusal can't be mistaken
  // for an empty value.
  std::string option(const char* id, unsigned size = 64) {
    // The 'x' fill shows whether a refusing call cleared the buffer. Size 0 still allocates one
    // byte, which keeps data() a real pointer.
    std::vector<char> out(size ? size : 1, 'x');
    const int got = psx_mod_option_value("test.pkg", "feat", id, out.data(), size);
    // A refusal must leave an empty string behind. With size 0 there is no byte to write, so the
    // content isn't checked.
    EXPECT_TRUE(size == 0 || out[0] == '\0' || got == 1);
    return got ? std::string(out.data()) : "(0)";
  }
};

TEST_F(PluginApi, OptionValuesNeedAPlanInForceAndComeWhole) {
  EXPECT_EQ(option("speed"), "(0)") << "no plan committed yet";
  ModResolution refused = mod_plan::plan();
  refused.ok = false;
  // Set directly instead of through commit, so a plan with content is active while its ok flag is
  // false.
  rt().active = refused;
  EXPECT_EQ(option("speed"), "(0)") << "a refused plan";
  ASSERT_TRUE(commit(mod_plan::plan()));
  EXPECT_EQ(option("speed"), "12");
  // "12" needs three bytes with its NUL. Size 2 gives a refusal rather than a shortened "1", and
  // size 3 just fits.
  EXPECT_EQ(option("speed", 2), "(0)") << "no room for the NUL";
  EXPECT_EQ(option("speed", 3), "12");
  EXPECT_EQ(option("speed", 0), "(0)");
  EXPECT_EQ(option("label"), "(0)") << "an empty value is no value";
  EXPECT_EQ(option("missing"), "(0)");
  // Starts non-empty so that the check of out[0] proves the buffer is cleared even when the
  // package id is null.
  char out[8] = "x";
  EXPECT_EQ(psx_mod_option_value(nullptr, "feat", "speed", out, sizeof out), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(psx_mod_option_value("test.pkg", "feat", "speed", nullptr, 8), 0);
}

TEST_F(PluginApi, TheCPluginReadsItsOwnResourceOnlyDuringItsCall) {
  // The plugin leaves what it saw in the g_test_plugin globals, and each activation overwrites the
  // texts of the one before.
  ASSERT_EQ(mod_test_plugin_register(0x80012000u), 1);
  ModResolution plan = plugin_plan();
  plan.plugins.push_back({"test.c-plugin", "test.pkg", "other"});
  ASSERT_TRUE(commit(plan));
  char out[64] = "x";
  EXPECT_EQ(psx_mod_current_resource_path("data", out, sizeof out), 0) << "outside a plugin call";
  EXPECT_EQ(out[0], '\0');

  mod_runtime_activate_plugins();
  // Two plan entries with the same plugin id give two calls: activation goes by entry, not by id.
  EXPECT_EQ(g_test_plugin_activations, 2);
  EXPECT_STREQ(g_test_plugin_option, "12");
  // Called last for "other": each feature gets its own file.
  EXPECT_STREQ(g_test_plugin_resource, "/files/other.bin");

  // With the entry of "other" gone, the last call is the one for "feat", and the path changes with
  // it although both resources are still listed.
  rt().active.plugins.pop_back();
  mod_runtime_activate_plugins();
  EXPECT_STREQ(g_test_plugin_resource, "/files/feat.bin");
}

// Log shared by the handlers below. It keeps growing until a test clears it.
std::vector<std::string> g_entries;
CPUState* g_cpu_seen = nullptr;

// Addresses are logged in decimal: 0x80011000 appears as 2147553280.
void entry_a(CPUState* cpu, uint32_t address) {
  g_cpu_seen = cpu;
  g_entries.push_back("a@" + std::to_string(address));
}
void entry_b(CPUState*, uint32_t address) { g_entries.push_back("b@" + std::to_string(address)); }
// Registers on the very address being dispatched, while the walk over its entries is still
// running.
void entry_adding(CPUState*, uint32_t address) {
  g_entries.push_back("adding");
  psx_mod_register_function_entry_plugin("late", address, entry_b);
}

TEST(PluginFunctionEntries, RegisteredOncePerNameAndAddressAndCalledInOrder) {
  EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80011000u, entry_a), 1);
  // The interpreter's dispatch calls the entries from now on.
  EXPECT_EQ(g_psx_mod_function_entry_hook, &psx_mod_function_entry);
  // The pair of name and address is taken, so the new function is refused and entry_a stays, as
  // the "a@" entry below shows. The same name at 0x80011004 is a new pair.
  EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80011000u, entry_b), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("a", 0x80011004u, entry_a), 1);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("b", 0x80011000u, entry_b), 1);
  // Address 0, an empty or null name and a null function are refused, each tried with the other
  // arguments valid.
  EXPECT_EQ(psx_mod_register_function_entry_plugin("c", 0, entry_b), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x80011000u, entry_b), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 0x80011000u, entry_b), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("c", 0x80011000u, nullptr), 0);

  CPUState cpu{};
  psx_mod_function_entry(&cpu, 0x80011000u);
  // Calls follow the order of registration, and the entry at 0x80011004 stays silent.
  EXPECT_EQ(g_entries, (std::vector<std::string>{"a@2147553280", "b@2147553280"}));
  EXPECT_EQ(g_cpu_seen, &cpu);
  g_entries.clear();
  // On the console both addresses reach the same RAM, but entries match on the full 32 bits.
  psx_mod_function_entry(&cpu, 0x00011000u);  // another segment is another address
  psx_mod_function_entry(nullptr, 0x80011000u);
  EXPECT_TRUE(g_entries.empty());

  EXPECT_EQ(psx_mod_register_function_entry_plugin("adder", 0x80011008u, entry_adding), 1);
  psx_mod_function_entry(&cpu, 0x80011008u);
  EXPECT_EQ(g_entries, std::vector<std::string>{"adding"}) << "an entry added during the walk waits";
  // The handler tries to register "late" again and is refused as a duplicate, so entry_b runs
  // once. The log still holds the "adding" of the first walk.
  psx_mod_function_entry(&cpu, 0x80011008u);
  EXPECT_EQ(g_entries, (std::vector<std::string>{"adding", "adding", "b@2147553288"}));
}

class PluginMemory : public memtest::MemoryTest {};

TEST_F(PluginMemory, CodeWordsMarkTheirPageAndBlocksComeFromTheModArea) {
  psx_mod_write_code_word(0x80010000u, 0x24020007u);
  EXPECT_EQ(memtest::ram_word(0x10000), 0x24020007u);
  // Marking goes by page: the written word dirties the page at 0x10000, while the address 0x1000
  // further on stays unmarked.
  EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x11000), 0);
  psx_mod_write_half(0x80010004u, 0xBEEF);
  // The half lands in the low 16 bits of the little-endian word; the upper half is still zero.
  EXPECT_EQ(psx_mod_read_word(0x80010004u), 0xBEEFu);

  EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u) << "alignment not a power of two";
  // Alignment 0 is accepted, unlike 3, for which the allocator returned 0 instead of an address.
  const uint32_t block = psx_mod_alloc_guest_memory(16, 0);
  EXPECT_GE(block, 0x9F000000u);
  EXPECT_LT(block, 0x9F100000u);
  // Memory for GPU DMA comes from a different range than ordinary blocks, starting no lower than
  // 0x80F00000, and respects the requested alignment of 16.
  const uint32_t dma = psx_mod_alloc_gpu_dma_memory(16, 16);
  EXPECT_GE(dma, 0x80F00000u);
  EXPECT_EQ(dma % 16, 0u);
}

}  // namespace
