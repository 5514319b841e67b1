// compile-overlays through the kit's overlay script: fixed-seed random MIPS I
// functions in a capture window, built by gcc and by tcc into libraries that
// are loaded here; every call of every function ends as the interpreter ends
// the same call (registers, the memory it wrote, cycles). Also the protocol
// lines, the cache layout and manifests, and hostile input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frontend/machine_setup.h"
#include "psx_overlay_abi.h"
#include "runtime/core/cpu_timing.h"
#include "runtime/core/timebase.h"
#include "platform/hash.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "support/test_support.h"
#include "tests/interp/mips_asm.h"

namespace {

using psx_test::RunResult;
using psx_test::TempDir;
using namespace mips;

constexpr uint32_t kWindow = 0x80100000;  // above the overlay region floor
constexpr uint32_t kData = 0x80190000;    // what the functions load and store
constexpr uint32_t kDataBytes = 256;
// This address lies outside both the code window and the data block. No function is placed here,
// so reaching it means the call has returned, and the interpreter loop in call() stops on it.
constexpr uint32_t kReturn = 0x80180000;  // the callers' return address
constexpr uint32_t kFunctions = 12;
constexpr uint32_t kCallsPerFunction = 6;

// Packs three bytes into a 24-bit number and emits it as four 6-bit digits; missing bytes at the
// end count as zero and show as '='. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, so
// "TQ==". A page of zeros starts with "AAAA", which the bad Base64 case below relies on.
std::string base64(const std::vector<uint8_t>& b) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t n = (b[i] << 16) | ((i + 1 < b.size() ? b[i + 1] : 0) << 8) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < b.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The JSON quotes are part of the result, so callers splice it in as it is. With them it is 12
// characters plus the terminator, which fits the 16-byte buffer.
std::string hex_address(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\"0x%08X\"", a);
  return buf;
}

// One window of the capture format around `bytes` at `addr`.
std::string window_json(uint32_t addr, const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& seeds) {
  // One list serves as executed pcs, dispatch entries and seeds alike. `bytes` has to end with the
  // 4-byte guard word already, because "size" is taken from the vector: a 4096-byte page is
  // written as 4100.
  std::string list;
  for (uint32_t s : seeds) list += (list.empty() ? "" : ", ") + hex_address(s);
  return "  {\n    \"schema\": \"psxbrenmark overlay capture v2\",\n    \"load_addr\": " + hex_address(addr) +
         ",\n    \"size\": " + std::to_string(bytes.size()) + ",\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" +
         base64(bytes) + "\",\n    \"executed_pcs\": [" + list + "],\n    \"dispatch_entry_pcs\": [" + list +
         "],\n    \"function_entry_pcs\": [],\n    \"seeds\": [" + list + "]\n  }";
}

// Random leaf functions of MIPS I integer code: arithmetic, the multiplier,
// loads and stores around s7, forward branches and a counted loop.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Emits the body first with a zero word in place of each branch, then fills those words in once
  // their targets exist, and last adds the loop's back edge and the return. Forward branches stay
  // inside the body and the loop runs a fixed three times, so a generated function cannot run
  // forever.
  std::vector<uint32_t> function() {
    std::vector<uint32_t> code;
    const bool loop = pick(3) == 0;
    size_t loop_head = 0;
    if (loop) {
      // s6 is missing from the registers reg() can return, so the body cannot disturb the count.
      // The loop head comes after this instruction; a head at index 0 would reload the counter on
      // each pass.
      code.push_back(addiu(s6, zero, 3));
      loop_head = code.size();
    }
    // The body takes 24 to 63 words, counting the loop's setup word. Loop tail and return add at
    // most five, so a function is 68 words at the longest.
    const size_t length = 24 + pick(40);
    std::vector<std::pair<size_t, size_t>> branches;  // (branch index, target index)
    while (code.size() < length) {
      // The margin leaves room for the branch, its delay slot and at least three possible targets.
      // They run from the word after the delay slot up to the last word of the body: with length
      // 30 and the branch at 20, from 22 to 29.
      if (pick(8) == 0 && code.size() + 4 < length) {
        branches.push_back({code.size(), code.size() + 2 + pick(static_cast<uint32_t>(length - code.size() - 2))});
        code.push_back(0);
        code.push_back(simple());  // the delay slot
        continue;
      }
      code.push_back(any());
    }
    // A MIPS branch offset counts words from the delay slot, hence the extra 1: a branch at 10 to
    // target 12 gets offset 1, which skips nothing but the slot.
    for (auto [at, target] : branches) code[at] = branch(static_cast<int32_t>(target - at - 1));
    if (loop) {
      code.push_back(addiu(s6, s6, -1));
      // code.size() is the index of this bne, since it is read before the push. With the head at 1
      // and the bne at 25 the offset is 1 - 25 - 1 = -25, and 26 - 25 lands on the head again.
      code.push_back(bne(s6, zero, static_cast<int32_t>(loop_head) - static_cast<int32_t>(code.size()) - 1));
      code.push_back(nop());
    }
    code.push_back(jr(ra));
    // The return's delay slot still executes, so it gets a real instruction whose effect has to
    // show in the compared registers.
    code.push_back(simple());
    return code;
  }

 private:
  // Yields 0 to n - 1. n must not be 0, or the upper bound wraps around. The mapping from engine
  // output to range belongs to the standard library, so the same seed can give other functions
  // under another library.
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  uint32_t reg() {
    // s6, s7 and ra must stay out of this list: they hold the loop count, the base of the data
    // block and the return address. A write to s7 would send loads and stores to random addresses,
    // and one to ra would lose the way back to kReturn.
    static constexpr uint32_t kRegs[] = {v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
                                         s0, s1, s2, s3, t8, t9};
    return kRegs[pick(sizeof kRegs / sizeof kRegs[0])];
  }
  int32_t imm() { return static_cast<int32_t>(pick(65536)) - 32768; }

  // Used for delay slots as well as the body, so it must never yield a branch. These instructions
  // also leave memory and HI/LO alone and do not trap on overflow.
  uint32_t simple() {
    switch (pick(8)) {
      case 0: return addu(reg(), reg(), reg());
      case 1: return subu(reg(), reg(), reg());
      case 2: return and_(reg(), reg(), reg());
      case 3: return or_(reg(), reg(), reg());
      case 4: return xor_(reg(), reg(), reg());
      case 5: return nor(reg(), reg(), reg());
      case 6: return addiu(reg(), reg(), imm());
      default: return sll(reg(), reg(), pick(32));
    }
  }

  uint32_t branch(int32_t offset) {
    switch (pick(6)) {
      case 0: return beq(reg(), reg(), offset);
      case 1: return bne(reg(), reg(), offset);
      case 2: return blez(reg(), offset);
      case 3: return bgtz(reg(), offset);
      case 4: return bltz(reg(), offset);
      default: return bgez(reg(), offset);
    }
  }

  // Draws from 100 to weight the mix: 30 simple, 10 compares, variable shifts and add/sub, 10
  // immediate forms, 8 multiply or divide, 8 HI/LO moves, 18 loads and 16 stores. Branches are not
  // among them, because function() has to reserve their delay slots and targets.
  uint32_t any() {
    const uint32_t k = pick(100);
    if (k < 30) return simple();
    if (k < 40) {
      switch (pick(7)) {
        case 0: return slt(reg(), reg(), reg());
        case 1: return sltu(reg(), reg(), reg());
        case 2: return sllv(reg(), reg(), reg());
        case 3: return srlv(reg(), reg(), reg());
        case 4: return srav(reg(), reg(), reg());
        // add and sub are the MIPS forms that trap on overflow, and random operands overflow
        // often. The test still expects such a call to end at kReturn with equal registers on both
        // sides.
        case 5: return add(reg(), reg(), reg());
        default: return sub(reg(), reg(), reg());
      }
    }
    if (k < 50) {
      switch (pick(7)) {
        case 0: return srl(reg(), reg(), pick(32));
        case 1: return sra(reg(), reg(), pick(32));
        case 2: return slti(reg(), reg(), imm());
        case 3: return sltiu(reg(), reg(), imm());
        case 4: return andi(reg(), reg(), pick(65536));
        case 5: return ori(reg(), reg(), pick(65536));
        default: return lui(reg(), pick(65536));
      }
    }
    if (k < 58) {
      switch (pick(4)) {
        case 0: return mult(reg(), reg());
        case 1: return multu(reg(), reg());
        case 2: return div(reg(), reg());
        default: return divu(reg(), reg());
      }
    }
    if (k < 66) {
      switch (pick(4)) {
        case 0: return mfhi(reg());
        case 1: return mflo(reg());
        case 2: return mthi(reg());
        default: return mtlo(reg());
      }
    }
    // Offsets run from 0 to 247 and are rounded down for words and halfwords to keep them aligned.
    // The highest, 247, becomes 244 for lw, which covers bytes 244 to 247. The unaligned forms
    // stay within that same word, so stores cannot escape the block that call() saves and
    // compares.
    const int32_t off = static_cast<int32_t>(pick(kDataBytes - 8));
    // Nothing stops the following instruction from using the register just loaded, so the load
    // delay is part of what the two sides must agree on.
    if (k < 84) {
      switch (pick(7)) {
        case 0: return lw(reg(), off & ~3, s7);
        case 1: return lh(reg(), off & ~1, s7);
        case 2: return lhu(reg(), off & ~1, s7);
        case 3: return lb(reg(), off, s7);
        case 4: return lbu(reg(), off, s7);
        case 5: return lwl(reg(), off, s7);
        default: return lwr(reg(), off, s7);
      }
    }
    switch (pick(5)) {
      case 0: return sw(reg(), off & ~3, s7);
      case 1: return sh(reg(), off & ~1, s7);
      case 2: return sb(reg(), off, s7);
      case 3: return swl(reg(), off, s7);
      default: return swr(reg(), off, s7);
    }
  }

  std::mt19937 rng_;
};

// A project for compile-overlays: game.toml with its id, a folder for the
// cache and the capture file.
class OverlayProject {
 public:
  // The id goes into the TOML unescaped, which lets a test hand over ids such as "../up". The
  // capture file is not created here; each test writes its own before compile(). EXPECT is used
  // because a constructor cannot contain a fatal gtest assertion.
  explicit OverlayProject(const std::string& id = "PSXDEMO", const std::string& captures = "overlay_captures.json")
      : captures_(captures) {
    EXPECT_TRUE(psx_test::write_file(toml(), "[game]\nname = \"Demo\"\nid = \"" + id +
                                                 "\"\nexe = \"x.exe\"\nload_address = \"80010000\"\n"
                                                 "entry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                                                 "stack_base = \"801FFF00\"\n[recompiler]\nseeds = \"s.toml\"\n"));
  }
  std::string toml() const { return dir_.file("game.toml"); }
  std::string captures() const { return dir_.file(captures_); }
  // Only the path is formed. The folder is left for the compile step to make, so a test can take
  // its absence as proof that nothing was written.
  std::string cache() const { return dir_.file("cache"); }

  // Runs the script to completion and returns exit code and both output streams without judging
  // them, since several tests want a failure. Passing cps = false leaves out --cps to provoke the
  // refusal. The compiler name also becomes a folder in the cache path.
  RunResult compile(const std::string& compiler, bool cps = true) const {
    std::vector<std::string> args{std::string(PSX_KIT_DIR) + "/compile_overlays.py",
                                  "--captures", captures(),
                                  "--game-toml", toml(),
                                  "--recompiler", PSX_PSXTRANS,
                                  "--runtime-include", psx_test::source_dir() + "/include",
                                  "--project-root", dir_.path(),
                                  "--out-dir", cache()};
    if (cps) args.push_back("--cps");
    args.insert(args.end(), {"--compiler", compiler});
    if (compiler == "tcc") args.insert(args.end(), {"--tcc", "/usr/bin/tcc"});
    return psx_test::run_process(PSX_PYTHON, args);
  }

  // Libraries named by PSX_SHARD_PUBLISHED lines.
  static std::vector<std::string> published(const std::string& out) {
    std::vector<std::string> paths;
    const std::string key = "PSX_SHARD_PUBLISHED ";
    // A path runs from the end of the key to the line end. If the last line has no newline, the
    // length wraps to a huge value and substr stops at the end of the text.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      paths.push_back(out.substr(at + key.size(), out.find('\n', at) - at - key.size()));
    }
    return paths;
  }

 private:
  TempDir dir_;
  std::string captures_;
};

// The loader's registration and delay-slot rules for one manifest function:
// 1-16 word-aligned ranges inside RAM, the first at the entry, no overlap,
// the CRC over the ranges, and every branch's delay slot inside the ranges
// and no branch itself.
struct ManifestFunction {
  // Each range is a pair of guest start address and length in bytes, not start and end.
  uint32_t entry = 0, crc = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// An F line opens a function and the R lines after it add ranges to that one. Lines of another
// form, such as the header, are passed over, and so is an R line before the first F.
std::vector<ManifestFunction> parse_manifest(const std::string& text) {
  std::vector<ManifestFunction> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    unsigned a = 0, b = 0;
    if (std::sscanf(line.c_str(), "F %x %x", &a, &b) == 2) out.push_back({a, b, {}});
    if (std::sscanf(line.c_str(), "R %x %x", &a, &b) == 2 && !out.empty()) out.back().ranges.push_back({a, b});
  }
  return out;
}

// Opcodes 2 to 7 are j, jal, beq, bne, blez and bgtz; 1 is the bltz/bgez group; opcode 0 counts
// with function 8 or 9, jr and jalr. For jr ra, 0x03E00008, the opcode is 0 and the low six bits
// are 8.
bool is_branch(uint32_t w) {
  const uint32_t op = w >> 26;
  return (op >= 2 && op <= 7) || (op == 1) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
}
// True for control transfers outside that set: opcode 1 with an rt other than bltz, bgez and their
// linking forms, the branch-likely opcodes 20 to 23, and the coprocessor condition branches, where
// rs is 8.
bool refused(uint32_t w) {
  const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
  return (op == 1 && rt != 0 && rt != 1 && rt != 16 && rt != 17) || (op >= 20 && op <= 23) ||
         (op >= 16 && op <= 19 && rs == 8);
}

// Reads the code back from guest RAM, so the window must be loaded there, unchanged, before this
// runs. A fatal assertion here leaves this helper and not the calling test.
void check_manifest_function(const ManifestFunction& f) {
  SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << f.entry);
  ASSERT_GE(f.ranges.size(), 1u);
  ASSERT_LE(f.ranges.size(), 16u);
  EXPECT_EQ(f.ranges.front().first, f.entry);
  const auto inside = [&](uint32_t a) {
    for (auto [start, len] : f.ranges) {
      // Subtracting after the comparison avoids computing start + len, which could wrap for a bad
      // range.
      if (a >= start && a - start < len) return true;
    }
    return false;
  };
  // The CRC is carried from range to range and inverted once at the end, so it equals one CRC over
  // the ranges joined in listed order. Restarting it per range or visiting them in another order
  // would give a different value.
  uint32_t crc = 0xFFFFFFFFu;
  uint32_t last_end = 0;
  for (auto [start, len] : f.ranges) {
    EXPECT_EQ(start % 4, 0u);
    EXPECT_TRUE(len >= 4 && len % 4 == 0);
    // The mask strips the segment bits, leaving the physical offset, which must end within 2 MiB.
    // A range may end exactly at 0x200000.
    EXPECT_TRUE(start >= 0x80000000u && (start & 0x1FFFFFFFu) + len <= 0x200000u);
    EXPECT_GE(start, last_end) << "ranges in order, apart";
    last_end = start + len;
    crc = crc32_update(crc, memory_get_ram_ptr() + (start & 0x1FFFFF), len);
    for (uint32_t a = start; a < start + len; a += 4) {
      uint32_t w, d;
      std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFF), 4);
      EXPECT_FALSE(refused(w)) << std::hex << a;
      if (!is_branch(w)) continue;
      // The slot may lie in a different range from its branch, so the whole set is searched. The
      // assertion comes before the read, which keeps the check from looking at words the manifest
      // does not cover.
      ASSERT_TRUE(inside(a + 4)) << "delay slot of 0x" << std::hex << a;
      std::memcpy(&d, memory_get_ram_ptr() + ((a + 4) & 0x1FFFFF), 4);
      EXPECT_FALSE(is_branch(d) || refused(d)) << std::hex << a;
    }
  }
  EXPECT_EQ(~crc, f.crc);
}

// Serves as both the input and the result of call(). As input, pc and cycles are ignored; as
// result, cycles holds what that one call cost and not the absolute time.
struct CallState {
  uint32_t gpr[32];
  uint32_t hi, lo, pc;
  uint8_t data[kDataBytes];
  uint64_t cycles;
};

class OverlayCompile : public ::testing::TestWithParam<const char*> {
 protected:
  // RAM, dirty tracking and the cycle counter are shared by the whole process, so they are cleared
  // here to keep one test's code and time out of the next.
  void SetUp() override {
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    psx_cycles_reset_for_boot();
    machine_cpu_prepare(&cpu_);
  }

  // Runs one call from `start` state, compiled or interpreted, from a cold
  // instruction cache and an idle multiplier.
  CallState call(const CallState& start, uint32_t entry, PsxGuestFn compiled, OverlayFlushCyclesFn flush) {
    std::memcpy(cpu_.gpr, start.gpr, sizeof cpu_.gpr);
    cpu_.hi = start.hi;
    cpu_.lo = start.lo;
    std::memcpy(memory_get_ram_ptr() + (kData & 0x1FFFFF), start.data, kDataBytes);
    // The two runs follow each other on the same machine. Without this, the second would find its
    // code already cached and be charged fewer cycles than the first.
    psx_icache_reset();
    // Pending cycles have to be booked before psx_cycle_count is read below. Otherwise the ready
    // times would be set from a stale clock, and the leftover could be charged to this call.
    psx_cyc_batch_flush();
    cpu_.muldiv_ready_cycle = cpu_.gte_ready_cycle = psx_cycle_count;
    std::memset(cpu_.load_stall, 0, sizeof cpu_.load_stall);
    cpu_.stall_reg = 0;
    // 32 is one past the last register number, so it stands for no load in flight.
    cpu_.last_load_reg = cpu_.pending_load_reg = 32;
    cpu_.pending_load_latency = 0;
    const uint64_t before = psx_get_cycle_count();
    // Zero makes a compiled function start at its entry; another value asks it to resume at that
    // pc, as the bad-entry check further down does. In the interpreter loop zero likewise selects
    // `entry`.
    cpu_.pc = 0;
    if (compiled) {
      compiled(&cpu_);
      // The library keeps a cycle count of its own, so it must hand over the rest before the clock
      // is read for end.cycles.
      flush();
    } else {
      // One dispatch may stop before the function is finished, so it is repeated from the pc it
      // left until kReturn is reached. A dispatch that returns false also ends the loop, and the
      // pc comparison in the test then shows it.
      while (dirty_ram_dispatch(&cpu_, cpu_.pc ? cpu_.pc : entry, kReturn) && cpu_.pc != kReturn) {
      }
    }
    CallState end;
    std::memcpy(end.gpr, cpu_.gpr, sizeof end.gpr);
    end.hi = cpu_.hi;
    end.lo = cpu_.lo;
    end.pc = cpu_.pc;
    std::memcpy(end.data, memory_get_ram_ptr() + (kData & 0x1FFFFF), kDataBytes);
    end.cycles = psx_get_cycle_count() - before;
    return end;
  }

  CPUState cpu_{};
};

TEST_P(OverlayCompile, EveryCallEndsAsTheInterpreterEndsIt) {
  const std::string compiler = GetParam();
  Generator gen(0x5EED2024);
  std::vector<uint8_t> window;
  std::vector<uint32_t> entries;
  for (uint32_t f = 0; f < kFunctions; ++f) {
    // The address is taken before the words are appended, so it is the function's first byte;
    // functions follow each other without gaps.
    entries.push_back(kWindow + static_cast<uint32_t>(window.size()));
    for (uint32_t w : gen.function()) {
      for (int b = 0; b < 4; ++b) window.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
  }
  // Twelve functions of at most 68 words need 3264 bytes, so this pads and never cuts code off.
  // Raising kFunctions or the generator's lengths must keep the total within 4096.
  window.resize(4096 + 4, 0);  // one page and its guard word
  // The interpreter and the manifest check read this copy while the compiler reads the capture
  // file, so both must hold the same bytes.
  std::memcpy(memory_get_ram_ptr() + (kWindow & 0x1FFFFF), window.data(), window.size());

  OverlayProject project;
  ASSERT_TRUE(psx_test::write_file(project.captures(), "[\n" + window_json(kWindow, window, entries) + "\n]\n"));
  const RunResult r = project.compile(compiler);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"), std::string::npos) << r.out;
  const std::vector<std::string> libs = OverlayProject::published(r.out);
  ASSERT_EQ(libs.size(), 1u) << r.out;

  // The cache layout: <out>/<id>/<compiler>/linux-x64/<tag>/<X>_<Y>.so with its manifest.
  char name[32];
  // The name joins the physical load address and the CRC of the whole window, guard word included.
  // For kWindow it begins "00100000_".
  std::snprintf(name, sizeof name, "%08X_%08X.so", kWindow & 0x1FFFFF, crc32_compute(window.data(), window.size()));
  const std::string folder = project.cache() + "/PSXDEMO/" + compiler + "/linux-x64/cg10_ea3d3259_gc";
  EXPECT_EQ(libs[0].find(folder), 0u) << libs[0];
  EXPECT_EQ(libs[0].substr(libs[0].size() - std::strlen(name)), name);
  const std::string manifest = psx_test::read_file(libs[0].substr(0, libs[0].size() - 3) + ".ranges");
  EXPECT_EQ(manifest.rfind("# psxbrenmark overlay provenance hosted-v1\n", 0), 0u) << manifest;
  const std::vector<ManifestFunction> listed = parse_manifest(manifest);
  ASSERT_EQ(listed.size(), entries.size()) << manifest;
  for (size_t k = 0; k < listed.size(); ++k) {
    EXPECT_EQ(listed[k].entry, entries[k]);
    check_manifest_function(listed[k]);
  }

  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a guest call.
  // RTLD_LOCAL keeps the library's names, which other libraries repeat, out of global lookup.
  void* lib = dlopen(libs[0].c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto abi = reinterpret_cast<OverlayAbiFn>(dlsym(lib, "overlay_abi"));
  const auto init = reinterpret_cast<OverlayInitFn>(dlsym(lib, "overlay_init"));
  const auto flush = reinterpret_cast<OverlayFlushCyclesFn>(dlsym(lib, "overlay_flush_cycles"));
  ASSERT_TRUE(abi && init && flush);
  EXPECT_EQ(abi(), PSX_OVERLAY_ABI_VERSION);
  EXPECT_EQ(dlsym(lib, "overlay_pair_id"), nullptr) << "no P line, no pair id";
  // Gives the library the runtime services it calls back into, so it has to come before the first
  // guest function.
  init(overlay_loader_services());

  std::mt19937 rng(7);
  for (uint32_t entry : entries) {
    char sym[24];
    std::snprintf(sym, sizeof sym, "func_%08X", entry);
    const auto fn = reinterpret_cast<PsxGuestFn>(dlsym(lib, sym));
    ASSERT_NE(fn, nullptr) << sym;
    for (uint32_t n = 0; n < kCallsPerFunction; ++n) {
      CallState start{};
      // Random values go into registers the code never names as well, so a clobbered one shows up
      // in the comparison. The fixed registers must be set after this loop: r0 reads as zero, and
      // s7 and ra need valid addresses.
      for (uint32_t& g : start.gpr) g = rng();
      start.gpr[0] = 0;
      start.gpr[23] = kData;  // s7
      start.gpr[31] = kReturn;
      start.hi = rng();
      start.lo = rng();
      for (uint8_t& b : start.data) b = static_cast<uint8_t>(rng());
      // Both calls take the same `start`, and call() rewrites registers and data from it, so what
      // the native run stored cannot leak into the interpreted one.
      const CallState native = call(start, entry, fn, flush);
      const CallState interpreted = call(start, entry, nullptr, nullptr);
      SCOPED_TRACE(testing::Message() << sym << " call " << n);
      EXPECT_EQ(native.pc, kReturn);
      EXPECT_EQ(interpreted.pc, kReturn);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(native.gpr[i], interpreted.gpr[i]) << "r" << i;
      EXPECT_EQ(native.hi, interpreted.hi);
      EXPECT_EQ(native.lo, interpreted.lo);
      EXPECT_EQ(std::memcmp(native.data, interpreted.data, kDataBytes), 0);
      EXPECT_EQ(native.cycles, interpreted.cycles);
    }
  }

  // An interior pc the function does not know goes back to the runtime.
  uint64_t bad_before = 0, bad_after = 0;
  overlay_loader_bad_entry_stats(nullptr, nullptr, &bad_before);
  char sym[24];
  std::snprintf(sym, sizeof sym, "func_%08X", entries[1]);
  cpu_.pc = entries[1] + 4;
  reinterpret_cast<PsxGuestFn>(dlsym(lib, sym))(&cpu_);
  overlay_loader_bad_entry_stats(nullptr, nullptr, &bad_after);
  EXPECT_EQ(bad_after, bad_before + 1);
  // The refused entry left this shared flag set; clearing it keeps it from affecting later runs.
  g_native_bad_entry = 0;
  flush();
  dlclose(lib);

  // The same window again is already in the cache.
  const RunResult again = project.compile(compiler);
  // Success with nothing built: the window counts as skipped, not as ok.
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=1\n"), std::string::npos) << again.out;
}

// Cycle charges of library code through slot 3, counted.
uint32_t s_advance_calls = 0;
void (*s_advance)(uint32_t) = nullptr;
// Counts calls, not cycles, and passes the charge on so time still advances. The service slot is a
// bare function pointer without a context argument, so the count and the real function have to be
// globals.
void counted_advance(uint32_t cycles) {
  ++s_advance_calls;
  s_advance(cycles);
}

// A library charges the cycles it counted where the runtime reads time: a
// load from RAM reads none (three of them cost no more charges than three
// plain instructions), a load from I/O does (two reads of a root counter see
// the cycles between them as the interpreter's reads do).
TEST_P(OverlayCompile, CyclesAreChargedBeforeIoLoadsNotBeforeRamLoads) {
  // The functions start 16 words apart on instruction cache line boundaries, and the first two
  // have eight instructions each. Their line fetches therefore match, and a difference in charges
  // can come only from the loads.
  const uint32_t kRamLoads = kWindow, kPlain = kWindow + 0x40, kIo = kWindow + 0x80;
  const uint32_t count = addiu(t5, t5, 1);
  std::vector<uint32_t> words(0x100 / 4, 0);
  const auto put = [&](uint32_t at, std::initializer_list<uint32_t> code) {
    std::copy(code.begin(), code.end(), words.begin() + (at - kWindow) / 4);
  };
  put(kRamLoads, {count, lw(t0, 0, s7), count, lw(t1, 4, s7), count, lw(t2, 8, s7), jr(ra), count});
  put(kPlain, {count, addiu(t0, zero, 1), count, addiu(t1, zero, 2), count, addiu(t2, zero, 3), jr(ra), count});
  // Past the first read's shadow, two counted instructions after the last
  // line fetch (which charges) come before the second read.
  put(kIo, {lui(t3, 0x1F80), lhu(t4, 0x1100, t3), count, count, count, count, count, lhu(t6, 0x1100, t3), jr(ra),
            subu(t7, t6, t4)});
  std::vector<uint8_t> window(words.size() * 4 + 4, 0);
  std::memcpy(window.data(), words.data(), words.size() * 4);
  std::memcpy(memory_get_ram_ptr() + (kWindow & 0x1FFFFF), window.data(), window.size());
  OverlayProject project;
  ASSERT_TRUE(
      psx_test::write_file(project.captures(), "[\n" + window_json(kWindow, window, {kRamLoads, kPlain, kIo}) + "\n]\n"));
  const RunResult r = project.compile(GetParam());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> libs = OverlayProject::published(r.out);
  ASSERT_EQ(libs.size(), 1u) << r.out;
  void* lib = dlopen(libs[0].c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Works on a copy, so the loader's own table keeps the real function. The library gets a pointer
  // to this local, so it must be closed before the test returns.
  OverlayRuntimeServices services = *overlay_loader_services();
  s_advance = services.advance_cycles;
  services.advance_cycles = counted_advance;
  reinterpret_cast<OverlayInitFn>(dlsym(lib, "overlay_init"))(&services);
  const auto flush = reinterpret_cast<OverlayFlushCyclesFn>(dlsym(lib, "overlay_flush_cycles"));
  const auto fn = [&](uint32_t entry) {
    char sym[24];
    std::snprintf(sym, sizeof sym, "func_%08X", entry);
    return reinterpret_cast<PsxGuestFn>(dlsym(lib, sym));
  };
  CallState start{};
  start.gpr[23] = kData;
  start.gpr[31] = kReturn;
  uint32_t charges[2] = {};
  for (int k = 0; k < 2; ++k) {
    ASSERT_NE(fn(k ? kPlain : kRamLoads), nullptr);
    // Reset right before the native run and read right after it, so both counts cover one call
    // plus its final flush.
    s_advance_calls = 0;
    const CallState native = call(start, k ? kPlain : kRamLoads, fn(k ? kPlain : kRamLoads), flush);
    charges[k] = s_advance_calls;
    EXPECT_EQ(native.cycles, call(start, k ? kPlain : kRamLoads, nullptr, nullptr).cycles);
  }
  EXPECT_EQ(charges[0], charges[1]) << "RAM loads charged the library's cycles";
  ASSERT_NE(fn(kIo), nullptr);
  const CallState native = call(start, kIo, fn(kIo), flush);
  const CallState interpreted = call(start, kIo, nullptr, nullptr);
  EXPECT_NE(native.gpr[t7] & 0xFFFFu, 0u) << "the counter did not move between its reads";
  // The counter is 16 bits wide, so the difference is masked to survive a wrap: 0x0002 - 0xFFFE is
  // 0xFFFF0004, which masks to 4. Differences are compared, not raw readings, because the second
  // call starts at a later time.
  EXPECT_EQ(native.gpr[t7] & 0xFFFFu, interpreted.gpr[t7] & 0xFFFFu);
  EXPECT_EQ(native.cycles, interpreted.cycles);
  flush();
  dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayCompile, ::testing::Values("gcc", "tcc"));

TEST(OverlayCompileInput, HostileCapturesFailNamingTheFileAndPublishNothing) {
  const std::vector<uint8_t> page(4096 + 4, 0);
  const std::string good = window_json(kWindow, page, {kWindow});
  // If the text to be replaced is not in the capture, find returns npos and replace throws. A
  // change to window_json thus breaks the test loudly instead of passing an intact capture off as
  // a hostile one.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Most texts differ from the good capture in one place, so one rule is tried at a time. The
  // window at 0x801FF000 is 4100 bytes long and so ends 4 bytes past RAM, and the seed 0x80102000
  // lies beyond the window's end at 0x80101004.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", "[ {"},
      {"not a list", "{}"},
      {"window outside RAM", "[\n" + replace("\"0x80100000\",\n    \"size\"", "\"0x80200000\",\n    \"size\"") + "\n]"},
      {"window past the end of RAM",
       "[\n" + window_json(0x801FF000, std::vector<uint8_t>(4096 + 4, 0), {0x801FF000}) + "\n]"},
      {"bad Base64", "[\n" + replace("\"bytes_b64\": \"AAAA", "\"bytes_b64\": \"A*AA") + "\n]"},
      {"size disagrees", "[\n" + replace("\"size\": 4100", "\"size\": 4096") + "\n]"},
      {"seed outside its window", "[\n" + replace("\"seeds\": [\"0x80100000\"]", "\"seeds\": [\"0x80102000\"]") + "\n]"},
      {"other schema", "[\n" + replace("capture v2", "capture v9") + "\n]"},
  };
  for (const auto& c : cases) {
    // A fresh project per case keeps files and cache entries of one from influencing the next.
    OverlayProject project;
    ASSERT_TRUE(psx_test::write_file(project.captures(), c.text));
    const RunResult r = project.compile("gcc");
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find(project.captures()), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << c.what;
  }
}

// A capture path is text, never code: one whose folders end a comment and
// hold a line of C compiles into a library without that line.
TEST(OverlayCompileInput, CapturePathNeverReachesTheCode) {
  // The slashes split this into two folders, "x*" and the line of C between newlines, and the file
  // "*.json". Pasted into a block comment, the first slash would close it and the last would open
  // a new one.
  const std::string hostile = "x*/\nint psx_injected = 42;\n/*.json";
  OverlayProject project("PSXDEMO", hostile);
  const std::string folder = project.captures().substr(0, project.captures().rfind('/'));
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::vector<uint8_t> window(4096 + 4, 0);
  const uint32_t code[] = {jr(ra), addiu(v0, zero, 7)};
  // Copying host words directly gives the guest's byte order because both are little-endian. The
  // window is compiled but not run, so it is not loaded into guest RAM.
  std::memcpy(window.data(), code, sizeof code);
  ASSERT_TRUE(psx_test::write_file(project.captures(), "[\n" + window_json(kWindow, window, {kWindow}) + "\n]\n"));
  const RunResult r = project.compile("gcc");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<std::string> libs = OverlayProject::published(r.out);
  ASSERT_EQ(libs.size(), 1u) << r.out;
  void* lib = dlopen(libs[0].c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "func_80100000"), nullptr);
  EXPECT_EQ(dlsym(lib, "psx_injected"), nullptr) << "the path's text was compiled";
  dlclose(lib);
}

TEST(OverlayCompileInput, RefusesOtherModesAndIdsThatNameNoFolder) {
  OverlayProject ok;
  // An empty list is a valid capture, as the last run below shows, so the failures here come from
  // the mode or the id.
  ASSERT_TRUE(psx_test::write_file(ok.captures(), "[\n\n]\n"));
  const RunResult no_cps = ok.compile("gcc", false);
  EXPECT_EQ(no_cps.exit_code, 1);
  EXPECT_NE(no_cps.err.find("continuation mode"), std::string::npos) << no_cps.err;

  // Joined to the cache path, these ids would climb out of it or add a level. The missing cache
  // folder shows the refusal came before anything was created.
  for (const char* id : {"../up", "a/b", ".."}) {
    OverlayProject project(id);
    ASSERT_TRUE(psx_test::write_file(project.captures(), "[\n\n]\n"));
    const RunResult r = project.compile("gcc");
    EXPECT_EQ(r.exit_code, 1) << id;
    EXPECT_FALSE(psx_test::file_exists(project.cache())) << id;
  }

  // Environment variables stand in for --captures and --out-dir.
  TempDir dir;
  ASSERT_TRUE(psx_test::write_file(dir.file("caps.json"), "[\n\n]\n"));
  // Calls the translator's own subcommand instead of the script. The project lends just its TOML
  // file; captures and cache come from the separate folder named in the environment.
  const RunResult env = psx_test::run_process(
      PSX_PSXTRANS,
      {"compile-overlays", "--game-toml", ok.toml(), "--runtime-include", psx_test::source_dir() + "/include", "--cps",
       "--compiler", "gcc"},
      {{"PSX_OVERLAY_CAPTURES", dir.file("caps.json")}, {"PSX_OVERLAY_CACHE_DIR", dir.file("cache")}});
  EXPECT_EQ(env.exit_code, 0) << env.err;
  // The whole output is compared, so an empty capture list must print this line and nothing else.
  // The platform folder is expected even though no library was built.
  EXPECT_EQ(env.out, "PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n");
  EXPECT_TRUE(psx_test::file_exists(dir.file("cache/PSXDEMO/gcc/linux-x64")));
}

}  // namespace
