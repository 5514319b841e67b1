// Selection rules: version order and requirements, canonical integers,
// effective states and values, constraint checks, requirement walks.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_rules.h"
#include "tests/mods/mod_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace mod_fixtures;

// compare_semver is checked by sign alone, so the tests do not depend on the size of its result.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(ModRules, CompareSemver) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Three numeric parts are compared as numbers, so 10 beats 9. If either side does not parse,
  // both are compared as plain text, where "1.10" sorts before "1.9" because '1' < '9'. Prerelease
  // tags are compared as text too, which puts rc10 before rc2.
  const Case cases[] = {
      {"1.10.0", "1.9.0", 1},         // numeric
      {"1.10", "1.9", -1},            // neither parses: text order
      {"2.0.0-alpha", "2.0.0", -1},   // prerelease before its release
      {"2.0.0", "2.0.0", 0},          //
      {"2.0.0-b", "2.0.0-a", 1},      //
      {"1.0.0-rc10", "1.0.0-rc2", -1},
      {"1.02.3", "1.2.3", 0},         // leading zeros are numbers
      {"1.0", "1.0.0", -1},           // one side fails: whole texts
      {"1.0.0-", "1.0.0", 0},         // an empty prerelease is none
      {"1.2.3.", "1.2.3", 0},
      {"9223372036854775807.0.0", "1.0.0", 1},
      {"9223372036854775808.0.0", "1.0.0", 1},  // out of range: text order
      {"", "0.0.0", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, which catches a fallback to text order that
    // looks at one side only.
    EXPECT_EQ(sign(compare_semver(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

// Texts that parse are mixed with texts that do not, so pairs cross between numeric and text
// comparison. Each text must equal itself, and swapping a pair must flip the sign.
TEST(ModRules, CompareSemverIsAnOrderOverMixedTexts) {
  const std::vector<std::string> texts = {"1.0.0",  "1.0.0-rc1", "1.0.0-rc10", "1.0.0-rc2", "1.10.0", "1.9.0",
                                          "1.10",   "1.9",       "0.0.1",      "",          "v1.0.0", "1.0.0.",
                                          "01.0.0", "2.0.0-",    "1.0",        "a",         "1.0.0-b-1"};
  for (const auto& a : texts) {
    EXPECT_EQ(compare_semver(a, a), 0) << a;
    for (const auto& b : texts) EXPECT_EQ(sign(compare_semver(a, b)), -sign(compare_semver(b, a))) << a << " " << b;
  }
}

TEST(ModRules, VersionSatisfies) {
  struct Case {
    const char* version;
    const char* requirement;
    bool expected;
  };
  // "^1.2.0" takes 1.4.2 but neither 2.0.0 nor 1.1.9: the same major number, and not lower. Caret
  // needs both sides to parse, while the comparison operators fall back to text order. A
  // requirement without an operator must equal the version exactly, so "**" is no wildcard and a
  // trailing blank matters. In ">= 1.0.0" the operand starts with a blank, which sorts before '1',
  // so the comparison holds.
  const Case cases[] = {
      {"1.4.2", "^1.2.0", true},   {"2.0.0", "^1.2.0", false},  {"1.1.9", "^1.2.0", false},
      {"1.4.2", "^1.2", false},    // the requirement does not parse
      {"1.4", "^1.2.0", false},    {"", "", true},              {"", "*", true},
      {"anything", "*", true},     {"**", "**", true},          {"1.0.0", "**", false},
      {"1.0.0", ">= 1.0.0", true},  // the blank stays: text order, a digit after a blank
      {"1.0.0", "=1.0.0", false},  // "=" is no operator
      {"1.0.0", "1.0.0", true},    {"1.0.0", "1.0.0 ", false},  {"1.2.0", ">=1.2.0", true},
      {"1.1.9", ">=1.2.0", false}, {"1.2.0", "<=1.2.0", true},  {"1.2.1", "<=1.2.0", false},
      {"1.2.0", ">1.2.0", false},  {"1.2.1", ">1.2.0", true},   {"1.2.0-rc1", "<1.2.0", true},
      {"1.2.0", "<1.2.0", false},  {"1.10", ">1.9", false},     // both fail to parse: text order
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_satisfies(c.version, c.requirement), c.expected) << c.version << " " << c.requirement;
  }
}

TEST(ModRules, CanonicalIntegers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  };
  // Each number has exactly one accepted spelling, so plus signs, leading zeros, "-0", blanks and
  // exponents are refused. Both ends of the 64-bit range are accepted, and one step beyond either
  // end is refused.
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+5", false, 0},
      {"007", false, 0},
      {"01", false, 0},
      {"-0", false, 0},
      {"-01", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // A marker that no case uses as its value: on failure the parser must leave the output as it
    // was. Setting it inside the loop stops an earlier result from hiding a stray write.
    int64_t v = 12345;
    EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

TEST(ModRules, NewestVersionAndPins) {
  ModPackageCatalog packages;
  // "01.10.0" and "1.10.0" are equal as versions and both beat 1.10.0-rc1 and 1.9.0. "01.10.0"
  // comes first as text, so it wins the tie.
  for (const char* v : {"1.9.0", "1.10.0", "1.10.0-rc1", "01.10.0"}) packages["p"][v] = package("p", v, {});
  EXPECT_EQ(find_selected(packages, "p", "")->version, "01.10.0");  // ties: first in text order
  EXPECT_EQ(find_selected(packages, "p", "1.9.0")->version, "1.9.0");
  // A pin is looked up as exact text, so "1.9" does not find 1.9.0, and there is no fallback to
  // the newest version.
  EXPECT_EQ(find_selected(packages, "p", "1.9"), nullptr);
  EXPECT_EQ(find_selected(packages, "q", ""), nullptr);
}

// The selection s grows step by step, so each check depends on the assignments above it.
TEST(ModRules, EffectiveStatesValuesAndPaths) {
  ModPackage p = package("p", "1.0.0", {feature("on", true), feature("off")});
  p.options = {integer_option("on", "n", "5"), integer_option("off", "m", "1")};
  ModResource r;
  r.feature = "on";
  r.id = "font";
  p.resources = {r};

  ModSelection s;
  EXPECT_TRUE(effective_feature_enabled(p, s, "on"));  // default
  EXPECT_FALSE(effective_feature_enabled(p, s, "off"));
  EXPECT_FALSE(effective_feature_enabled(p, s, "nope"));
  // Indexing creates the entry with enabled_set still false, so the stored false does not count
  // until the flag is set below.
  s.features["on"].enabled = false;  // not chosen explicitly: the default still holds
  EXPECT_TRUE(effective_feature_enabled(p, s, "on"));
  s.features["on"].enabled_set = true;
  EXPECT_FALSE(effective_feature_enabled(p, s, "on"));
  s.enabled = true;  // the package switch means nothing to declared features
  EXPECT_FALSE(effective_feature_enabled(p, s, "off"));

  // "on" is switched off by now, yet its option still yields the default: values do not depend on
  // the feature's state.
  EXPECT_EQ(effective_option_value(p, s, "on", "n"), "5");
  // Not a canonical integer, but the lookup does no validation. Code that needs a number has to
  // parse the text itself.
  s.features["on"].values["n"] = "07";  // returned as stored
  EXPECT_EQ(effective_option_value(p, s, "on", "n"), "07");
  EXPECT_EQ(effective_option_value(p, s, "off", "n"), "");  // n belongs to "on"
  // Declared, but nothing is stored for it, so there is no entry to return.
  EXPECT_EQ(find_feature_selection(p, s, "off"), nullptr);
  EXPECT_EQ(find_feature_selection(p, s, "nope"), nullptr);
  // A stored entry for a feature that the package does not declare is ignored, as the next line
  // checks.
  s.features["nope"].values["n"] = "1";
  EXPECT_EQ(find_feature_selection(p, s, "nope"), nullptr);

  // The resource is declared but no file has been chosen, so the path is empty.
  EXPECT_EQ(effective_resource_path(p, s, "on", "font"), std::filesystem::path());
  s.features["on"].resources["font"] = "/data/font.bin";
  EXPECT_EQ(effective_resource_path(p, s, "on", "font"), std::filesystem::path("/data/font.bin"));
}

TEST(ModRules, LegacyFeatureFollowsThePackageSwitch) {
  ModPackage p = legacy_package("old", "1.0.0");
  p.options = {integer_option("legacy", "speed", "2")};
  ModSelection s;
  s.features["legacy"] = chosen(true);  // never consulted for the legacy feature
  s.features["legacy"].values["speed"] = "9";
  EXPECT_FALSE(effective_feature_enabled(p, s, "legacy"));
  EXPECT_EQ(find_feature_selection(p, s, "legacy"), nullptr);
  EXPECT_EQ(effective_option_value(p, s, "legacy", "speed"), "2");
  s.enabled = true;
  s.values["speed"] = "3";
  EXPECT_TRUE(effective_feature_enabled(p, s, "legacy"));
  EXPECT_EQ(effective_option_value(p, s, "legacy", "speed"), "3");
}

TEST(ModRules, ConstraintMessages) {
  ModPackage p = package("p", "1.0.0", {feature("a", true), feature("b", false, "Big Heads"), feature("c", true, "")});
  // With the name cleared, messages about c have to fall back to its id.
  p.features[2].name.clear();
  p.options = {integer_option("b", "size", "1", 0, 100, "Head size"), integer_option("c", "x", "1"),
               integer_option("a", "lo", "3", 0, 100, "Low"), integer_option("a", "hi", "2", 0, 100, "High")};
  ModSelection s;

  std::string msg;
  // a is on by default and b is off, so a's requirement fails. The message uses b's display name;
  // the undeclared zz below has none and appears by id.
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, needs("a", "b"), &msg));
  EXPECT_EQ(msg, "requires Big Heads to be enabled");
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, needs("a", "zz"), &msg));
  EXPECT_EQ(msg, "requires zz to be enabled");
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, needs("b", "zz"), &msg));  // owner off
  // An undeclared owner counts as off, so its constraint holds too.
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, needs("ghost", "zz"), &msg));

  // Required values are compared as text: x is "1", which does not match "01" although the numbers
  // are equal.
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, needs("a", "c", "x", "01"), &msg));
  EXPECT_EQ(msg, "requires c x = 01");  // the empty name gives way to the id
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, needs("a", "c", "x", "1"), nullptr));
  // b has to be on from here, otherwise the message would ask for b to be enabled and the value
  // would not be reached.
  s.features["b"] = chosen(true);
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, needs("a", "b", "size", "4"), &msg));
  EXPECT_EQ(msg, "requires Big Heads Head size = 4");
  // b has no option called shape, so the value cannot match and the message shows the bare id.
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, needs("a", "b", "shape", "4"), &msg));
  EXPECT_EQ(msg, "requires Big Heads shape = 4");

  // The defaults are lo = 3 and hi = 2. 3 <= 2 fails, while the reversed direction below needs 3
  // >= 2 and holds.
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, ordered("a", {"lo", "hi"}), &msg));
  EXPECT_EQ(msg, "Low must be less than or equal to High");
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, ordered("a", {"lo", "hi"}, ModConstraintDirection::nonincreasing),
                                           nullptr));
  // Equal neighbours satisfy an ordered constraint: 3 <= 3.
  s.features["a"].values["hi"] = "3";
  EXPECT_TRUE(runtime_constraint_satisfied(p, s, ordered("a", {"lo", "hi"}), nullptr));
  // "03" is not canonical, so the constraint fails with its own message instead of being compared
  // as 3.
  s.features["a"].values["hi"] = "03";
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, ordered("a", {"lo", "hi"}), &msg));
  EXPECT_EQ(msg, "constraint references a non-integer value");

  // a and b are both on, so the requirement itself would hold. Only the kind, a number the check
  // does not know, makes it fail: an unknown kind must not pass as satisfied.
  ModConstraint odd = needs("a", "b");
  odd.kind = static_cast<ModConstraintKind>(7);
  EXPECT_FALSE(runtime_constraint_satisfied(p, s, odd, &msg));
  EXPECT_EQ(msg, "unsupported constraint kind");
}

TEST(ModRules, PackageCheckNamesTheFirstFailingOwner) {
  ModPackage p = package("p", "1.0.0", {feature("a", true), feature("b", true), feature("c")});
  // c is off, so its own constraint holds. The constraints of b and a both fail, and b is reported
  // because it is listed first, not because of its name or feature order.
  p.constraints = {needs("c", "a"), needs("b", "c"), needs("a", "c")};
  ModSelection s;
  std::string owner;
  std::string msg;
  EXPECT_FALSE(package_constraints_satisfied(p, s, &owner, &msg));
  EXPECT_EQ(owner, "b");
  EXPECT_EQ(msg, "requires c to be enabled");
  s.features["c"] = chosen(true);
  EXPECT_TRUE(package_constraints_satisfied(p, s, &owner, &msg));
  // Both outputs may be null, and a package without constraints is satisfied.
  EXPECT_TRUE(package_constraints_satisfied(package("q", "1.0.0", {}), s, nullptr, nullptr));
}

// B requires A, C requires B: switching A off takes both down whatever the
// order in which their constraints are listed.
TEST(ModRules, CascadeReachesTheSameFixpointInAnyOrder) {
  // In the first order c is checked while b is still on, so c passes at first. It can only go off
  // if the list is gone through again after b has changed.
  const std::vector<std::vector<ModConstraint>> orders = {
      {needs("c", "b"), needs("b", "a")},
      {needs("b", "a"), needs("c", "b")},
  };
  for (const auto& constraints : orders) {
    ModPackage p = package("p", "1.0.0", {feature("a"), feature("b"), feature("c"), feature("d", true)});
    p.constraints = constraints;
    p.constraints.push_back(needs("d", "d"));
    ModSelection s;
    s.features["a"] = chosen(false);
    s.features["b"] = chosen(true);
    s.features["c"] = chosen(true);
    cascade_unsatisfied_feature_requirements(p, s);
    EXPECT_FALSE(effective_feature_enabled(p, s, "b"));
    EXPECT_FALSE(effective_feature_enabled(p, s, "c"));
    // The cascade records an explicit off. Without enabled_set the stored value would be ignored
    // and the feature's default would apply.
    EXPECT_TRUE(s.features.at("c").enabled_set);
    EXPECT_TRUE(effective_feature_enabled(p, s, "d"));  // requires itself, and is on
    // A feature that the cascade does not switch off gets no entry in the selection.
    EXPECT_EQ(s.features.count("d"), 0u);
  }
}

TEST(ModRules, CascadeBreaksCyclesAndKeepsOrderedConstraints) {
  ModPackage p = package("p", "1.0.0", {feature("x"), feature("y"), feature("z", true)});
  p.options = {integer_option("z", "lo", "5"), integer_option("z", "hi", "1")};
  // x has no option called mode, so its value cannot be "fast" and y's requirement fails even
  // while x is on. With y off, x loses its own requirement. The ordered constraint is broken as
  // well, 5 > 1, but the cascade acts on feature requirements only.
  p.constraints = {needs("x", "y"), needs("y", "x", "mode", "fast"), ordered("z", {"lo", "hi"})};
  ModSelection s;
  s.features["x"] = chosen(true);
  s.features["y"] = chosen(true);  // y's requirement on x's value fails: y, then x go off
  cascade_unsatisfied_feature_requirements(p, s);
  EXPECT_FALSE(effective_feature_enabled(p, s, "x"));
  EXPECT_FALSE(effective_feature_enabled(p, s, "y"));
  EXPECT_TRUE(effective_feature_enabled(p, s, "z"));  // never repaired by the cascade
}

TEST(ModRules, RequirementsPullInFeaturesAndValues) {
  ModPackage p = package("p", "1.0.0", {feature("a"), feature("b"), feature("c"), feature("d")});
  p.options = {integer_option("c", "level", "1")};
  // The walk from a goes to b, then to c with level 3 in place of the default 1, and back to a.
  // The visited set ends the loop there.
  p.constraints = {needs("a", "b"), needs("b", "c", "level", "3"), needs("c", "a"), needs("d", "d")};
  ModSelection s;
  std::set<std::string> visited;
  ASSERT_TRUE(apply_feature_requirements(p, s, "a", visited, nullptr));
  EXPECT_TRUE(s.features.at("b").enabled && s.features.at("b").enabled_set);
  EXPECT_TRUE(s.features.at("c").enabled && s.features.at("c").enabled_set);
  EXPECT_EQ(s.features.at("c").values.at("level"), "3");
  // The feature a walk starts from is not switched on by the call itself; a gets its entry only
  // because c requires it.
  EXPECT_TRUE(s.features.at("a").enabled);  // through the cycle c -> a

  ModSelection t;
  // The set belongs to the caller and keeps what the last walk added. Left as it was, it would cut
  // the next walk short.
  visited.clear();
  EXPECT_TRUE(apply_feature_requirements(p, t, "d", visited, nullptr));  // requires itself
  visited = {"a"};
  EXPECT_TRUE(apply_feature_requirements(p, t, "a", visited, nullptr));  // already walked
  // With a already in the set the walk ends at once, so b is not pulled in.
  EXPECT_EQ(t.features.count("b"), 0u);
}

// The walk from a passes through b, and the error names b, whose requirement points to an
// undeclared feature, not the feature the walk began with. A legacy feature is declared but cannot
// be required either: it follows the package switch and has no feature entry to set.
TEST(ModRules, InvalidRequirementNamesTheFeatureThatHoldsIt) {
  ModPackage p = package("p", "1.0.0", {feature("a"), feature("b"), feature("c")});
  ModFeature legacy = feature("legacy");
  legacy.legacy = true;
  p.features.push_back(legacy);
  p.constraints = {needs("a", "b"), needs("b", "missing"), needs("c", "legacy")};
  for (const auto& [start, expected] : std::vector<std::pair<std::string, std::string>>{
           {"a", "b: has an invalid feature requirement"}, {"c", "c: has an invalid feature requirement"}}) {
    // A new selection and an empty visited set for each start, so the second walk does not meet
    // features marked by the first.
    ModSelection s;
    std::set<std::string> visited;
    std::string error;
    EXPECT_FALSE(apply_feature_requirements(p, s, start, visited, &error));
    EXPECT_EQ(error, expected);
  }
}

// Layer k has two features, each requiring both features of layer k + 1.
ModPackage diamond(int layers) {
  ModPackage p = package("d", "1.0.0", {});
  // Runs up to and including layers, because the last layer is required but requires nothing.
  // diamond(40) has 41 layers, 82 features and 160 constraints.
  for (int k = 0; k <= layers; ++k) {
    for (const char* side : {"l", "r"}) p.features.push_back(feature(side + std::to_string(k)));
  }
  for (int k = 0; k < layers; ++k) {
    for (const char* side : {"l", "r"}) {
      p.constraints.push_back(needs(side + std::to_string(k), "l" + std::to_string(k + 1)));
      p.constraints.push_back(needs(side + std::to_string(k), "r" + std::to_string(k + 1)));
    }
  }
  return p;
}

// The number of paths doubles with each layer, about 2^40 at the bottom. The walk finishes in
// reasonable time only because the visited set admits each feature once.
TEST(ModRules, DiamondLayersAreWalkedOnce) {
  const ModPackage p = diamond(40);
  ModSelection s;
  std::set<std::string> visited;
  ASSERT_TRUE(apply_feature_requirements(p, s, "l0", visited, nullptr));
  // l0 is the start and nothing requires r0, so neither gets an entry.
  EXPECT_EQ(s.features.size(), 80u);  // l1..l40, r1..r40
  EXPECT_EQ(s.features.count("r0"), 0u);
  for (const auto& [id, fs] : s.features) EXPECT_TRUE(fs.enabled && fs.enabled_set) << id;
}

// A recursive walk would need one stack frame per link, 100,000 here, so the test guards the use
// of an explicit work list.
TEST(ModRules, LongChainsNeedNoDeepStack) {
  constexpr int kLength = 100000;
  ModPackage p = package("chain", "1.0.0", {});
  for (int i = 0; i < kLength; ++i) p.features.push_back(feature("f" + std::to_string(i)));
  // Listed from the end of the chain: f99998 needs f99999 comes first and f0 needs f1 last. A pass
  // in list order can therefore carry an off from the end to f0 in one go, while the reverse order
  // would gain one link per pass.
  for (int i = kLength - 1; i > 0; --i) p.constraints.push_back(needs("f" + std::to_string(i - 1), "f" + std::to_string(i)));
  ModSelection s;
  std::set<std::string> visited;
  ASSERT_TRUE(apply_feature_requirements(p, s, "f0", visited, nullptr));
  // Every feature but f0, where the walk started.
  EXPECT_EQ(s.features.size(), size_t{kLength - 1});

  s.features["f" + std::to_string(kLength - 1)] = chosen(false);
  // f0 has no entry after the walk and is off by default, so it is switched on here; otherwise the
  // check at the end would pass without the cascade doing anything.
  s.features["f0"] = chosen(true);
  cascade_unsatisfied_feature_requirements(p, s);
  EXPECT_FALSE(effective_feature_enabled(p, s, "f0"));
}

}  // namespace
