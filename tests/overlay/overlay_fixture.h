// Overlay libraries built at test time: hand-written C in the shape of the
// overlay compiler's output, compiled by gcc or tcc into a cache folder laid
// out as the loader reads it, with the guest code they stand for placed in
// RAM above the overlay region floor.
#ifndef PSX_TESTS_OVERLAY_FIXTURE_H
#define PSX_TESTS_OVERLAY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "interp/interp_fixture.h"
#include "platform/process.h"
#include "platform/hash.h"
#include "runtime/overlay/overlay_loader.h"
#include "support/test_support.h"

namespace overlay_test {

constexpr uint32_t kCode = 0x80100000;  // above the overlay region floor
constexpr const char* kGame = "SLUS_000.00";

inline std::string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The C of one library: the interface exports (overlay_abi returns abi; a
// flush export unless no_flush) and the given function definitions.
struct LibrarySource {
  int abi = 22;
  bool init = true;
  bool flush = true;
  std::string pair_id;  // overlay_pair_id's value, "" for none
  std::string body;     // function definitions (func_XXXXXXXX ...)

  std::string text() const {
    std::string c =
        "#include \"psx_overlay_abi.h\"\n"
        "static const OverlayRuntimeServices* S;\n"
        "static uint32_t pending; /* cycles counted, not yet charged */\n"
        "int init_count;\n";
    c += "int32_t overlay_abi(void) { return " + std::to_string(abi) + "; }\n";
    if (init) c += "void overlay_init(const OverlayRuntimeServices* s) { S = s; ++init_count; }\n";
    if (flush) {
      c += "void overlay_flush_cycles(void) { if (pending) { uint32_t c = pending; pending = 0; "
           "S->advance_cycles(c); } }\n";
    }
    if (!pair_id.empty()) c += "uint64_t overlay_pair_id(void) { return " + pair_id + "ull; }\n";
    return c + body;
  }
};

// A function returning to ra that sets v0 = expression of ctx (C text) and
// counts cycles pending cycles.
inline std::string leaf_function(uint32_t entry, const std::string& v0, uint32_t cycles) {
  return "void func_" + hex8(entry) + "(CPUState* ctx) {\n  ctx->gpr[2] = " + v0 +
         ";\n  pending += " + std::to_string(cycles) + ";\n  ctx->pc = ctx->gpr[31];\n}\n";
}

class OverlayTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The interpreted run's timing state: no load in flight.
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    cpu.pending_load_latency = 0;
    cpu.cop0[PSX_COP0_SR] = 0;
  }

  std::string cache() const { return dir_.path() + "/cache"; }

  // The cache folder of a flavour ("gcc" or "tcc") and configuration hash.
  std::string folder(const std::string& flavour = "gcc", uint32_t hash = 0) const {
    char tag[64];
    std::snprintf(tag, sizeof tag, "cg10_ea3d3259_gc%08x_f0", hash);
    return cache() + "/" + kGame + "/" + flavour + "/linux-x64/" + tag;
  }

  // Builds name.so in dir from source with the compiler; false on failure.
  static bool build(const std::string& dir, const std::string& name, const LibrarySource& source,
                    const std::string& compiler = "gcc") {
    platform::run_process({"mkdir", "-p", dir}, true);
    const std::string c = dir + "/" + name + ".c";
    if (!psx_test::write_file(c, source.text())) return false;
    const std::string include = psx_test::source_dir() + "/include";
    std::vector<std::string> argv;
    if (compiler == "tcc") {
      argv = {"tcc", "-shared", "-I" + include, "-o", dir + "/" + name + ".so", c};
    } else {
      argv = {"gcc", "-std=c99", "-shared", "-fPIC", "-Wl,--no-undefined", "-I" + include,
              "-o", dir + "/" + name + ".so", c};
    }
    platform::ProcessResult r = platform::run_process(argv, true);
    std::remove(c.c_str());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.exit_code == 0;
  }

  // A manifest line set for one function with one range.
  std::string function_lines(uint32_t entry, uint32_t start, uint32_t length) const {
    return "F " + hex8(entry) + " " + hex8(crc(start, length)) + "\nR " + hex8(start) + " " +
           hex8(length) + "\n";
  }

  void manifest(const std::string& dir, const std::string& name, const std::string& text) const {
    ASSERT_TRUE(psx_test::write_file(dir + "/" + name + ".ranges", text));
  }

  uint32_t crc(uint32_t start, uint32_t length) const {
    return crc32_compute(memory_get_ram_ptr() + (start & 0x1FFFFF), length);
  }

  // addu v0, a0, a1; jr ra; nop at addr.
  void place_adder(uint32_t addr) { place(addr, {mips::addu(mips::v0, mips::a0, mips::a1), mips::jr(mips::ra), mips::nop()}); }

  void init(uint32_t hash = 0) { overlay_loader_init(cache().c_str(), kGame, hash); }

  // One routed call of addr returning to kReturn.
  int call(uint32_t addr, uint32_t a0v = 2, uint32_t a1v = 3) {
    cpu.gpr[mips::a0] = a0v;
    cpu.gpr[mips::a1] = a1v;
    cpu.gpr[mips::ra] = kReturn;
    cpu.pc = 0;
    return overlay_loader_dispatch(&cpu, addr);
  }

  // One library at kCode standing for the adder, with its manifest.
  void adder_library(const LibrarySource& src, const std::string& flavour = "gcc",
                     const std::string& extra_manifest = "") {
    place_adder(kCode);
    const std::string dir = folder(flavour);
    ASSERT_TRUE(build(dir, lib_name(0x100000), src, flavour));
    manifest(dir, lib_name(0x100000), extra_manifest + function_lines(kCode, kCode, 12));
  }

  static LibrarySource adder_source() {
    LibrarySource s;
    s.body = leaf_function(kCode, "ctx->gpr[4] + ctx->gpr[5]", 3);
    return s;
  }

  static std::string lib_name(uint32_t region, uint32_t second = 0) { return hex8(region) + "_" + hex8(second); }

  static constexpr uint32_t kReturn = 0x80180000;
  psx_test::TempDir dir_;
};

}  // namespace overlay_test

#endif
