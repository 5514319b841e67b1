// Resolution, second stage: patches into guarded writes, the legacy derived
// disc and the built-in resolver's call contract.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_registry.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_resolve_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace resolve_fixtures;

// Resolves small packages built in code and compares the resulting plan, written as text, with the
// expected one. The builders make patches whose bytes come from literals, from option n or from
// sparse fields, and resolve_patches wraps them in one package for the table of cases. Later tests
// cover a legacy derived disc and resolvers registered under a name. Those registrations live
// outside the test objects, so their fixture clears them after each test.
constexpr uint64_t kAt = 0x80010000;

// Guard and replacement are hex text, so "0500" stands for the two bytes 05 00.
ModPatch literal(uint64_t address, const std::string& guard, const std::string& replace, int64_t order = 0) {
  ModPatch p;
  p.feature = "f";
  p.address = address;
  p.expected = bytes_of(guard);
  p.replace = bytes_of(replace);
  p.order = order;
  return p;
}

// Leaves replace empty: resolution makes the bytes from n's value plus addend, encoded and placed
// at offset within the guarded range. With offset 2, u16le and n at 300 (0x012c), four zero bytes
// become 00 00 2c 01.
ModPatch from_option(const std::vector<uint8_t>& guard, ModValueEncoding encoding, int64_t offset = 0,
                     int64_t addend = 0, bool omit_when_default = false) {
  ModPatch p;
  p.feature = "f";
  p.address = kAt;
  p.expected = guard;
  p.replace_from_option = "n";
  p.replace_from_encoding = encoding;
  p.replace_from_offset = offset;
  p.replace_from_addend = addend;
  p.omit_when_default = omit_when_default;
  return p;
}

ModPatchField option_field(int64_t offset, ModValueEncoding encoding, int64_t addend = 0) {
  ModPatchField f;
  f.offset = offset;
  f.option = "n";
  f.encoding = encoding;
  f.addend = addend;
  return f;
}

ModPatchField literal_field(int64_t offset, const std::string& bytes) {
  ModPatchField f;
  f.offset = offset;
  f.replace = bytes_of(bytes);
  return f;
}

// The guard spans the whole range while just the fields' bytes are written; the expected texts
// show this as the guard followed by +offset=bytes.
ModPatch sparse(const std::vector<uint8_t>& guard, std::vector<ModPatchField> fields) {
  ModPatch p;
  p.feature = "f";
  p.address = kAt;
  p.expected = guard;
  p.fields = std::move(fields);
  return p;
}

// Puts an integer predicate on a fixed 00>01 patch, so its result shows as that one write being
// there or not.
ModPatch when_integer(ModIntegerPredicateOp op, int64_t value, const std::string& option = "n") {
  ModPatch p = literal(kAt, "00", "01");
  p.has_when_integer = true;
  p.when_integer_option = option;
  p.when_integer_op = op;
  p.when_integer_value = value;
  return p;
}

// Package p: feature f on, g off; option n of f (wide integer, default 0).
ModResolution resolve_patches(std::vector<ModPatch> patches, const std::string& n = "") {
  ModPackageManager catalog("/nonexistent");
  ModPackage p = mod_fixtures::package("p", "1.0.0", {mod_fixtures::feature("f", true), mod_fixtures::feature("g")});
  p.targets = {{"*", "", ""}};
  // The option spans the full int64 range, so that values such as 256 or 9223372036854775807 are
  // accepted as option values and fail, if at all, at the encoding step.
  p.options = {mod_fixtures::integer_option("f", "n", "0", INT64_MIN, INT64_MAX)};
  p.patches = std::move(patches);
  add(catalog, p);
  // Without a stored value no selection entry is made, so f and n both run on their defaults. With
  // one, the entry created here sets n and leaves f on.
  if (!n.empty()) catalog.selections["p"].features["f"].values["n"] = n;
  return catalog.resolve(kGame, kExe, kDisc);
}

TEST(ModResolvePatches, WritesFromPatches) {
  using E = ModValueEncoding;
  const std::vector<uint8_t> stock = lui_ori_pair(0);  // lui t0,0; ori t0,t0,0
  const std::vector<uint8_t> pair_65540 = lui_ori_pair(1);
  const std::vector<uint8_t> pair_4 = lui_ori_pair(2);
  // Pins the byte layout the sparse cases rely on: instructions are little-endian words, so
  // 3c080000 is stored as 00 00 08 3c, and the two immediates sit at bytes 0-1 and 4-5.
  ASSERT_EQ(hex_of(stock), "0000083c00000835");
  const std::string stock_hex = hex_of(stock);
  const std::string zeros4 = "00000000";

  ModPatch off_feature = literal(kAt, "00", "01");
  off_feature.feature = "g";
  ModPatch condition_fails = literal(kAt + 1, "00", "02");
  // n has no stored value in this case, so the condition is tested against the default 0: 7 fails
  // here and 0 holds below.
  condition_fails.conditions["n"] = "7";
  ModPatch condition_holds = literal(kAt + 2, "00", "03");
  condition_holds.conditions["n"] = "0";

  struct Case {
    const char* name;
    std::vector<ModPatch> patches;
    std::string n;  // stored value of n; "" keeps the default 0
    std::vector<std::string> writes;
    std::vector<std::string> errors;
  };
  // Expected where value plus addend leaves the encoding's range: 256 in a u8, 5 plus -6 giving
  // -1, or a sum past the int64 maximum.
  const std::string too_big = "p/f: could not encode replace_from option n";
  const std::string sparse_fails = "p/f: could not encode sparse field option n";
  // A write reads target@address guard>replacement. 65540 is 0x00010004, so lui gets 1 and ori
  // gets 4; for 4 the upper half stays 0 and the sparse write leaves it out. With
  // omit_when_default the default 0 gives no write although 0000 differs from the guard 0500,
  // while a non-default 5 is written even though it equals the guard. Without the flag an encoding
  // equal to the guard gives no write.
  const Case cases[] = {
      {"orders 5, 1, 1 stable",
       {literal(0x100, "00", "01", 5), literal(0x200, "00", "02", 1), literal(0x300, "00", "03", 1)},
       "",
       {"main_exe@200 00>02", "main_exe@300 00>03", "main_exe@100 00>01"},
       {}},
      {"feature off, condition unmet, condition met",
       {off_feature, condition_fails, condition_holds},
       "",
       {"main_exe@80010002 00>03"},
       {}},
      {"when_integer le 10 with 10", {when_integer(ModIntegerPredicateOp::le, 10)}, "10", {"main_exe@80010000 00>01"}, {}},
      {"when_integer le 10 with 11", {when_integer(ModIntegerPredicateOp::le, 10)}, "11", {}, {}},
      {"when_integer on an empty value", {when_integer(ModIntegerPredicateOp::le, 10, "absent")}, "", {}, {}},
      {"when_integer signed ge", {when_integer(ModIntegerPredicateOp::ge, -5)}, "-5", {"main_exe@80010000 00>01"}, {}},
      {"u16le at offset 2", {from_option(bytes_of(zeros4), E::u16le, 2)}, "300", {"main_exe@80010000 00000000>00002c01"}, {}},
      {"u32le with an addend", {from_option(bytes_of(zeros4), E::u32le, 0, -1)}, "65536", {"main_exe@80010000 00000000>ffff0000"}, {}},
      {"u8 of 256", {from_option(bytes_of("00"), E::u8)}, "256", {}, {too_big}},
      {"u8 of a negative sum", {from_option(bytes_of("00"), E::u8, 0, -6)}, "5", {}, {too_big}},
      {"addend overflows", {from_option(bytes_of("00"), E::u8, 0, 1)}, "9223372036854775807", {}, {too_big}},
      {"lui/ori of 65540", {from_option(stock, E::mips_lui_ori_u32)}, "65540", {"main_exe@80010000 " + stock_hex + ">" + hex_of(pair_65540)}, {}},
      {"omit_when_default at the default", {from_option(bytes_of("0500"), E::u16le, 0, 0, true)}, "", {}, {}},
      {"omit_when_default, encoding equals guard", {from_option(bytes_of("0500"), E::u16le, 0, 0, true)}, "5", {"main_exe@80010000 0500>0500"}, {}},
      {"encoding equals guard", {from_option(bytes_of("0500"), E::u16le)}, "5", {}, {}},
      {"sparse lui/ori, upper half as guarded", {sparse(stock, {option_field(0, E::mips_lui_ori_u32)})}, "4",
       {"main_exe@80010000 " + stock_hex + " +4=" + hex_of({pair_4.begin() + 4, pair_4.begin() + 6})}, {}},
      {"sparse lui/ori, both halves", {sparse(stock, {option_field(0, E::mips_lui_ori_u32)})}, "65540",
       {"main_exe@80010000 " + stock_hex + " +0=0100 +4=0400"}, {}},
      {"sparse literal equal to the guard", {sparse(bytes_of("aabb"), {literal_field(1, "bb")})}, "", {}, {}},
      {"sparse fields sorted by offset", {sparse(bytes_of(zeros4), {literal_field(3, "11"), option_field(0, E::u8, 2)})}, "0",
       {"main_exe@80010000 00000000 +0=02 +3=11"}, {}},
      {"each failing patch reported",
       {sparse(bytes_of(zeros4), {literal_field(3, "11"), option_field(0, E::u8)}), from_option(bytes_of("00"), E::u8)},
       "300",
       {},
       {sparse_fails, too_big}},
  };
  for (const Case& c : cases) {
    const ModResolution plan = resolve_patches(c.patches, c.n);
    EXPECT_EQ(plan.errors, c.errors) << c.name;
    if (!c.errors.empty()) continue;  // a failed plan carries no writes
    EXPECT_EQ(describe(plan.writes), c.writes) << c.name;
    for (const ModResolution::Write& w : plan.writes) EXPECT_TRUE(w.package == "p" && w.feature == "f") << c.name;
  }
}

// Goes through the four combinations of switch and mode; just enabled with fast gives a derived
// disc, and the others still resolve without error. The legacy package has its switch and option
// values directly on the selection, not under a feature.
TEST(ModResolvePatches, LegacyDerivedDiscOnlyWhenSwitchedOnAndItsConditionHolds) {
  for (const bool enabled : {true, false}) {
    for (const char* mode : {"fast", "slow"}) {
      ModPackageManager catalog("/nonexistent");
      add(catalog, legacy_with_derived_disc("1.0.0"));
      catalog.selections["lg"].enabled = enabled;
      catalog.selections["lg"].values["mode"] = mode;
      const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
      ASSERT_TRUE(plan.ok);
      if (!enabled || std::string(mode) != "fast") {
        EXPECT_TRUE(plan.derived_discs.empty());
        continue;
      }
      ASSERT_EQ(plan.derived_discs.size(), 1u);
      const ModResolution::DerivedDisc& d = plan.derived_discs[0];
      EXPECT_EQ(d.package, "lg");
      EXPECT_EQ(d.patch, "/mods/lg/disc.vcdiff");
      EXPECT_EQ(d.output_size, 1000000u);
      // The two hashes are filled with different letters, so swapping them would show in the
      // joined text.
      EXPECT_EQ(d.kind + d.patch_sha256 + d.output_sha256, "vcdiff" + std::string(64, 'a') + std::string(64, 'b'));
    }
  }
}

// Package b names its resolver as builtin:test, and each test registers its own function under
// "test" before calling resolve. TearDown clears the registration because it outlives the fixture
// object and could carry over into the next test.
class ModResolveBuiltin : public testing::Test {
 protected:
  void TearDown() override { mod_clear_builtin_resolvers_for_tests(); }

  // Package b ("builtin:test") after package a, which it depends on.
  ModResolution resolve() {
    ModPackage a = mod_fixtures::package("a", "1.0.0", {mod_fixtures::feature("f", true)});
    a.targets = {{"*", "", ""}};
    a.patches = {literal(kAt, "0000", "0101")};
    ModPackage b = mod_fixtures::package("b", "2.0.0", {mod_fixtures::feature("f", true)});
    b.targets = {{"*", "", ""}};
    b.resolver = "builtin:test";
    b.dependencies = {{"a", "*"}};
    b.patches = {literal(kAt + 0x10, "00", "01")};  // ignored: the resolver decides
    ModPackageManager catalog("/nonexistent");
    add(catalog, a);
    add(catalog, b);
    // Package a declares no option x; the value is there to be seen by b's resolver through the
    // context.
    catalog.selections["a"].features["f"].values["x"] = "1";
    return catalog.resolve(kGame, kExe, kDisc);
  }
};

// The expectations inside the function run during resolve. If it were not called they would go
// unchecked, but the final comparison would then fail for lack of the disc_user write.
TEST_F(ModResolveBuiltin, ResolverSeesItsPackageTheOthersAndThePlanSoFar) {
  ASSERT_TRUE(mod_register_builtin_resolver(
      "test", [](const ModPackage& package, const ModSelection& selection, const ModBuiltinResolverContext& context,
                 std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
        EXPECT_EQ(package.id, "b");
        EXPECT_TRUE(selection.features.empty());  // no entry: the default selection
        EXPECT_EQ(context.active.size(), 2u);
        EXPECT_EQ(context.active.at("a")->version, "1.0.0");
        EXPECT_EQ(context.selections.at("a").features.at("f").values.at("x"), "1");
        EXPECT_EQ(writes.size(), 1u);  // a's, made first
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        w.address = 0x20;
        w.guard = {1};
        w.replacement = {2};
        w.package = package.id;
        w.feature = "f";
        // The list already holds a's write, so the resolver appends to it and leaves the earlier
        // entry in front.
        writes.push_back(w);
        return true;
      }));
  const ModResolution plan = resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  EXPECT_EQ(describe(plan.writes), (std::vector<std::string>{"main_exe@80010000 0000>0101", "disc_user@20 01>02"}));
}

// Returning false with the error list untouched must still leave a reason in the plan, so a
// general message with the package id is added.
TEST_F(ModResolveBuiltin, FailureWithoutAMessageOfItsOwnGetsOne) {
  ASSERT_TRUE(mod_register_builtin_resolver("test", [](const ModPackage&, const ModSelection&,
                                                        const ModBuiltinResolverContext&,
                                                        std::vector<ModResolution::Write>&,
                                                        std::vector<std::string>&) { return false; }));
  EXPECT_EQ(resolve().errors, std::vector<std::string>{"b: built-in resolver failed"});
}

// The general message is a fallback: once the function has pushed an error, returning false adds
// nothing to it.
TEST_F(ModResolveBuiltin, FailureWithItsOwnMessageKeepsOnlyThat) {
  ASSERT_TRUE(mod_register_builtin_resolver(
      "test", [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                 std::vector<ModResolution::Write>&, std::vector<std::string>& errors) {
        errors.push_back("b/f: table missing");
        return false;
      }));
  EXPECT_EQ(resolve().errors, std::vector<std::string>{"b/f: table missing"});
}

}  // namespace
