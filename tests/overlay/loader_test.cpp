// The overlay loader on libraries built here by gcc and tcc: interface
// checks, checked loads, validation of candidates against RAM, dispatch,
// writes into running code, the shadow comparison and the diagnostics.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "overlay_fixture.h"
#include "runtime/overlay/overlay_library.h"

using namespace overlay_test;
using namespace mips;

namespace {

constexpr uint32_t kSecond = 0x80100100;  // a second function in the same window

// The tests share one order of steps: write a library and its manifest into the cache folder, call
// init() so the loader finds them, then call() the guest address. call() gives 1 when the loader
// handled the call and 0 when it is left to the interpreter, so a 0 is an expected outcome in many
// tests here.
class LoaderTest : public OverlayTest {
 protected:
  // Returned as a std::string so that tests can use find() and == on the text; the loader's latest
  // message is often the sole evidence of why a library was refused.
  std::string last() const { return overlay_loader_last_msg(); }
};

// init() reads the manifest but loads no library. The first call at the address brings the library
// in, validates it and runs it within that same call, which is why one call is enough for 40 + 2 =
// 42.
TEST_F(LoaderTest, LoadsLazilyAndRunsNatively) {
  adder_library(adder_source());
  init();
  EXPECT_EQ(g_overlay_loader_active, 1) << "active from the end of init, before any load";
  // The mask drops the segment bits, so 0x80100000 is looked up as 0x00100000, the form the
  // loader's own messages and dumps use.
  EXPECT_EQ(overlay_loader_is_candidate(kCode & 0x1FFFFFFF), 1) << "the manifest's entry is known";
  EXPECT_EQ(call(kCode, 40, 2), 1);
  EXPECT_EQ(cpu.gpr[v0], 42u);
  EXPECT_EQ(cpu.pc, kReturn);
  EXPECT_NE(last().find("-> 1 candidates"), std::string::npos) << last();
  EXPECT_EQ(overlay_loader_registered_count(), 1);
  uint64_t native = 0, interp = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, &interp, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  // One native run after one call shows that the call which loaded the library was not handed to
  // the interpreter first.
  EXPECT_EQ(native, 1u);
  EXPECT_EQ(call(kCode, 1, 1), 1);
  EXPECT_EQ(cpu.gpr[v0], 2u);
}

// Three libraries differ in their interface version and address, with correct code in RAM for each
// one. Only 22 is accepted, so a 0 from call() can come from the version and not from code that
// fails to match.
TEST_F(LoaderTest, AbiVersionSweep) {
  struct Lib {
    int abi;
    uint32_t addr;
  } libs[] = {{21, 0x80100000}, {22, 0x80110000}, {23, 0x80120000}};
  // Separate addresses keep the results apart: 0x80110000 & 0x1FFFFF gives 0x110000 for the file
  // name, so refusing version 21 or 23 cannot hide the library of version 22.
  for (const Lib& l : libs) {
    place_adder(l.addr);
    LibrarySource s;
    s.abi = l.abi;
    s.body = leaf_function(l.addr, "ctx->gpr[4] + ctx->gpr[5]", 3);
    ASSERT_TRUE(build(folder(), lib_name(l.addr & 0x1FFFFF), s));
    manifest(folder(), lib_name(l.addr & 0x1FFFFF), function_lines(l.addr, l.addr, 12));
  }
  init();
  // The marker's name carries the accepted version in hexadecimal: 0x16 is 22.
  const std::string marker = folder() + "/.abi_00000016.ok";
  EXPECT_FALSE(psx_test::file_exists(marker)) << "a rejection leaves no marker";
  EXPECT_EQ(call(0x80100000), 0);
  EXPECT_EQ(call(0x80110000), 1);
  EXPECT_EQ(call(0x80120000), 0);
  EXPECT_TRUE(psx_test::file_exists(folder() + "/" + lib_name(0x100000) + ".so")) << "nothing is deleted";
}

TEST_F(LoaderTest, CleanSweepLeavesTheMarker) {
  adder_library(adder_source());
  init();
  EXPECT_TRUE(psx_test::file_exists(folder() + "/.abi_00000016.ok"));
}

// Each case spoils one thing in an otherwise good library and expects the message for that check.
// The pair id must be absent on both sides or equal on both: "P 1234" goes with 0x1234, while a P
// line alone, an export alone or 0x1235 is refused.
TEST_F(LoaderTest, InterfaceRejections) {
  struct Case {
    const char* name;
    LibrarySource src;
    std::string manifest_prefix;
    const char* message;
  };
  LibrarySource no_func = adder_source();
  // The library exports a function for kSecond while the manifest lists kCode, so looking up the
  // listed name fails.
  no_func.body = leaf_function(kSecond, "0", 1);
  LibrarySource no_flush = adder_source();
  no_flush.flush = false;
  LibrarySource no_init = adder_source();
  no_init.init = false;
  LibrarySource unpaired = adder_source();
  LibrarySource wrong_pair = adder_source();
  wrong_pair.pair_id = "0x1235";
  LibrarySource extra_pair = adder_source();
  extra_pair.pair_id = "0x1234";
  const Case cases[] = {
      {"missing func_", no_func, "", "manifest/export mismatch in "},
      {"no flush", no_flush, "", "no ABI-v11 cycle flush export in "},
      {"no init", no_init, "", "no overlay_init in "},
      {"P line without overlay_pair_id", unpaired, "P 1234\n", "DLL/manifest pair mismatch in "},
      {"overlay_pair_id of another value", wrong_pair, "P 1234\n", "DLL/manifest pair mismatch in "},
      {"overlay_pair_id without a P line", extra_pair, "", "DLL/manifest pair mismatch in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // googletest runs SetUp once per test, so the loop removes the cache and calls it again by
    // hand. Without this a case could meet the library or the loader state of the case before it.
    std::system(("rm -rf " + cache()).c_str());
    SetUp();
    adder_library(c.src, "gcc", c.manifest_prefix);
    init();
    EXPECT_EQ(call(kCode), 0);
    EXPECT_NE(last().find(c.message), std::string::npos) << last();
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_EQ(call(kCode), 0) << "a failed library is not tried again";
  }
}

// The manifest promises two functions and the library exports the one at kCode. A single failed
// lookup rejects the library as a whole, so even kCode, which is exported and matches RAM, is not
// run natively.
TEST_F(LoaderTest, MissingExportNamesTheFunction) {
  place_adder(kSecond);
  LibrarySource s = adder_source();
  adder_library(s, "gcc");
  manifest(folder(), lib_name(0x100000), function_lines(kCode, kCode, 12) + function_lines(kSecond, kSecond, 12));
  init();
  EXPECT_EQ(call(kCode), 0);
  EXPECT_NE(last().find("missing func_80100100 -- rejecting whole DLL"), std::string::npos) << last();
}

TEST_F(LoaderTest, TccBuiltLibrary) {
  adder_library(adder_source(), "tcc");
  init();
  EXPECT_EQ(call(kCode, 5, 6), 1);
  EXPECT_EQ(cpu.gpr[v0], 11u);
}

// Two libraries cover the same address and the same code bytes, so both are valid candidates and
// only their order decides which one runs.
TEST_F(LoaderTest, GccHeadsTheChainOverTcc) {
  place_adder(kCode);
  LibrarySource g, t;
  // The constants replace the sum on purpose: v0 then tells which library ran, 1111 for gcc and
  // 2222 for tcc.
  g.body = leaf_function(kCode, "1111", 3);
  t.body = leaf_function(kCode, "2222", 3);
  for (const char* flavour : {"gcc", "tcc"}) {
    ASSERT_TRUE(build(folder(flavour), lib_name(0x100000), flavour[0] == 'g' ? g : t, flavour));
    manifest(folder(flavour), lib_name(0x100000), function_lines(kCode, kCode, 12));
  }
  init();
  // Whichever is loaded first, the gcc candidate heads the chain.
  for (const char* flavour : {"tcc", "gcc"}) {
    // Preparing and committing by hand fixes the load order, with tcc first. If the newest or the
    // oldest library simply won, one order would pass by luck; here gcc has to get ahead of a
    // candidate already registered.
    PreparedDll* p = overlay_loader_prepare_published((folder(flavour) + "/" + lib_name(0x100000) + ".so").c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(overlay_loader_commit_published(p), 1);
  }
  ASSERT_EQ(call(kCode), 1);
  EXPECT_EQ(cpu.gpr[v0], 1111u);
  // The candidate that lost stays in the chain behind the winner, so the dump must show indexes 0
  // and 1.
  char buf[1024];
  overlay_loader_dump_candidates_at(kCode, buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("{\"index\":0,"), std::string::npos) << buf;
  EXPECT_NE(std::string(buf).find("{\"index\":1,"), std::string::npos) << buf;
}

// Follows one candidate through its states: valid, stale after a store, still stale without
// further cost, then valid again. Page changes decide when a CRC is taken, and the CRC decides
// whether the native code may run.
TEST_F(LoaderTest, RewrittenCodeIsRevalidatedByCrc) {
  adder_library(adder_source());
  init();
  ASSERT_EQ(call(kCode), 1);
  // Taken after the first call, so the comparison at the end counts fast validations from the
  // later calls alone.
  uint64_t fast0 = overlay_loader_gen_fastpath();
  psx_write_byte(kCode + 1, 0x55);  // a store into the watched page
  EXPECT_EQ(call(kCode), 0) << "changed code is not run natively";
  uint64_t rehash = 0, miss = 0;
  overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &rehash, &miss, nullptr);
  EXPECT_EQ(miss, 1u);
  uint64_t rehash_stale = rehash;
  EXPECT_EQ(call(kCode), 0);
  overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &rehash, nullptr, nullptr);
  EXPECT_EQ(rehash, rehash_stale) << "a stale candidate costs no CRC until its pages change";
  place_adder(kCode);
  // place_adder has already put the right bytes back, so this stores the value that is there. The
  // store still matters: it marks the page as changed, and a stale candidate gets no new CRC until
  // that happens.
  psx_write_byte(kCode + 1, memory_get_ram_ptr()[(kCode & 0x1FFFFF) + 1]);  // restore through the bus
  EXPECT_EQ(call(kCode), 1) << "restored code runs natively again";
  // Nothing has been written since the previous call validated the code, so this one can pass on
  // the page generation without a CRC. That is what raises the fast path counter checked next.
  EXPECT_EQ(call(kCode), 1);
  EXPECT_GT(overlay_loader_gen_fastpath(), fast0);
}

// The code in RAM is untouched, yet the next call takes exactly one CRC. The resync therefore
// discards the earlier validation, because page generations noted before a restore say nothing
// about the RAM contents after it.
TEST_F(LoaderTest, RestoreForcesCrcValidation) {
  adder_library(adder_source());
  init();
  ASSERT_EQ(call(kCode), 1);
  overlay_loader_resync_validation_after_restore();
  uint64_t rehash0 = 0, rehash1 = 0;
  overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &rehash0, nullptr, nullptr);
  EXPECT_EQ(call(kCode), 1);
  overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &rehash1, nullptr, nullptr);
  EXPECT_EQ(rehash1, rehash0 + 1);
}

// The range is 8 bytes, with addu at +0 and jr at +4. The delay slot at +8 also affects what the
// function does but would not be covered by the CRC, so the candidate is not counted as
// registered.
TEST_F(LoaderTest, BranchWithDelaySlotOutsideTheRangeRegistersStale) {
  place(kCode, {addu(v0, a0, a1), jr(ra)});  // the delay slot is the next word, outside
  LibrarySource s = adder_source();
  ASSERT_TRUE(build(folder(), lib_name(0x100000), s));
  manifest(folder(), lib_name(0x100000), function_lines(kCode, kCode, 8));
  init();
  EXPECT_EQ(call(kCode), 0);
  EXPECT_EQ(overlay_loader_registered_count(), 0);
}

// The generated function accepts a pc of 0 or its own entry and reports anything else through
// native_bad_entry, returning before it changes a register. The loader can then hand the call to
// the interpreter with the state intact.
TEST_F(LoaderTest, BadInteriorEntryIsInterpreted) {
  LibrarySource s = adder_source();
  s.body = "void func_" + hex8(kCode) +
           "(CPUState* ctx) {\n  if (ctx->pc != 0 && ctx->pc != 0x" + hex8(kCode) +
           "u) { S->native_bad_entry(ctx, 0x" + hex8(kCode) +
           "u, ctx->pc); return; }\n  ctx->gpr[2] = 7; ctx->pc = ctx->gpr[31];\n}\n";
  adder_library(s);
  init();
  ASSERT_EQ(call(kCode), 1);
  uint64_t native0, interp0, native1, interp1;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native0, &interp0, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  // The library is loaded by now, so the refusal comes from the function itself. The dispatch must
  // return 0 and count as interpreted, not native, and the g_native_bad_entry flag must be back at
  // 0, or it could be taken for the result of a later call.
  cpu.pc = kCode + 4;  // an interior resume the function does not know
  EXPECT_EQ(overlay_loader_dispatch(&cpu, kCode), 0);
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native1, &interp1, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  EXPECT_EQ(native1, native0);
  EXPECT_EQ(interp1, interp0 + 1);
  EXPECT_EQ(g_native_bad_entry, 0);
  uint32_t owner = 0, pc = 0;
  uint64_t count = 0;
  overlay_loader_bad_entry_stats(&owner, &pc, &count);
  EXPECT_EQ(owner, kCode);
  EXPECT_EQ(pc, kCode + 4);
  EXPECT_EQ(count, 1u);
}

// The native function writes to kCode + 4, inside its own 12 bytes. The call in progress is
// allowed to finish, since its effects have already begun, and the entry is barred from then on.
TEST_F(LoaderTest, SelfModifyingStoreBlacklists) {
  LibrarySource s = adder_source();
  s.body = "void func_" + hex8(kCode) +
           "(CPUState* ctx) {\n  ctx->write_word(0x" + hex8(kCode + 4) +
           "u, 0);\n  ctx->gpr[2] = 9; ctx->pc = ctx->gpr[31];\n}\n";
  adder_library(s);
  init();
  ASSERT_EQ(call(kCode), 1);
  EXPECT_EQ(cpu.gpr[v0], 9u) << "the running code goes on";
  EXPECT_EQ(last(), "blacklist self-mod entry 0x00100000 (write 0x00100004)");
  // Puts the original bytes back so that the code would match its CRC again. The refusal that
  // follows is then due to the blacklist and not to changed code.
  place_adder(kCode);
  EXPECT_EQ(call(kCode), 0) << "a blacklisted function is never run again";
  uint32_t addr = 0, size = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &addr, &size,
                              nullptr, nullptr);
  EXPECT_EQ(addr, 0x100004u);
  EXPECT_EQ(size, 4u);
}

TEST_F(LoaderTest, NestedCallSavesTheOuterFlush) {
  // The outer function counts 5 cycles, then calls the inner one through
  // slot 0; its 5 must be charged before the inner call starts.
  place_adder(kCode);
  place_adder(kSecond);
  LibrarySource outer = adder_source();
  // The 5 cycles sit in the library's own pending counter, unknown to the machine until flushed.
  // The nested call enters another library with a counter of its own, so the loader has to keep
  // track of both flush functions.
  outer.body = "void func_" + hex8(kCode) +
               "(CPUState* ctx) {\n  pending += 5;\n  S->dispatch_call(ctx, 0x" + hex8(kSecond) +
               "u, 0x" + hex8(kCode + 8) + "u);\n  ctx->pc = ctx->gpr[31];\n}\n";
  ASSERT_TRUE(build(folder(), lib_name(0x100000), outer));
  manifest(folder(), lib_name(0x100000), function_lines(kCode, kCode, 12));
  LibrarySource inner;
  // The inner function adds no cycles, so the difference of 5 measured below can come only from
  // the outer library.
  inner.body = "uint64_t seen;\nvoid func_" + hex8(kSecond) +
               "(CPUState* ctx) {\n  seen = 1;\n  ctx->pc = ctx->gpr[31];\n}\n";
  ASSERT_TRUE(build(folder("tcc"), lib_name(0x100100), inner, "tcc"));
  manifest(folder("tcc"), lib_name(0x100100), function_lines(kSecond, kSecond, 12));
  init();
  ASSERT_EQ(call(kSecond), 1);  // loads the inner library
  uint64_t before = psx_get_cycle_count();
  ASSERT_EQ(call(kCode), 1) << last();
  EXPECT_EQ(psx_get_cycle_count() - before, 5u) << "the outer library's cycles were flushed";
  // When the outermost call has returned, no library's flush function may stay installed, or later
  // code would charge cycles through a library that is not running.
  EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
}

// In diff mode the loader runs a call both natively and in the interpreter and compares the
// results. For 40 and 2 the first case gives 38 against 42, reported as kind 2; the second gives
// the right 42 but counts 1000 cycles, reported as kind 15.
TEST_F(LoaderTest, ShadowComparisonKinds) {
  struct Case {
    const char* name;
    // A C expression pasted into the generated function as its result. It is a member of Case, so
    // cpu.gpr[v0] below still means the register number.
    const char* v0;
    uint32_t cycles;
    int kind;
  } cases[] = {
      {"wrong result register", "ctx->gpr[4] - ctx->gpr[5]", 0, 2},
      {"wrong cycle count", "ctx->gpr[4] + ctx->gpr[5]", 1000, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf " + cache()).c_str());
    SetUp();
    LibrarySource s;
    s.body = leaf_function(kCode, c.v0, c.cycles);
    adder_library(s);
    init();
    overlay_loader_set_diff_mode(1);
    uint64_t calls0 = 0, divergences0 = 0, calls = 0, divergences = 0;
    // The summary is read before and after, and the differences are checked, so counts left by the
    // previous case do not matter.
    overlay_loader_get_shadow_summary(&calls0, &divergences0, nullptr);
    // The call returns 1 although the native result was wrong: the comparison has already carried
    // out the call, and the interpreter's registers and pc are kept.
    ASSERT_EQ(call(kCode, 40, 2), 1) << last();
    EXPECT_EQ(cpu.gpr[v0], 42u) << "the interpreted result stands";
    EXPECT_EQ(cpu.pc, kReturn);
    uint32_t detail = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, &detail);
    EXPECT_EQ(calls - calls0, 1u);
    EXPECT_EQ(divergences - divergences0, 1u);
    EXPECT_EQ(detail, kCode & 0x1FFFFFFF);
    char buf[4096];
    overlay_loader_dump_shadow(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"kind\":" + std::to_string(c.kind) + ","), std::string::npos) << buf;
    // One divergence is enough to take the candidate out of use. The dump shows this as
    // device_touch 1, although this function touches no device.
    ASSERT_EQ(call(kCode, 40, 2), 0) << "a diverging function is interpreted from then on";
    overlay_loader_dump_candidates_at(kCode, buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"device_touch\":1"), std::string::npos) << buf;
  }
}

// The native 0xBAD stands against the interpreter's 0x2A, which is 40 + 2. The regs list holds
// just the register that differs, while hi and lo are printed even when they agree.
TEST_F(LoaderTest, ShadowDetailNamesTheRegister) {
  LibrarySource s;
  s.body = leaf_function(kCode, "0xBAD", 0);
  adder_library(s);
  init();
  overlay_loader_set_diff_mode(1);
  ASSERT_EQ(call(kCode, 40, 2), 1);
  char buf[1024];
  overlay_loader_dump_shadow_detail(buf, sizeof buf);
  EXPECT_EQ(std::string(buf),
            "{\"captured\":1,\"addr\":\"0x00100000\",\"regs\":[{\"r\":2,\"name\":\"v0\",\"native\":\"0x00000BAD\","
            "\"interp\":\"0x0000002A\"}],\"hi\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"},"
            "\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
}

// Two separate ways to keep code interpreted: a switch for all native code and a list of
// addresses. Both can be undone at run time, and the same candidate runs again without a new init.
TEST_F(LoaderTest, NativeSwitchAndBlockList) {
  adder_library(adder_source());
  init();
  overlay_loader_set_native_exec(0);
  EXPECT_EQ(call(kCode), 0);
  overlay_loader_set_native_exec(1);
  EXPECT_EQ(overlay_loader_native_block_add(kCode), 1);
  // 0x80100000 | 0xA0000000 is 0xA0100000, which has the same low 29 bits as kCode and so names
  // the same entry.
  EXPECT_EQ(overlay_loader_native_block_add(kCode | 0xA0000000u), 1) << "the same low 29 bits";
  EXPECT_EQ(call(kCode), 0);
  // The earlier call made with native execution off is not counted as a hit; this is the one call
  // that the list stopped.
  EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
  overlay_loader_native_block_clear();
  EXPECT_EQ(call(kCode), 1);
  // The list was cleared above, so these 64 distinct addresses fill it, and the next new one gets
  // -1 instead of pushing an entry out.
  for (uint32_t i = 0; i < 64; ++i) overlay_loader_native_block_add(0x80010000 + 4 * i);
  EXPECT_EQ(overlay_loader_native_block_add(0x80020000), -1) << "a full list";
}

// No library exists for the region, so the call misses and the region is noted as checked. After
// the clear a second miss notes it afresh and the count reads 1 again; a running total would read
// 2.
TEST_F(LoaderTest, RepeatedMissesUseTheMissCache) {
  init();
  place_adder(kCode);
  EXPECT_EQ(call(kCode), 0);
  int32_t checked = 0;
  overlay_loader_get_status(nullptr, nullptr, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                            nullptr);
  EXPECT_EQ(checked, 1);
  overlay_loader_clear_lazy_miss();
  EXPECT_EQ(call(kCode), 0);
  overlay_loader_get_status(nullptr, nullptr, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                            nullptr);
  EXPECT_EQ(checked, 1) << "after a clear the region is looked at again";
}

// The library lies in the folder for hash 00000000 while init is told 12345678. The message is
// read without any call in between, so it comes from init, and it names both the folder being read
// and the one that holds the files.
TEST_F(LoaderTest, HashMismatchMessage) {
  adder_library(adder_source());
  init(0x12345678);  // this build reads another configuration hash
  EXPECT_NE(last().find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg10_ea3d3259_gc12345678_f0 "
                        "but shards exist under gcc/cg10_ea3d3259_gc00000000_f0."),
            std::string::npos)
      << last();
}

TEST_F(LoaderTest, InventoryOnStderr) {
  adder_library(adder_source());
  // Set before init, which prints the inventory while it scans the cache; the stderr capture has
  // to be open by then as well.
  setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
  testing::internal::CaptureStderr();
  init();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"), std::string::npos);
  EXPECT_NE(err.find("  [0] 00100000_00000000.so (region=0x00100000, functions=1)\n"), std::string::npos) << err;
}

TEST_F(LoaderTest, DumpsOfAFreshLoader) {
  init();
  char buf[512];
  // The return value is the length of the text without its terminator, 2 for an empty list.
  EXPECT_EQ(overlay_loader_dump_candidates(buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "[]");
  overlay_loader_dump_native_ring(buf, sizeof buf);
  EXPECT_STREQ(buf, "{\"native_exec\":1,\"calls_total\":0,\"would_run\":0,\"in_progress\":\"0x00000000\","
                    "\"recent\":[]}");
  // Both start at 1 so that the 0 expected in addr shows that the call wrote it even with nothing
  // to report.
  uint32_t addr = 1;
  uint64_t count = 1;
  EXPECT_EQ(overlay_loader_take_hot_native(&addr, &count), 0u);
  EXPECT_EQ(addr, 0u);
}

// Dumps into small buffers must stay valid JSON: an element that may not fit is left out whole,
// and the closing bracket is still written.
TEST_F(LoaderTest, CandidateDumpMargin) {
  adder_library(adder_source());
  init();
  ASSERT_EQ(call(kCode), 1);
  char buf[512];
  int n = overlay_loader_dump_candidates(buf, 161);
  EXPECT_STREQ(buf, "[]") << "161 bytes leave no room for an element";
  EXPECT_EQ(n, 2);
  overlay_loader_dump_candidates(buf, sizeof buf);
  // crc is the value expected for the 12 bytes and live is the one computed from RAM now. They are
  // equal because nothing has rewritten the code, hence match 1.
  EXPECT_EQ(std::string(buf),
            "[{\"addr\":\"0x00100000\",\"state\":0,\"nranges\":1,\"crc\":\"0x" + hex8(crc(kCode, 12)) +
                "\",\"live\":\"0x" + hex8(crc(kCode, 12)) +
                "\",\"match\":1,\"val_gen\":0,\"gen\":0,\"dll\":0,\"diff_passes\":0}]");
  overlay_loader_dump_native_ring(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"recent\":[{\"addr\":\"0x00100000\""), std::string::npos) << buf;
  for (int size : {1, 10, 100, 141}) {
    // Filling the buffer first turns buf[size] into a guard byte. The length must also stay below
    // size to leave room for the terminator; with size 1 that means no text at all.
    std::memset(buf, 'x', sizeof buf);
    int len = overlay_loader_dump_native_ring(buf, size);
    EXPECT_LT(len, size);
    EXPECT_EQ(buf[size], 'x') << "nothing past the buffer";
  }
}

// The environment switches are read by init, so each group is set before its own init call. The
// first value holds the same address twice and a 0; duplicates and zero are dropped, and one entry
// remains with its segment bits removed.
TEST_F(LoaderTest, LoaderSwitchesAtInit) {
  setenv("PSX_NATIVE_BLOCK", "0x80100000, 0x80100000 0", 1);
  init();
  uint32_t list[4];
  EXPECT_EQ(overlay_loader_native_block_list(list, 4), 1);
  EXPECT_EQ(list[0], 0x100000u);
  unsetenv("PSX_NATIVE_BLOCK");
  setenv("PSX_OVERLAY_IRQ_SUPPRESS", "1", 1);
  setenv("PSX_OVERLAY_IRQ_RATELIMIT", "4", 1);
  init();
  int on = 0;
  // Starts at 9 so that the 0 below is known to have been written by the call. A rate of 4 was
  // asked for, but suppression takes precedence.
  uint32_t rate = 9;
  overlay_loader_get_irq_suppress(&on, &rate, nullptr);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(rate, 0u) << "with suppression the rate switch is not applied";
  EXPECT_EQ(last(), "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
}

// value is the text put in the environment, and rate is the interval it must lead to.
struct RateCase {
  const char* value;
  uint32_t rate;
};

// With a rate of n, one interrupt poll in n goes through to the real check. Eight polls give 8
// passes at rate 1 and 2 at rate 4, and a value of 0 acts as 1 and does not switch polling off.
TEST_F(LoaderTest, IrqRateLimit) {
  const RateCase cases[] = {{"1", 1}, {"0", 1}, {"4", 4}};
  for (const RateCase& c : cases) {
    setenv("PSX_OVERLAY_IRQ_RATELIMIT", c.value, 1);
    init();
    // The loop calls init repeatedly in one process, so the passes are counted as a difference
    // from this starting value.
    uint64_t entered0 = 0, none0 = 0;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, &none0, nullptr, nullptr, &entered0);
    for (int i = 0; i < 8; ++i) overlay_ci_wrapper(&cpu);
    uint64_t none = 0;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, &none, nullptr, nullptr, nullptr);
    EXPECT_EQ(none - none0, 8u / c.rate) << c.value << ": every n-th poll passes (none pending)";
  }
}

TEST_F(LoaderTest, DeferredCdromLineStaysPending) {
  setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
  init();
  // Bit 2 is the CD-ROM line. It is both raised and unmasked, and 0x401 in the status register
  // enables interrupts and the hardware line, so delivery is held back by the switch and by
  // nothing else.
  i_mask = 4;
  i_stat = 4;
  cpu.cop0[PSX_COP0_SR] = 0x401;
  overlay_ci_wrapper(&cpu);
  EXPECT_EQ(i_stat & 4u, 4u);
  EXPECT_EQ(cpu.pc, 0u) << "nothing delivered";
  // i_stat is global; left set, the pending line could be delivered in a later test.
  i_stat = 0;
}

// Each case spoils the file or its folder in one way, expects the load to fail with the matching
// reason, and then repairs it. The successful load after the loop shows that the repairs worked
// and that the library was good throughout.
TEST_F(LoaderTest, CheckedLoads) {
  adder_library(adder_source());
  const std::string lib = folder() + "/" + lib_name(0x100000) + ".so";
  char err[512];
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> repair;
    const char* reason;
  } cases[] = {
      {"group-writable file", [&] { chmod(lib.c_str(), 0664); }, [&] { chmod(lib.c_str(), 0644); },
       "writable by others"},
      {"another user's file", [&] { (void)!chown(lib.c_str(), 65534, 65534); }, [&] { (void)!chown(lib.c_str(), 0, 0); },
       "not owned by this user"},
      {"world-writable folder", [&] { chmod(folder().c_str(), 0777); }, [&] { chmod(folder().c_str(), 0755); },
       "in a folder others may write"},
      {"symbolic link", [&] { rename(lib.c_str(), (lib + ".real").c_str()); symlink((lib + ".real").c_str(), lib.c_str()); },
       [&] { unlink(lib.c_str()); rename((lib + ".real").c_str(), lib.c_str()); }, "Too many levels"},
      {"not an ELF file", [&] { rename(lib.c_str(), (lib + ".real").c_str()); psx_test::write_file(lib, "#!/bin/sh\n"); },
       [&] { rename((lib + ".real").c_str(), lib.c_str()); }, "not an x86-64 ELF shared object"},
  };
  // Changing a file's owner needs root. Without it chown would fail, the file would stay as it
  // was, and that case would test nothing.
  ASSERT_EQ(geteuid(), 0u) << "ownership cases need root";
  for (const Case& c : cases) {
    c.spoil();
    OverlayModule* m = psx_overlay_posix_library_open(lib.c_str(), cache().c_str(), err, sizeof err);
    EXPECT_EQ(m, nullptr) << c.name;
    EXPECT_NE(std::string(err).find(c.reason), std::string::npos) << c.name << ": " << err;
    // m is null when the load was refused as expected, so close has to accept null.
    psx_overlay_posix_library_close(m);
    c.repair();
  }
  OverlayModule* m = psx_overlay_posix_library_open(lib.c_str(), cache().c_str(), err, sizeof err);
  ASSERT_NE(m, nullptr) << err;
  psx_overlay_posix_library_close(m);
  // The same file that has just loaded is refused when the given root does not contain it.
  EXPECT_EQ(psx_overlay_posix_library_open(lib.c_str(), (folder() + "/elsewhere").c_str(), err, sizeof err), nullptr);
}

// Damages one field of the ELF header at a time in a real library. The offsets are those of the
// 64-bit header, whose 64 bytes the size check above the table guarantees to be present.
TEST_F(LoaderTest, HostileElfTables) {
  adder_library(adder_source());
  const std::string lib = folder() + "/" + lib_name(0x100000) + ".so";
  std::string bytes = psx_test::read_file(lib);
  ASSERT_GT(bytes.size(), 64u);
  struct Patch {
    const char* name;
    size_t offset;
    uint64_t value;
    int width;
  } patches[] = {
      {"section table past the end", 0x28, 0x7FFFFFFFFFFFull, 8},
      {"section entry size", 0x3A, 12, 2},
      {"machine", 0x12, 0x28, 2},
  };
  for (const Patch& p : patches) {
    // Every patch starts from the untouched bytes, so defects do not add up. The copy takes the
    // low bytes of value, which relies on a little-endian host: 12 with width 2 is stored as 0C
    // 00.
    std::string b = bytes;
    std::memcpy(&b[p.offset], &p.value, static_cast<size_t>(p.width));
    ASSERT_TRUE(psx_test::write_file(lib, b));
    // Sets the mode explicitly, so that a refusal comes from the ELF checks and not from write
    // permissions left by the umask.
    chmod(lib.c_str(), 0644);
    char err[512];
    EXPECT_EQ(psx_overlay_posix_library_open(lib.c_str(), cache().c_str(), err, sizeof err), nullptr) << p.name;
  }
}

// Covers the path of a freshly compiled library: its name and place are checked, it is prepared,
// and then it is committed. The path is made canonical before it is compared with the cache root,
// so a '..' is judged by where it leads.
TEST_F(LoaderTest, Publication) {
  adder_library(adder_source());
  init();
  const std::string lib = folder() + "/" + lib_name(0x100000) + ".so";
  char canon[768];
  const std::string dotted = folder() + "/../" + folder().substr(folder().rfind('/') + 1) + "/" +
                             lib_name(0x100000) + ".so";
  EXPECT_EQ(published_path_valid(dotted.c_str(), canon, sizeof canon), 1) << "a '..' that stays under the root";
  EXPECT_EQ(std::string(canon), lib);
  psx_test::write_file(dir_.file("00100000_00000000.so"), "x");
  EXPECT_EQ(published_path_valid(dir_.file("00100000_00000000.so").c_str(), canon, sizeof canon), 0)
      << "outside the cache root";
  psx_test::write_file(folder() + "/0010000_00000000.so", "x");
  EXPECT_EQ(published_path_valid((folder() + "/0010000_00000000.so").c_str(), canon, sizeof canon), 0)
      << "a seven-digit id";

  PreparedDll* first = overlay_loader_prepare_published(lib.c_str());
  ASSERT_NE(first, nullptr);
  // Preparing the same file twice is allowed because neither copy is registered yet; the duplicate
  // is caught at commit, where the second one returns 0.
  PreparedDll* second = overlay_loader_prepare_published(lib.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(overlay_loader_commit_published(first), 1);
  EXPECT_EQ(overlay_loader_commit_published(second), 0) << "already loaded";
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this reads the
  // live init_count without running anything. It does take a reference, which dlclose gives back.
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*static_cast<int*>(dlsym(h, "init_count")), 1) << "overlay_init ran once";
  dlclose(h);
  EXPECT_EQ(call(kCode, 1, 2), 1);
  EXPECT_EQ(cpu.gpr[v0], 3u);
}

// The freeze is set between prepare and commit, the window in which a library is ready but not yet
// registered. Commit has to check the freeze itself; it returns 0, registers nothing, and p is not
// used again.
TEST_F(LoaderTest, CommitDuringLoadFreezeDropsThePreparedLibrary) {
  adder_library(adder_source());
  init();
  PreparedDll* p = overlay_loader_prepare_published((folder() + "/" + lib_name(0x100000) + ".so").c_str());
  ASSERT_NE(p, nullptr);
  overlay_loader_set_load_freeze(1);
  EXPECT_EQ(overlay_loader_commit_published(p), 0);
  overlay_loader_set_load_freeze(0);
  EXPECT_EQ(overlay_loader_registered_count(), 0);
}

// The environment is consulted before the configuration, and an unknown name falls through:
// "clang" yields to the configured tcc, and "llvm" becomes auto. Auto picks gcc (1) if its
// toolchain is available and tcc (3) otherwise, whereas an explicit gcc stands even when the
// toolchain is absent.
TEST(OverlayBackend, Resolution) {
  struct Case {
    const char* env;
    const char* configured;
    int available;
    int code;
    const char* message;
  } cases[] = {
      {nullptr, nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
      {nullptr, nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
      {nullptr, "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
      {nullptr, "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
      {nullptr, "auto-no-gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
      {nullptr, "llvm", 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
      {"auto", "gcc", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
      {"auto-no-gcc", nullptr, 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
      {"clang", "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
      {"gcc", "tcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
  };
  for (const Case& c : cases) {
    // The variable is set or removed in each round, so a value from an earlier case cannot decide
    // a later one.
    if (c.env) {
      setenv("PSX_OVERLAY_BACKEND", c.env, 1);
    } else {
      unsetenv("PSX_OVERLAY_BACKEND");
    }
    EXPECT_EQ(overlay_backend_resolve(c.configured, c.available), c.code) << c.message;
    EXPECT_STREQ(overlay_backend_last_msg(), c.message);
    EXPECT_EQ(overlay_backend_active(), c.code);
  }
  // A number outside the known names, such as 5, reads as "auto", the same as 0.
  EXPECT_STREQ(overlay_backend_name(0), "auto");
  EXPECT_STREQ(overlay_backend_name(5), "auto");
  EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
}

}  // namespace

namespace {

// Logs three calls that share one snapshot of the registers on entry, with v0 going from 1 to 2, 3
// and 4. The value returned for each is the CRC of the registers after the call.
TEST_F(LoaderTest, FingerprintFile) {
  OverlayRegsSnap before;
  cpu.gpr[v0] = 1;
  overlay_regs_snap(&cpu, &before);
  for (uint32_t i = 0; i < 3; ++i) {
    cpu.gpr[v0] = 2 + i;
    EXPECT_EQ(overlay_fp_log(0x80100000 + 4 * i, &before, &cpu, i & 1), overlay_regs_crc(&cpu));
  }
  const std::string path = dir_.file("fp.json");
  EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 3);
  const std::string text = psx_test::read_file(path);
  EXPECT_EQ(text.substr(0, 40), "[{\"seq\":0,\"cycle\":0,\"addr\":\"0x00100000\",");
  // i & 1 makes the middle record the native one. Registers are listed from number 0, so the 1
  // held by v0, register 2, appears in third place.
  EXPECT_NE(text.find("\"native\":1,\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000001\""), std::string::npos);
  EXPECT_NE(text.find("]},\n{\"seq\":1,"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
  // The folder does not exist, so the file cannot be created; -1 keeps this apart from a log of
  // zero records.
  EXPECT_EQ(overlay_loader_write_fp_file((dir_.path() + "/no/such/dir/fp.json").c_str()), -1);
}

}  // namespace
