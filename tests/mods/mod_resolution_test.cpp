// Resolution plan record: defaults and value semantics.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "mods/mod_resolution.h"

namespace {

using namespace PSXBrenmarkV4;

// A growing std::vector moves its elements only if their move constructor can't throw; otherwise
// it copies them, here with all their payloads.
static_assert(!std::is_polymorphic_v<ModResolution> && std::is_nothrow_move_constructible_v<ModResolution>);

// Compares against a fresh record field by field, so a new member of the plan has to be added here
// as well to be covered.
bool empty_plan(const ModResolution& r) {
  return !r.ok && r.plan_id.empty() && r.packages.empty() && r.writes.empty() && r.overlays.empty() &&
         r.derived_discs.empty() && r.plugins.empty() && r.resources.empty() && r.diagnostics.empty() &&
         r.errors.empty();
}

// Puts one entry into each list except diagnostics and errors, which stay empty as in a plan that
// resolved.
ModResolution filled_plan() {
  ModResolution r;
  r.ok = true;
  r.plan_id = std::string(64, 'a');
  r.packages.emplace_back().id = "p";
  ModResolution::Write w;
  w.guard = {1, 2};
  w.fields.push_back({1, {9}});
  r.writes.push_back(w);
  r.overlays.emplace_back().payload = {7};
  r.derived_discs.emplace_back().output_size = 5;
  r.plugins.push_back({"psx.pgxp", "p", "f"});
  r.resources.push_back({"p", "f", "art", "/x"});
  return r;
}

// ok starts as false, so a plan that was never filled in reads as refused.
TEST(ModResolutionRecord, DefaultIsAnEmptyFailedPlan) {
  EXPECT_TRUE(empty_plan(ModResolution{}));
  const ModResolution::Write w;
  EXPECT_EQ(w.target, ModPatchTarget::main_exe);
  EXPECT_EQ(ModResolution::Overlay{}.target, ModPatchTarget::disc_raw);
}

TEST(ModResolutionRecord, MoveEmptiesTheSourceAndReleasesTheDestination) {
  ModResolution source = filled_plan();
  ModResolution dest;
  // Old content in the destination: the three writes must give way to the single one from the
  // source, and "old" must vanish.
  dest.errors = {"old"};
  dest.writes.resize(3);
  dest = std::move(source);
  // A plain member-wise move would leave ok true in the source, since moving a bool copies it. The
  // emptied source must read as a failed plan.
  EXPECT_TRUE(empty_plan(source));
  EXPECT_TRUE(dest.ok);
  EXPECT_EQ(dest.plan_id, std::string(64, 'a'));
  ASSERT_EQ(dest.writes.size(), 1u);
  EXPECT_EQ(dest.writes[0].fields[0].bytes, std::vector<uint8_t>{9});
  EXPECT_TRUE(dest.errors.empty());
  EXPECT_EQ(dest.resources[0].path, "/x");

  // The move constructor must leave the same empty source as the assignment did.
  ModResolution constructed(std::move(dest));
  EXPECT_TRUE(empty_plan(dest));
  EXPECT_EQ(constructed.packages[0].id, "p");
}

// A refused plan still has to carry its reasons, and the diagnostic's message repeats the error
// text word for word.
TEST(ModResolutionRecord, FailedPlanKeepsDiagnosticsAndErrorsThroughAMove) {
  ModResolution failed;
  failed.errors = {"b/f collides at disc_raw:0x9310-0x9311 with a/f"};
  failed.diagnostics.push_back({failed.errors[0], "disc_raw:0x9310-0x9311", "b", "f", "a", "f"});
  ModResolution moved = std::move(failed);
  EXPECT_FALSE(moved.ok);
  ASSERT_EQ(moved.diagnostics.size(), 1u);
  EXPECT_EQ(moved.diagnostics[0].message, moved.errors[0]);
  EXPECT_EQ(moved.diagnostics[0].other_package, "a");
}

TEST(ModResolutionRecord, CopiesAreDeep) {
  const ModResolution a = filled_plan();
  ModResolution b = a;
  // Changes a byte three levels down and lengthens a payload, so both content and size are checked
  // against the source.
  b.writes[0].fields[0].bytes[0] = 1;
  b.overlays[0].payload.push_back(8);
  EXPECT_EQ(a.writes[0].fields[0].bytes[0], 9);
  EXPECT_EQ(a.overlays[0].payload.size(), 1u);
}

}  // namespace
