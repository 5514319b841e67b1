// Resolution, third stage: one derived disc, duplicate plugins, write
// validity, guards and owned bytes, overlays; the earlier contribution wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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

constexpr ModPatchTarget kUser = ModPatchTarget::disc_user;
constexpr ModPatchTarget kRaw = ModPatchTarget::disc_raw;

// Builds a package whose features are created with true, so the cases need no selections of their
// own. The first feature listed is the default owner in the helpers below, so the list must not be
// empty.
ModPackage contributor(const std::string& id, const std::vector<std::string>& features) {
  std::vector<ModFeature> list;
  for (const std::string& f : features) list.push_back(mod_fixtures::feature(f, true));
  ModPackage p = mod_fixtures::package(id, "1.0.0", list);
  // The wildcard with two empty fields lets the package apply to the game, executable and disc
  // passed to resolve.
  p.targets = {{"*", "", ""}};
  return p;
}

// A patch that replaces its full guarded range. Guard and replacement are hex text, two digits a
// byte, and should be equally long: resolution refuses a replacement shorter than its guard.
void whole(ModPackage& p, ModPatchTarget target, uint64_t address, const std::string& guard,
           const std::string& replace, const std::string& feature = "") {
  ModPatch patch;
  patch.feature = feature.empty() ? p.features[0].id : feature;
  patch.target = target;
  patch.address = address;
  patch.expected = bytes_of(guard);
  patch.replace = bytes_of(replace);
  p.patches.push_back(patch);
}

// A patch that guards a range but writes just the listed fields. Offsets count from address: field
// 1 of a patch at 0x9310 is the byte 0x9311. Guarded bytes outside the fields are checked but not
// owned.
void sparse(ModPackage& p, ModPatchTarget target, uint64_t address, const std::string& guard,
            std::vector<std::pair<int64_t, std::string>> fields) {
  ModPatch patch;
  patch.feature = p.features[0].id;
  patch.target = target;
  patch.address = address;
  patch.expected = bytes_of(guard);
  for (const auto& [offset, bytes] : fields) {
    ModPatchField f;
    f.offset = offset;
    f.replace = bytes_of(bytes);
    patch.fields.push_back(f);
  }
  p.patches.push_back(patch);
}

void plugin(ModPackage& p, const std::string& id, const std::string& feature = "") {
  ModPlugin entry;
  entry.feature = feature.empty() ? p.features[0].id : feature;
  entry.id = id;
  p.plugins.push_back(entry);
}

class ModResolveCollisions : public testing::Test {
 protected:
  // The plugin has to be registered, or the plugin cases would be refused as unavailable before
  // ownership is compared. The registry outlives a test, hence the clearing in TearDown, which
  // also drops the resolvers one test registers.
  void SetUp() override { ASSERT_TRUE(mod_register_activation_plugin("psx.pgxp", [] {})); }
  void TearDown() override {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
  }

  // A payload file beside the test, named in the package's overlay list.
  void overlay(ModPackage& p, ModPatchTarget target, uint64_t offset, const std::string& hex,
               const std::string& expected_sha256 = "") {
    const std::vector<uint8_t> raw = bytes_of(hex);
    const std::string bytes(raw.begin(), raw.end());
    // The counter gives the payloads of one test separate names, so two overlays of the same case
    // do not overwrite each other.
    const std::string path = payloads_.file(std::to_string(next_++) + ".bin");
    ASSERT_TRUE(psx_test::write_file(path, bytes));
    ModOverlay o;
    o.feature = p.features[0].id;
    o.target = target;
    o.offset = offset;
    o.file = path;
    o.size = bytes.size();
    // The digest is taken from the bytes just written, because resolve reads the file again and
    // refuses a payload that no longer matches.
    o.sha256 = fingerprint_text(bytes);
    o.expected_sha256 = expected_sha256;
    p.overlays.push_back(o);
  }

  psx_test::TempDir payloads_;
  int next_ = 0;
};

// Flattens the structured fields to one line for the case table; the message is checked separately
// against the plan's errors.
std::string diagnostic_line(const ModResolution::Diagnostic& d) {
  return d.resource + " | " + d.package + "/" + d.feature + " | " + d.other_package + "/" + d.other_feature;
}

// Package a is added before b with the same version, so in the cases across packages a is the kept
// side and b the refused one. Reported ranges are half-open: 0x103-0x104 is the single byte 0x103.
TEST_F(ModResolveCollisions, ContributionPairs) {
  struct Case {
    const char* name;
    std::function<void(ModPackage& a, ModPackage& b)> setup;
    std::vector<std::string> errors;       // empty: the plan succeeds
    std::vector<std::string> diagnostics;  // resource | refused | kept
    // Failing cases leave both counts at 0, which checks that a refused plan carries no writes or
    // overlays.
    size_t writes = 0;                     // on success
    size_t overlays = 0;
  };
  const Case cases[] = {
      {"guards disagree at 0x103",
       [](ModPackage& a, ModPackage& b) {
         // The guards cover 0x100-0x103 and 0x102-0x105. At 0x102 both expect 00; at 0x103 a
         // expects 00 and b expects 11, so no disc could satisfy both.
         whole(a, kUser, 0x100, "00000000", "01000000");
         whole(b, kUser, 0x102, "00110000", "00110001");
       },
       {"b/fb has an incompatible guard at disc_user:0x103-0x104 with a/fa"},
       {"disc_user:0x103-0x104 | b/fb | a/fa"}},
      {"the same write twice",
       [](ModPackage& a, ModPackage& b) {
         // Identical writes are merged, so the plan holds one, not two.
         whole(a, kUser, 0x100, "0000", "0102");
         whole(b, kUser, 0x100, "0000", "0102");
       },
       {}, {}, 1},
      {"whole and sparse agree on the byte",
       [](ModPackage& a, ModPackage& b) {
         // Both put 11 at 0x9311, so they agree, but a full write and a field write are not the
         // same contribution and both stay in the plan.
         whole(a, kRaw, 0x9310, "aabbccdd", "aa11ccdd");
         sparse(b, kRaw, 0x9310, "aabbccdd", {{1, "11"}});
       },
       {}, {}, 2},
      {"whole and sparse differ on the byte",
       [](ModPackage& a, ModPackage& b) {
         whole(a, kRaw, 0x9310, "aabbccdd", "aa11ccdd");
         sparse(b, kRaw, 0x9310, "aabbccdd", {{1, "22"}});
       },
       {"b/fb collides at disc_raw:0x9311-0x9312 with a/fa"},
       {"disc_raw:0x9311-0x9312 | b/fb | a/fa"}},
      {"sparse field on a byte the whole write leaves as guarded",
       [](ModPackage& a, ModPackage& b) {
         // A full write owns its whole range, even bytes it sets to their guarded value. At 0x9312
         // a writes cc over cc, and b's 33 collides with that.
         whole(a, kRaw, 0x9310, "aabbccdd", "11bbccdd");
         sparse(b, kRaw, 0x9310, "aabbccdd", {{2, "33"}});
       },
       {"b/fb collides at disc_raw:0x9312-0x9313 with a/fa"},
       {"disc_raw:0x9312-0x9313 | b/fb | a/fa"}},
      {"sparse writes on disjoint fields of one guard",
       [](ModPackage& a, ModPackage& b) {
         // The guards are equal and the owned bytes are 0x10 and 0x13, so nothing meets even
         // though the guarded ranges are the same.
         sparse(a, kRaw, 0x10, "aabbccdd", {{0, "01"}});
         sparse(b, kRaw, 0x10, "aabbccdd", {{3, "02"}});
       },
       {}, {}, 2},
      {"lowest differing owned byte named",
       [](ModPackage& a, ModPackage& b) {
         // At 0x80010001 both write 01. At 0x80010002 a has 02 and b has ff, which is reported;
         // the next byte differs too but adds no second error.
         whole(a, ModPatchTarget::main_exe, 0x80010000, "00000000", "00010203");
         whole(b, ModPatchTarget::main_exe, 0x80010001, "000000", "01ffff");
       },
       {"b/fb collides at main_exe:0x80010002-0x80010003 with a/fa"},
       {"main_exe:0x80010002-0x80010003 | b/fb | a/fa"}},
      {"the first write that decides ends the comparison",
       [](ModPackage& a, ModPackage& b) {
         // b writes 01 at 0x1, where it agrees with fa, and 03 at 0x2, where fa2 has 02. Agreement
         // with one owner does not end the search, so the error names fa2.
         whole(a, kUser, 0x0, "0000", "0101");
         whole(a, kUser, 0x2, "0000", "0202", "fa2");
         whole(b, kUser, 0x1, "0000", "0103");
       },
       {"b/fb collides at disc_user:0x2-0x3 with a/fa2"},
       {"disc_user:0x2-0x3 | b/fb | a/fa2"}},
      {"overlay agrees with a write",
       [this](ModPackage& a, ModPackage& b) {
         // The overlay covers 0xff and 0x100. The one shared byte, 0x100, is 01 on both sides.
         whole(a, kUser, 0x100, "0000", "0102");
         overlay(b, kUser, 0xff, "ee01");
       },
       {}, {}, 1, 1},
      {"overlay differs from a write",
       [this](ModPackage& a, ModPackage& b) {
         // One byte longer than before: the overlay now puts 03 at 0x101, where the write has 02.
         whole(a, kUser, 0x100, "0000", "0102");
         overlay(b, kUser, 0xff, "ee0103");
       },
       {"b/fb collides at disc_user:0x101-0x102 with a/fa"},
       {"disc_user:0x101-0x102 | b/fb | a/fa"}},
      {"write and overlay of two address spaces never meet",
       [this](ModPackage& a, ModPackage& b) {
         // The number 0x100 is the same, but raw and user offsets are compared within their own
         // target and not translated into each other.
         whole(a, kRaw, 0x100, "0000", "0102");
         overlay(b, kUser, 0x100, "ffff");
       },
       {}, {}, 1, 1},
      {"one diagnostic for an overlay refused by a write",
       [this](ModPackage& a, ModPackage& b) {
         // Writes are settled before overlays. b's overlay differs from a's overlay at 0x0 and
         // from b's own write at 0x1; the write is met first, so 0x1 is named although 0x0 is
         // lower, and the overlay gets no second diagnostic. A feature can therefore collide with
         // itself.
         overlay(a, kUser, 0x0, "aa01");  // agrees with b's write
         whole(b, kUser, 0x1, "00", "01");
         overlay(b, kUser, 0x0, "bbbb");  // differs from both
       },
       {"b/fb collides at disc_user:0x1-0x2 with b/fb"},
       {"disc_user:0x1-0x2 | b/fb | b/fb"}},
      {"the same overlay twice",
       [this](ModPackage& a, ModPackage& b) {
         overlay(a, kUser, 0x10, "0102", std::string(64, 'c'));
         overlay(b, kUser, 0x10, "0102", std::string(64, 'c'));
       },
       {}, {}, 0, 1},
      {"overlays agreeing where they meet",
       [this](ModPackage& a, ModPackage& b) {
         // The overlays cover 0x10-0x11 and 0x11-0x12 and both have 02 at 0x11. They agree but are
         // not identical, so both are kept.
         overlay(a, kUser, 0x10, "0102", std::string(64, 'c'));
         overlay(b, kUser, 0x11, "0203");
       },
       {}, {}, 0, 2},
      {"overlays differing where they meet",
       [this](ModPackage& a, ModPackage& b) {
         overlay(a, kRaw, 0x10, "010203");
         overlay(b, kRaw, 0x11, "0299");
       },
       {"b/fb collides at disc_raw:0x12-0x13 with a/fa"},
       {"disc_raw:0x12-0x13 | b/fb | a/fa"}},
      {"psx.pgxp from two packages",
       [](ModPackage& a, ModPackage& b) {
         // Unlike equal bytes, an equal plugin id is no agreement: a plugin has one owning
         // feature.
         plugin(a, "psx.pgxp");
         plugin(b, "psx.pgxp");
       },
       {"b/fb collides at plugin:psx.pgxp with a/fa"},
       {"plugin:psx.pgxp | b/fb | a/fa"}},
      {"psx.pgxp twice from one feature",
       [](ModPackage& a, ModPackage&) {
         // A repeat from the same owner is dropped without an error; the plugin count in the loop
         // below expects one.
         plugin(a, "psx.pgxp");
         plugin(a, "psx.pgxp");
       },
       {}, {}},
      {"psx.pgxp from two features of one package",
       [](ModPackage& a, ModPackage&) {
         // fa2 is listed first here and so keeps the plugin. The order of the plugin entries
         // decides, not the order in which the features were declared.
         plugin(a, "psx.pgxp", "fa2");
         plugin(a, "psx.pgxp", "fa");
       },
       {"a/fa collides at plugin:psx.pgxp with a/fa2"},
       {"plugin:psx.pgxp | a/fa | a/fa2"}},
  };
  for (const Case& c : cases) {
    ModPackage a = contributor("a", {"fa", "fa2"});
    ModPackage b = contributor("b", {"fb"});
    c.setup(a, b);
    // The folder is not scanned; the packages are put straight into the catalog.
    ModPackageManager catalog("/nonexistent");
    add(catalog, a);
    add(catalog, b);
    const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
    EXPECT_EQ(plan.errors, c.errors) << c.name;
    std::vector<std::string> diagnostics;
    for (const ModResolution::Diagnostic& d : plan.diagnostics) {
      diagnostics.push_back(diagnostic_line(d));
      EXPECT_NE(std::find(plan.errors.begin(), plan.errors.end(), d.message), plan.errors.end()) << c.name;
    }
    EXPECT_EQ(diagnostics, c.diagnostics) << c.name;
    EXPECT_EQ(plan.ok, c.errors.empty()) << c.name;
    EXPECT_EQ(plan.writes.size(), c.writes) << c.name;
    EXPECT_EQ(plan.overlays.size(), c.overlays) << c.name;
    if (!plan.ok) {
      // A refused plan keeps its errors and diagnostics but nothing that could be applied.
      EXPECT_TRUE(plan.packages.empty() && plan.plugins.empty() && plan.resources.empty() &&
                  plan.derived_discs.empty() && plan.plan_id.empty())
          << c.name;
    } else if (!a.plugins.empty()) {
      EXPECT_EQ(plan.plugins.size(), 1u) << c.name;
    }
  }
}

TEST_F(ModResolveCollisions, TwoDerivedDiscsRefuseThePlan) {
  ModPackageManager catalog("/nonexistent");
  // Added as b, then a, while the message lists a, b: the names come out in id order, not in the
  // order of adding.
  for (const std::string id : {"b", "a"}) {
    ModPackage p = mod_fixtures::legacy_package(id, "1.0.0");
    p.targets = {{"*", "", ""}};
    ModDerivedDisc d;
    d.kind = "vcdiff";
    d.output_size = 1;
    p.derived_discs = {d};
    add(catalog, p);
    catalog.selections[id].enabled = true;
  }
  const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"more than one derived-disc provider is active: a, b"});
  // This refusal is reported as an error alone, without a diagnostic entry.
  EXPECT_TRUE(plan.diagnostics.empty() && plan.derived_discs.empty());
}

TEST_F(ModResolveCollisions, ResolverWritesAreValidatedLikeAllOthers) {
  using Write = ModResolution::Write;
  // Package and feature match the contributor built in the loop, so the expected message can name
  // b/fr.
  const auto w = [](ModPatchTarget target, uint64_t address, std::vector<uint8_t> guard,
                    std::vector<uint8_t> replacement, std::vector<Write::Field> fields = {}) {
    Write write;
    write.target = target;
    write.address = address;
    write.guard = std::move(guard);
    write.replacement = std::move(replacement);
    write.fields = std::move(fields);
    write.package = "b";
    write.feature = "fr";
    return write;
  };
  constexpr ModPatchTarget kMain = ModPatchTarget::main_exe;
  struct Case {
    const char* name;
    Write write;
    bool valid;
  };
  // Range ends are exclusive. A two-byte guest write at 0xFFFFFFFF ends at 0x100000001 and is
  // refused; one byte ends exactly at 2^32 and passes. On disc, UINT64_MAX + 1 would wrap to 0,
  // while UINT64_MAX - 1 with one byte still has a representable end. Fields must be non-empty,
  // ascending and inside the guard: two bytes at offset 1 need a guard of three. Touching fields,
  // 0-1 then 1-3, are allowed.
  const Case cases[] = {
      {"empty guard", w(kUser, 0, {}, {}), false},
      {"replacement shorter than guard", w(kUser, 0, {1, 2}, {3}), false},
      {"fields beside a replacement", w(kUser, 0, {1, 2}, {3, 4}, {{0, {5}}}), false},
      {"empty field", w(kUser, 0, {1, 2}, {}, {{0, {}}}), false},
      {"field past the guard", w(kUser, 0, {1, 2}, {}, {{3, {5}}}), false},
      {"field longer than what is left", w(kUser, 0, {1, 2}, {}, {{1, {5, 6}}}), false},
      {"fields overlapping", w(kUser, 0, {1, 2, 3}, {}, {{0, {5, 6}}, {1, {7}}}), false},
      {"fields out of order", w(kUser, 0, {1, 2, 3}, {}, {{2, {5}}, {0, {7}}}), false},
      {"unknown target", w(static_cast<ModPatchTarget>(7), 0, {1}, {2}), false},
      {"guest range past 2^32", w(kMain, 0xFFFFFFFFu, {1, 2}, {3, 4}), false},
      {"range end past 2^64", w(kRaw, UINT64_MAX, {1}, {2}), false},
      {"guest range ending at 2^32", w(kMain, 0xFFFFFFFFu, {1}, {2}), true},
      {"disc range ending at 2^64 - 1", w(kRaw, UINT64_MAX - 1, {1}, {2}), true},
      {"adjacent fields", w(kUser, 0, {1, 2, 3}, {}, {{0, {5}}, {1, {6, 7}}}), true},
  };
  for (const Case& c : cases) {
    // Cleared so that the name emit can be registered again with this case's write.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "emit", [&c](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                     std::vector<Write>& writes, std::vector<std::string>&) {
          writes.push_back(c.write);
          // The resolver itself reports success, so an error in the plan comes from the check of
          // what it emitted.
          return true;
        }));
    ModPackage b = contributor("b", {"fr"});
    // The part after builtin: is the name registered above.
    b.resolver = "builtin:emit";
    ModPackageManager catalog("/nonexistent");
    add(catalog, b);
    const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
    if (c.valid) {
      EXPECT_TRUE(plan.ok) << c.name << ": " << testing::PrintToString(plan.errors);
    } else {
      EXPECT_EQ(plan.errors, std::vector<std::string>{"b/fr: resolver emitted invalid write"}) << c.name;
      EXPECT_TRUE(plan.diagnostics.empty()) << c.name;
    }
  }
}

}  // namespace
