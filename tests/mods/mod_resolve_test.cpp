// Resolution, first stage: which packages take part, their checks, the
// dependency order; every message in detection order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_resolve_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace resolve_fixtures;

// Keeps the plan's order, so comparing the result checks the order as well as the membership.
std::vector<std::string> ids_of(const ModResolution& plan) {
  std::vector<std::string> ids;
  for (const ModPackage& p : plan.packages) ids.push_back(p.id);
  return ids;
}

std::string depends_on(const std::string& id, const std::string& version = "*") {
  return "\n[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

// Replaces the first occurrence only, which is the game_id of the target as long as the id and the
// extra keys do not hold kGame. A text without kGame makes replace throw.
std::string for_game(std::string text, const std::string& game) {
  text.replace(text.find(kGame), kGame.size(), game);
  return text;
}

// Each package carries one problem, or none, so each message can be traced to its cause. b and c
// are reported before a, although a sorts first: the target and version checks finish for the
// whole catalog before dependencies are looked at. The cycle comes last.
TEST(ModResolveStageOne, EveryProblemOfTheStageInDetectionOrder) {
  ModsFolder mods;
  const std::string on = feature("f", true);
  mods.write("a", manifest("a", on + depends_on("b")));
  mods.write("b", for_game(manifest("b", on), "SLUS-99999"));
  mods.write("c", manifest("c", feature("f")));
  mods.write("d", manifest("d", on + depends_on("e", ">=2.0.0")));
  mods.write("e", manifest("e", on));
  // Left open inside the options array. The write below closes it once with y and once with z,
  // giving the constraints x <= y and x <= z.
  const std::string ordered =
      "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
      "options = [\"x\", \"";
  mods.write("k", manifest("k", on + integer_option("f", "x", 0) + integer_option("f", "y", 0) +
                                    integer_option("f", "z", 0) + ordered + "y\"]\n" + ordered + "z\"]\n"));
  // l and l2 declare no feature and are not switched on, so they add no message.
  mods.write("l", manifest("l", ""));
  mods.write("l2", manifest("l2", ""));
  mods.write("m", manifest("m", on, "conflicts = [\"n\"]\n"));
  // zz is not in the catalog, and a conflict with an absent package gives no message.
  mods.write("n", manifest("n", on, "conflicts = [\"m\", \"zz\"]\n"));
  mods.write("r", manifest("r", on, "resolver = \"builtin:nope\"\n"));
  // A package that depends on itself is the shortest cycle. Its dependency check passes, since s
  // is installed and on, so only the ordering step reports it.
  mods.write("s", manifest("s", on + depends_on("s")));
  mods.write("v", manifest("v", on + integer_option("f", "n", 0)));
  mods.scan();
  mods.catalog.selections["c"].version = "2.0.0";  // 1.0.0 is installed; nothing of c is on
  // 5 > 1 and 5 > 0 break both constraints, yet the expected list holds only the first one.
  mods.catalog.selections["k"].features["f"].values = {{"x", "5"}, {"y", "1"}, {"z", "0"}};
  mods.catalog.selections["l2"].enabled = false;
  mods.catalog.selections["v"].features["f"].values["n"] = "01";  // not canonical

  const ModResolution plan = mods.resolve();
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(plan.errors, (std::vector<std::string>{
                             "package does not target this game/image: b",
                             "selected package/version is not installed: c",
                             "a requires enabled package b",
                             "d requires e >=2.0.0",
                             "k/f: x must be less than or equal to y",
                             "m conflicts with n",
                             "n conflicts with m",
                             "r: built-in resolver is unavailable: nope",
                             "v/f: invalid value for n",
                             "dependency cycle includes s",
                         }));
  // A failed resolution hands out no partial plan, even though e had no problem of its own.
  EXPECT_TRUE(plan.packages.empty() && plan.diagnostics.empty() && plan.plan_id.empty());
}

TEST(ModResolveStageOne, FeatureOnRuleDecidesWhoTakesPart) {
  ModsFolder mods;
  // Each package targets another game: the message shows that it took part.
  const auto elsewhere = [](const std::string& id, const std::string& body) {
    return for_game(manifest(id, body), "SLUS-99999");
  };
  mods.write("default-on", elsewhere("default-on", feature("f", true)));
  mods.write("default-off", elsewhere("default-off", feature("f")));
  mods.write("chosen-off", elsewhere("chosen-off", feature("f", true)));
  mods.write("unset", elsewhere("unset", feature("f", true)));
  mods.write("legacy-none", elsewhere("legacy-none", ""));
  mods.write("legacy-off", elsewhere("legacy-off", ""));
  mods.write("legacy-on", elsewhere("legacy-on", ""));
  mods.scan();
  // An explicit off beats the default of true, so chosen-off stays out of the list.
  mods.catalog.selections["chosen-off"].features["f"] = mod_fixtures::chosen(false);
  ModFeatureSelection unset;
  unset.enabled = false;  // enabled_set false: the default applies
  mods.catalog.selections["unset"].features["f"] = unset;
  mods.catalog.selections["legacy-off"].enabled = false;
  mods.catalog.selections["legacy-on"].enabled = true;
  // Messages follow the ids in text order, not the order of the writes. legacy-none has neither
  // features nor a selection and stays out like legacy-off.
  EXPECT_EQ(mods.resolve().errors, (std::vector<std::string>{
                                       "package does not target this game/image: default-on",
                                       "package does not target this game/image: legacy-on",
                                       "package does not target this game/image: unset",
                                   }));
}

// An empty digest restricts nothing, while a digest that is given must equal the one resolved for,
// even under the game "*". One matching target is enough.
TEST(ModResolveStageOne, TargetsMatchByteExactInManifestOrder) {
  struct Case {
    const char* name;
    std::vector<ModTarget> targets;
    bool eligible;
  };
  const std::string upper_exe(64, 'E');
  const Case cases[] = {
      {"any game, any image", {{"*", "", ""}}, true},
      {"this game and disc", {{kGame, "", kDisc}}, true},
      {"this game and executable", {{kGame, kExe, ""}}, true},
      {"executable digest in capitals", {{kGame, upper_exe, ""}}, false},
      {"another disc", {{kGame, "", std::string(64, '0')}}, false},
      {"game id in other case", {{"slus-00001", "", ""}}, false},
      {"second target matches", {{"SLUS-99999", "", ""}, {"*", kExe, kDisc}}, true},
  };
  for (const Case& c : cases) {
    // The packages are put in by hand and scan() is not called, so the folder need not exist. A
    // fresh catalog for each case keeps the previous p out.
    ModPackageManager catalog("/nonexistent");
    ModPackage p = mod_fixtures::package("p", "1.0.0", {mod_fixtures::feature("f", true)});
    p.targets = c.targets;
    // add() stores a copy, so the targets must be set before this call.
    add(catalog, p);
    const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
    EXPECT_EQ(plan.ok, c.eligible) << c.name;
    EXPECT_EQ(plan.errors.empty(), c.eligible) << c.name;
  }
}

// a is visited first, but its dependencies go into the plan before it, in id order: b, then c,
// although the manifest lists c first.
TEST(ModResolveStageOne, DependencyOrderIsSortedPostOrderOfCopies) {
  ModsFolder mods;
  const std::string on = feature("f", true);
  mods.write("c", manifest("c", on));
  mods.write("a", manifest("a", on + depends_on("c") + depends_on("b")));
  mods.write("b", manifest("b", on));
  mods.scan();
  ModResolution plan = mods.resolve();
  ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
  EXPECT_EQ(ids_of(plan), (std::vector<std::string>{"b", "c", "a"}));
  // The plan owns its packages: a rescan or removal leaves it whole.
  mods.catalog.packages.clear();
  EXPECT_EQ(plan.packages[2].dependencies.size(), 2u);
  // The directory is the version folder that ModsFolder::write created.
  EXPECT_EQ(plan.packages[2].directory.filename(), "1.0.0");
}

TEST(ModResolveStageOne, RandomDependencyGraphOrdersEveryPackageAfterItsDependencies) {
  // The fixed seed keeps a failure repeatable with the same standard library; the way std::shuffle
  // draws from the generator may differ between libraries.
  std::mt19937 rng(36);
  for (int round = 0; round < 20; ++round) {
    ModPackageManager catalog("/nonexistent");
    constexpr int kCount = 40;
    std::vector<std::string> ids;
    // The random number makes the text order of the ids independent of i, and the suffix keeps ids
    // unique when two draws agree.
    for (int i = 0; i < kCount; ++i) ids.push_back("p" + std::to_string(rng() % 100000) + "-" + std::to_string(i));
    std::vector<int> rank(kCount);  // a hidden topological order: dependencies point to lower ranks
    for (int i = 0; i < kCount; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), rng);
    for (int i = 0; i < kCount; ++i) {
      ModPackage p = mod_fixtures::package(ids[i], "1.0.0", {mod_fixtures::feature("f", true)});
      p.targets = {{"*", "", ""}};
      for (int j = 0; j < kCount; ++j) {
        // Edges lead only to lower ranks, so no cycle can arise. About one in six of the 780
        // possible pairs becomes a dependency, roughly 130 a round.
        if (rank[j] < rank[i] && rng() % 6 == 0) p.dependencies.push_back({ids[j], "*"});
      }
      add(catalog, p);
    }
    const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
    ASSERT_TRUE(plan.ok) << testing::PrintToString(plan.errors);
    // Needed before the lookups below: position[] inserts 0 for an unknown id, so a package
    // missing from the plan would pass as the first one.
    ASSERT_EQ(plan.packages.size(), static_cast<size_t>(kCount));
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < plan.packages.size(); ++i) position[plan.packages[i].id] = i;
    for (const ModPackage& p : plan.packages) {
      for (const ModRequirement& d : p.dependencies) EXPECT_LT(position[d.id], position[p.id]) << p.id;
    }
  }
}

TEST(ModResolveStageOne, CyclesNameTheFirstPackageReachedAndStillOrderTheRest) {
  ModPackageManager catalog("/nonexistent");
  // Both requirements are "*", so no version message can join the cycle message. The two-package
  // cycle is reported once, not once for each member.
  for (const auto& [id, dependency] : std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"b", "a"}}) {
    ModPackage p = mod_fixtures::package(id, "1.0.0", {mod_fixtures::feature("f", true)});
    p.targets = {{"*", "", ""}};
    p.dependencies = {{dependency, "*"}};
    add(catalog, p);
  }
  const ModResolution plan = catalog.resolve(kGame, kExe, kDisc);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes a"});
  EXPECT_TRUE(plan.packages.empty());
}

}  // namespace
