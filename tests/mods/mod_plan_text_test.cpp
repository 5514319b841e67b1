// Canonical plan text and plan id: reviewed plans pinned as texts, their ids
// checked once with sha256sum.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "mods/mod_plan_text.h"
#include "mods/mod_registry.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_resolve_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace resolve_fixtures;

// Pins the canonical text of plans and the ids made from it. fill supplies a legacy package and
// one with writes, an overlay, a plugin and a resource, so a single plan shows these kinds of line
// in their order. The id is the SHA-256 of the text, so a change in wording, order or number
// format changes the id as well.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kE(64, 'e');

// SetUp registers the plugin and writes the payload that fill's package p refers to, so both exist
// before resolve. TearDown clears the plugin, whose registration lives outside the fixture object.
class ModPlanText : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mod_register_activation_plugin("psx.pgxp", [] {}));
    ASSERT_TRUE(psx_test::write_file(payload_.file("overlay.bin"), "OVERLAY"));
  }
  void TearDown() override { mod_clear_plugins_for_tests(); }

  // lg: a legacy package with options and its derived disc chosen; p:
  // writes, an overlay, a plugin and a resource, with a feature whose stored
  // choice has enabled_set false.
  void fill(ModPackageManager& catalog) {
    add(catalog, legacy_with_derived_disc("2.1.0"));
    catalog.selections["lg"].enabled = true;
    // The derived disc depends on this mode; with slow its line would drop out of the plan text.
    catalog.selections["lg"].values["mode"] = "fast";

    ModPackage p = mod_fixtures::package(
        "p", "1.0.0", {mod_fixtures::feature("f", true), mod_fixtures::feature("g"), mod_fixtures::feature("h", true)});
    p.targets = {{"*", "", ""}};
    p.options = {mod_fixtures::integer_option("f", "speed", "1"), mod_fixtures::integer_option("g", "level", "0")};
    ModPatch exe;
    exe.feature = "f";
    exe.address = 0x8001F0;
    exe.expected = {0x00, 0x00};
    exe.replace = {0x01, 0x02};
    ModPatch raw;
    raw.feature = "f";
    raw.target = ModPatchTarget::disc_raw;
    raw.address = 0x9318;
    raw.expected = {0xAA, 0xBB, 0xCC, 0xDD};
    // The sparse patch guards four bytes but owns one: offset 2, where cc becomes 12.
    ModPatchField field;
    field.offset = 2;
    field.replace = {0x12};
    raw.fields = {field};
    p.patches = {exe, raw};
    ModOverlay overlay;
    overlay.feature = "f";
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 0x800;
    overlay.file = payload_.file("overlay.bin");
    overlay.size = 7;
    overlay.sha256 = fingerprint_text("OVERLAY");
    overlay.expected_sha256 = kE;
    p.overlays = {overlay};
    ModPlugin plugin;
    plugin.feature = "f";
    plugin.id = "psx.pgxp";
    p.plugins = {plugin};
    ModResource art;
    art.feature = "f";
    art.id = "art";
    p.resources = {art};
    add(catalog, p);
    ModSelection& s = catalog.selections["p"];
    s.features["f"].values["speed"] = "2";
    s.features["f"].resources["art"] = "/art/cover.png";
    s.features["h"].enabled = false;  // enabled_set false: h shows its default
  }

  psx_test::TempDir payload_;
};

TEST_F(ModPlanText, EmptyPlan) {
  const ModPackageManager catalog("/nonexistent");
  const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(canonical_plan_text(plan, catalog.selections, kDisc), "source_disc=" + kDisc + "\n");
  // printf 'source_disc=%s\n' $(printf 'd%.0s' {1..64}) | sha256sum
  EXPECT_EQ(plan.plan_id, "777613cd12b872b1f64b805a86ce7fba3e2ad06052cf8acd4a762b054b391d69");
}

TEST_F(ModPlanText, ReviewedPlan) {
  ModPackageManager catalog("/nonexistent");
  fill(catalog);
  const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  const std::string text = canonical_plan_text(plan, catalog.selections, kDisc);
  // Packages come first with their features and options, then writes, overlay, derived disc,
  // plugin and resource. Values nobody selected are written out too: lg's n=3 and g's level=0
  // appear, the latter even though g is disabled. Addresses are hex without a prefix, while the
  // disc size is decimal.
  EXPECT_EQ(text, "source_disc=" + kDisc + "\n" +
                      "lg@2.1.0\n"
                      "feature:legacy=enabled\n"
                      "feature:legacy:mode=fast\n"
                      "feature:legacy:n=3\n"
                      "p@1.0.0\n"
                      "feature:f=enabled\n"
                      "feature:f:speed=2\n"
                      "feature:g=disabled\n"
                      "feature:g:level=0\n"
                      "feature:h=enabled\n"
                      "main_exe@8001f0:0000>0102:p:f\n"
                      "sparse_disc_raw@9318:guard=aabbccdd:owned=2=12,:p:f\n"
                      "disc_user_overlay@800:" + fingerprint_text("OVERLAY") + ":" + kE + ":p:f\n" +
                      "derived_disc:vcdiff:" + kA + ":1000000:" + kB + ":lg\n" +
                      "plugin:psx.pgxp:p:f\n"
                      "resource:p:f:art=/art/cover.png\n");
  // The text above through printf into sha256sum.
  EXPECT_EQ(plan.plan_id, "1b577ee03046abcab980a885d0ca3b8ed4520982c249d49ce0e2a2ebf9254f0c");
  // The fixed id above pins the value; this line shows that it is made from exactly the text
  // compared before.
  EXPECT_EQ(plan.plan_id, fingerprint_text(text));
}

TEST_F(ModPlanText, IdFollowsWhatTheRuntimeWouldDoAndTheChoicesOnly) {
  ModPackageManager catalog("/nonexistent");
  fill(catalog);
  const std::string id = catalog.resolve(kGame, kExe, kDisc).plan_id;
  // Two empty ids would compare equal, so the length is checked before the comparisons below.
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(catalog.resolve(kGame, std::string(64, '1'), kDisc).plan_id, id);  // another executable
  EXPECT_NE(catalog.resolve(kGame, kExe, std::string(64, '1')).plan_id, id);   // another disc

  // The two writes remain, but the option line goes from speed=2 to speed=3 and the id changes
  // with it. Setting the value back restores the id, so it depends on the present choices and not
  // on earlier ones.
  catalog.selections["p"].features["f"].values["speed"] = "3";  // no patch reads it
  const ModResolution changed = catalog.resolve(kGame, kExe, kDisc);
  EXPECT_NE(changed.plan_id, id);
  EXPECT_EQ(changed.writes.size(), 2u);
  catalog.selections["p"].features["f"].values["speed"] = "2";
  EXPECT_EQ(catalog.resolve(kGame, kExe, kDisc).plan_id, id);
}

// A key is a one-byte range with an exclusive end, address plus 1. For 0xffffffff the end is
// 0x100000000, which 32-bit arithmetic would wrap to 0.
TEST(ModPlanTextKeys, ByteResource) {
  EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0x9310), "disc_raw:0x9310-0x9311");
  EXPECT_EQ(byte_resource(ModPatchTarget::disc_user, 0), "disc_user:0x0-0x1");
  EXPECT_EQ(byte_resource(ModPatchTarget::main_exe, 0xFFFFFFFFu), "main_exe:0xffffffff-0x100000000");
}

}  // namespace
