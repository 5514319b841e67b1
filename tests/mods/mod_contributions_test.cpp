// Resolution, second stage: disc overlays with their payloads, plugin
// activations and chosen resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "mods/mod_registry.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_resolve_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace resolve_fixtures;

// Target condition handed to the manifests that carry overlays; the plugin and resource tests do
// without it.
const std::string kDiscTarget = "disc_sha256 = \"" + kDisc + "\"\n";

// The digest comes from the payload text, not from a file, so the caller must store the same bytes
// under that file name. Extra ends the table, which makes keys such as order or when_feature part
// of this overlay.
std::string overlay(const std::string& file, const std::string& payload, uint64_t offset, const std::string& extra = "",
                    const std::string& feature = "f") {
  return "\n[[overlay]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
         "\nfile = \"" + file + "\"\nsha256 = \"" + fingerprint_text(payload) + "\"\n" + extra;
}

// One overlay becomes payload@offset with the offset in decimal, so 0x20 reads as @32. The text
// comes from the bytes held in the plan, not from the file on disk.
std::vector<std::string> overlay_files(const ModResolution& plan) {
  std::vector<std::string> out;
  for (const ModResolution::Overlay& o : plan.overlays) {
    out.push_back(std::string(o.payload.begin(), o.payload.end()) + "@" + std::to_string(o.offset));
  }
  return out;
}

TEST(ModResolveOverlays, StableOrderAndPayloadsCarriedIntoThePlan) {
  ModsFolder mods;
  mods.write("o",
             manifest("o",
                      feature("f", true) + overlay("b.bin", "BB", 0x10, "order = 2\n") +
                          overlay("a.bin", "AA", 0x20, "order = 1\n") + overlay("c.bin", "CC", 0x30, "order = 1\n"),
                      "", "1.0.0", kDiscTarget),
             "1.0.0", {{"a.bin", "AA"}, {"b.bin", "BB"}, {"c.bin", "CC"}});
  mods.scan();
  const ModResolution plan = mods.resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  // b.bin is listed first but has order 2. The two with order 1 come before it and, being equal,
  // keep their manifest order: a, then c.
  EXPECT_EQ(overlay_files(plan), (std::vector<std::string>{"AA@32", "CC@48", "BB@16"}));
  EXPECT_EQ(plan.overlays[0].sha256, fingerprint_text("AA"));
  EXPECT_EQ(plan.overlays[0].target, ModPatchTarget::disc_user);
  EXPECT_EQ(plan.overlays[0].package + "/" + plan.overlays[0].feature, "o/f");
}

TEST(ModResolveOverlays, PayloadChangedOrMissingAfterInstallation) {
  ModsFolder mods;
  const std::filesystem::path folder =
      mods.write("o",
                 manifest("o", feature("f", true) + overlay("a.bin", "AAAA", 0) + overlay("b.bin", "BBBB", 0x100),
                          "", "1.0.0", kDiscTarget),
                 "1.0.0", {{"a.bin", "AAAA"}, {"b.bin", "BBBB"}});
  mods.scan();
  // The files are altered after the scan and no second scan follows, so it is resolve that must
  // notice. With the length unchanged, the digest has to catch this one.
  ASSERT_TRUE(psx_test::write_file((folder / "a.bin").string(), "AAAB"));  // same length, other bytes
  std::filesystem::remove(folder / "b.bin");
  // Both overlays are reported: the first failure does not hide the second.
  EXPECT_EQ(mods.resolve().errors, (std::vector<std::string>{
                                       "o/f: overlay payload changed after installation",
                                       "o/f: cannot open " + (folder / "b.bin").string(),
                                   }));
  ASSERT_TRUE(psx_test::write_file((folder / "b.bin").string(), "BBBBB"));  // longer
  // Restoring the original bytes clears the first error without a scan, because payloads are read
  // anew at resolve.
  ASSERT_TRUE(psx_test::write_file((folder / "a.bin").string(), "AAAA"));
  EXPECT_EQ(mods.resolve().errors, std::vector<std::string>{"o/f: overlay payload changed after installation"});
}

TEST(ModResolveOverlays, FeaturePredicatesReadTheNamedPackagesOwnSelection) {
  ModsFolder mods;
  // Yields one inline-table line for overlay's extra argument, so the condition belongs to that
  // overlay alone.
  const auto when = [](const std::string& package, const std::string& feature, bool enabled) {
    return "when_feature = { package = \"" + package + "\", feature = \"" + feature +
           "\", enabled = " + (enabled ? "true" : "false") + " }\n";
  };
  std::string body = feature("f", true) + feature("g");
  body += overlay("1.bin", "1", 1, when("x", "y", true));   // x is not active: off
  body += overlay("2.bin", "2", 2, when("x", "y", false));  // taken
  body += overlay("3.bin", "3", 3, when("o", "g", true));   // own feature g: follows it
  body += overlay("4.bin", "4", 4, when("w", "y", true));   // w active, y on by its own selection
  body += overlay("5.bin", "5", 5, when("w", "nope", false));  // a feature w lacks counts as off
  mods.write("o", manifest("o", body, "", "1.0.0", kDiscTarget), "1.0.0",
             {{"1.bin", "1"}, {"2.bin", "2"}, {"3.bin", "3"}, {"4.bin", "4"}, {"5.bin", "5"}});
  // f is on by default and keeps w active, while y starts off and depends on the selection made
  // below.
  mods.write("w", manifest("w", feature("f", true) + feature("y")));
  mods.write("x", manifest("x", feature("y", true)));
  mods.scan();
  // y is the one feature of x and is on by default, so turning it off leaves x inactive. The
  // condition must follow the selection, not the manifest's default.
  mods.catalog.selections["x"].features["y"] = mod_fixtures::chosen(false);  // x takes no part
  mods.catalog.selections["w"].features["y"] = mod_fixtures::chosen(true);
  ModResolution plan = mods.resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  // Overlay 1 wants x/y on and it is off; overlay 3 wants g on and it is off by default. Both are
  // left out without an error.
  EXPECT_EQ(overlay_files(plan), (std::vector<std::string>{"2@2", "4@4", "5@5"}));

  // Turning on g changes the result without a scan, and 3 takes its manifest place between 2 and
  // 4.
  mods.catalog.selections["o"].features["g"] = mod_fixtures::chosen(true);
  plan = mods.resolve();
  EXPECT_EQ(overlay_files(plan), (std::vector<std::string>{"2@2", "3@3", "4@4", "5@5"}));
}

class ModResolvePlugins : public testing::Test {
 protected:
  // Just test.one is known at the start, so the test can register the others step by step and
  // watch the errors shrink.
  void SetUp() override { ASSERT_TRUE(mod_register_activation_plugin("test.one", [] {})); }
  void TearDown() override { mod_clear_plugins_for_tests(); }
};

TEST_F(ModResolvePlugins, RegisteredPluginsInOrderUnregisteredRefused) {
  ModsFolder mods;
  const auto plugin = [](const std::string& id, int order, const std::string& feature = "f") {
    return "\n[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\norder = " + std::to_string(order) + "\n";
  };
  // Listed out of order on purpose: test.two has order 1 and stands before test.one with order 0.
  mods.write("p", manifest("p", feature("f", true) + feature("g") + plugin("test.two", 1) + plugin("test.one", 0) +
                                    plugin("psx.none", 2) + plugin("psx.off", 0, "g")));
  mods.scan();
  // The errors follow the order values, test.two (1) before psx.none (2). psx.off is unregistered
  // as well, but its feature g is off, so it is not looked up.
  EXPECT_EQ(mods.resolve().errors, (std::vector<std::string>{"p/f: trusted plugin is unavailable: test.two",
                                                              "p/f: trusted plugin is unavailable: psx.none"}));

  // A vblank plugin counts as available just as an activation plugin does.
  ASSERT_TRUE(mod_register_vblank_plugin("test.two", [] {}));
  EXPECT_EQ(mods.resolve().errors, std::vector<std::string>{"p/f: trusted plugin is unavailable: psx.none"});
  ASSERT_TRUE(mod_register_activation_plugin("psx.none", [] {}));
  const ModResolution plan = mods.resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  std::vector<std::string> ids;
  for (const ModResolution::Plugin& p : plan.plugins) ids.push_back(p.id + " " + p.package + "/" + p.feature);
  EXPECT_EQ(ids, (std::vector<std::string>{"test.one p/f", "test.two p/f", "psx.none p/f"}));
}

TEST(ModResolveResources, ChosenPathsOfFeaturesThatAreOn) {
  ModsFolder mods;
  const auto resource = [](const std::string& feature, const std::string& id, bool required) {
    return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\nrequired = " + (required ? "true" : "false") + "\n";
  };
  // Covers the three situations: required and optional resources of a feature that is on, and a
  // required one of g, which is off.
  mods.write("r", manifest("r", feature("f", true) + feature("g") + resource("f", "art", true) +
                                    resource("f", "music", false) + resource("g", "voice", true) +
                                    resource("f", "font", false)));
  mods.scan();
  // Just art is missing: music and font are optional, and voice does not matter while g is off.
  EXPECT_EQ(mods.resolve().errors, std::vector<std::string>{"r/f: required resource not selected: art"});

  // Setting resources alone does not switch the feature: f stays on by its default. Font is given
  // before art here, while the plan lists art first.
  mods.catalog.selections["r"].features["f"].resources = {{"font", "/fonts/a.ttf"}, {"art", "/pics"}};
  ModResolution plan = mods.resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  ASSERT_EQ(plan.resources.size(), 2u);  // manifest order, the unchosen optional one left out
  EXPECT_EQ(plan.resources[0].id + "=" + plan.resources[0].path.string(), "art=/pics");
  EXPECT_EQ(plan.resources[1].id + "=" + plan.resources[1].path.string(), "font=/fonts/a.ttf");

  // With g on, its required voice counts too, and the plan fails although the resources of f are
  // still chosen.
  mods.catalog.selections["r"].features["g"] = mod_fixtures::chosen(true);
  EXPECT_EQ(mods.resolve().errors, std::vector<std::string>{"r/g: required resource not selected: voice"});
}

}  // namespace
