// Resolution plans built in code for the runtime tests, and a fresh mod
// runtime on a temporary mods folder to commit them into.
#ifndef TESTS_MODS_MOD_PLAN_FIXTURE_H
#define TESTS_MODS_MOD_PLAN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "support/test_support.h"

namespace mod_plan {

using namespace PSXBrenmarkV4;

// Builds resolution plans and their parts by hand, so runtime tests can commit a plan without
// running the resolver. Guard and payload strings are taken as raw characters, not hex: "AB" is
// the bytes 41 42. RuntimeTest initialises the runtime in SetUp, after which commit hands it a
// plan and rt gives access to its state.
inline std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

inline ModResolution::Write write(ModPatchTarget target, uint64_t address, const std::string& guard,
                                  const std::string& replacement, const std::string& package = "pkg",
                                  const std::string& feature = "feat") {
  ModResolution::Write w;
  w.target = target;
  w.address = address;
  w.guard = bytes(guard);
  w.replacement = bytes(replacement);
  w.package = package;
  w.feature = feature;
  return w;
}

inline ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, const std::string& payload,
                                      const std::string& expected_sha256 = "", const std::string& package = "pkg",
                                      const std::string& feature = "feat") {
  ModResolution::Overlay o;
  o.target = target;
  o.offset = offset;
  o.payload = bytes(payload);
  o.expected_sha256 = expected_sha256;
  o.package = package;
  o.feature = feature;
  return o;
}

// An empty plan already marked ok; a test adds writes or overlays to it before commit.
inline ModResolution plan(const std::string& id = "plan-1") {
  ModResolution p;
  p.ok = true;
  p.plan_id = id;
  return p;
}

// An initialised runtime on dir/mods (empty catalog) for a game whose entry
// is trigger.
class RuntimeTest : public ::testing::Test {
 protected:
  // The folder is created before the runtime is initialised on it. A failed ASSERT here is fatal,
  // so the test body does not run without an initialised runtime.
  void SetUp() override {
    root_ = dir_.path() + "/mods";
    std::filesystem::create_directories(root_);
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root_, "GAME-001", trigger_, dir_.file("game.exe"), &error)) << error;
  }

  // The plan is taken by value and moved on, so a caller that passes a named plan keeps its own
  // copy for a second commit.
  bool commit(ModResolution p, std::string* error = nullptr, const std::string& disc = "") {
    return mod_runtime_commit_plan_for_tests(disc, std::move(p), error);
  }

  RuntimeMods& rt() { return mod_runtime(); }

  psx_test::TempDir dir_;
  std::string root_;
  uint32_t trigger_ = 0x80010000u;
};

}  // namespace mod_plan

#endif
