// The plugin and built-in resolver registries.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_registry.h"
#include "psx_mod_plugin.h"

namespace {

using namespace PSXBrenmarkV4;

// One counter for each function below. The plugin functions take no arguments, so counting is how
// a test tells which one ran.
int g_calls[3];
void first() { ++g_calls[0]; }
void second() { ++g_calls[1]; }
void third() { ++g_calls[2]; }

// The registries outlive a single test and refuse repeated ids, so they are emptied before each
// one; otherwise a "p" left by one test would make another's first registration fail.
class ModRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
    g_calls[0] = g_calls[1] = g_calls[2] = 0;
  }
};

TEST_F(ModRegistry, IdsFollowThePackageIdRule) {
  // 96 characters is the longest id allowed. A dot may stand inside an id but not at either end,
  // and capitals, spaces and slashes are refused.
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"a.b_c-d9", true}, {"", false},
      {".a", false},                {"a.", false},                 {"A", false},        {"a b", false},
      {"a/b", false},               {"x", true},
  };
  for (const auto& c : cases) {
    // The accepted ids all differ, so a false here comes from the id rule and not from a
    // duplicate.
    EXPECT_EQ(mod_register_activation_plugin(c.id, first), c.ok) << c.id;
    EXPECT_EQ(mod_plugin_registered(c.id), c.ok) << c.id;
    // The same id is free again here, as resolvers are kept apart from plugins.
    EXPECT_EQ(mod_register_builtin_resolver(c.id, [](auto&, auto&, auto&, auto&, auto&) { return true; }), c.ok)
        << c.id;
  }
}

// An id has one slot for activation and one for vblank, each filled once; a later function is
// refused and doesn't replace the first.
TEST_F(ModRegistry, TheFirstFunctionOfAKindStays) {
  EXPECT_TRUE(mod_register_activation_plugin("p", first));
  EXPECT_FALSE(mod_register_activation_plugin("p", second));
  EXPECT_TRUE(mod_register_vblank_plugin("p", third)) << "the vblank slot is free";
  EXPECT_FALSE(mod_register_vblank_plugin("p", second));
  EXPECT_FALSE(mod_register_activation_plugin("q", nullptr));
  EXPECT_FALSE(mod_plugin_registered("q")) << "a refused registration leaves no entry";
  mod_invoke_activation_plugin("p");
  mod_invoke_vblank_plugin("p");
  mod_invoke_vblank_plugin("p");
  // Invoking an unknown id, or the refused "q", does nothing.
  mod_invoke_activation_plugin("absent");
  mod_invoke_vblank_plugin("q");
  // The refused second() never ran, while third() ran once for each of the two vblank calls.
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(g_calls[1], 0);
  EXPECT_EQ(g_calls[2], 2);
}

TEST_F(ModRegistry, EitherFunctionRegistersAnId) {
  EXPECT_TRUE(mod_register_vblank_plugin("only.vblank", first));
  EXPECT_TRUE(mod_plugin_registered("only.vblank"));
  // The id is known but has no activation function, so the call does nothing, and the vblank
  // function isn't used in its place.
  mod_invoke_activation_plugin("only.vblank");
  EXPECT_EQ(g_calls[0], 0);
  EXPECT_FALSE(mod_plugin_registered("Only.vblank")) << "ids compare exactly";
  mod_clear_plugins_for_tests();
  EXPECT_FALSE(mod_plugin_registered("only.vblank"));
}

// The C functions report 1 or 0 and share the registry with the C++ ones, as the last check shows.
// They add a refusal of null ids, which a std::string parameter can't express.
TEST_F(ModRegistry, CEntryPoints) {
  EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
  EXPECT_EQ(psx_mod_register_activation_plugin("c.plugin", first), 1);
  EXPECT_EQ(psx_mod_register_activation_plugin("c.plugin", second), 0);
  EXPECT_EQ(psx_mod_register_vblank_plugin("c.plugin", second), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, second), 0);
  // Refused by the id rule, which admits no capitals.
  EXPECT_EQ(psx_mod_register_vblank_plugin("C", second), 0);
  EXPECT_TRUE(mod_plugin_registered("c.plugin"));
}

TEST_F(ModRegistry, ResolversFirstWinsAndAnEmptyCallableIsRefused) {
  // A default-constructed resolver holds no function; the null result of the lookup shows that
  // refusing it left no entry.
  EXPECT_FALSE(mod_register_builtin_resolver("r", ModBuiltinResolver()));
  EXPECT_EQ(mod_find_builtin_resolver("r"), nullptr);
  EXPECT_TRUE(mod_register_builtin_resolver("r", [](auto&, auto&, auto&, auto&, auto&) { return true; }));
  EXPECT_FALSE(mod_register_builtin_resolver("r", [](auto&, auto&, auto&, auto&, auto&) { return false; }));
  const ModBuiltinResolver* r = mod_find_builtin_resolver("r");
  ASSERT_NE(r, nullptr);
  // Empty arguments, there only to satisfy the signature; the resolvers under test ignore them.
  ModPackage package;
  ModSelection selection;
  ModActivePackages active;
  std::map<std::string, ModSelection> selections;
  std::vector<ModResolution::Write> writes;
  std::vector<std::string> errors;
  // The two lambdas differ only in their result, so true proves that the first one was kept.
  EXPECT_TRUE((*r)(package, selection, ModBuiltinResolverContext{active, selections}, writes, errors));
  // The pointer r refers to the registry's entry and must not be used after this.
  mod_clear_builtin_resolvers_for_tests();
  EXPECT_EQ(mod_find_builtin_resolver("r"), nullptr);
}

}  // namespace
