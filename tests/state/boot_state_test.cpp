// The savestate blob against an independent Python reader and writer
// (tests/state/pst_tool.py): fields, order, compression, the edge cases
// that load, and hostile blobs, each refused with one line and nothing of
// the machine changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cdrom/disc_fixtures.h"
#include "gte/gte_steps.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/state_digest.h"
#include "state_support.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using state_test::all_digests;
using state_test::describe_digests;

constexpr uint32_t kBios = 0x12345678u;
constexpr uint32_t kEntry = 0x80010000u;

// The save function allocates the buffer and leaves it to the caller, who releases it with free.
// The bytes are copied out first, so tests only handle vectors.
std::vector<uint8_t> save(const CPUState& cpu, bool raw) {
  uint8_t* buf = nullptr;
  size_t len = 0;
  EXPECT_EQ(raw ? boot_state_save_buffer_raw(&cpu, kBios, kEntry, &buf, &len)
                : boot_state_save_buffer(&cpu, kBios, kEntry, &buf, &len),
            1);
  std::vector<uint8_t> out(buf, buf + len);
  std::free(buf);
  return out;
}

std::string tool() { return psx_test::source_dir() + "/tests/state/pst_tool.py"; }

// Runs the tool with its own path as the first argument and returns what it printed. A failing
// exit code marks the test as failed but does not stop it, so the caller still gets the output.
std::string python(const std::vector<std::string>& args) {
  std::vector<std::string> all{tool()};
  all.insert(all.end(), args.begin(), args.end());
  const psx_test::RunResult r = psx_test::run_process("/usr/bin/python3", all);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The value after "key": in a flat JSON text (numbers and booleans).
std::vector<std::string> json_values(const std::string& json, const std::string& key) {
  std::vector<std::string> out;
  const std::string k = "\"" + key + "\": ";
  // Values come back as text in the order they appear, so lists taken under different keys line up
  // by section. The key must be followed by a colon and exactly one space, and a value ends at the
  // next comma or brace.
  for (size_t at = json.find(k); at != std::string::npos; at = json.find(k, at + 1)) {
    const size_t from = at + k.size();
    out.push_back(json.substr(from, json.find_first_of(",}", from) - from));
  }
  return out;
}

// Reads a flat object of strings by taking quotes four at a time: two around the key, two around
// the value. An escaped quote or a value that is not a string would put the pairing out of step.
std::map<std::string, std::string> json_strings(const std::string& json) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = json.find('"', at)) != std::string::npos) {
    const size_t k_end = json.find('"', at + 1);
    const size_t v_at = json.find('"', k_end + 1);
    const size_t v_end = json.find('"', v_at + 1);
    out[json.substr(at + 1, k_end - at - 1)] = json.substr(v_at + 1, v_end - v_at - 1);
    at = v_end + 1;
  }
  return out;
}

// One machine for the suite: state_walk run to its end, so that every
// device holds state of its own.
class BootState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests share this machine, so whatever state one leaves behind is where the next begins.
    // They compare against digests taken at their own start, not against fixed values.
    machine_ = new psx_test::GuestMachine(psx_test::guest_rom("state_walk"));
    cdrom_init(disc_fixtures::path("game.cue").c_str());
    psx_set_midframe_audio_pump(nullptr);
    sio_connect_pad(0);
    machine_->run();
    machine_->cpu().pc = kEntry;
  }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  static CPUState& cpu() { return machine_->cpu(); }

  // Load with stderr captured.
  static int load(const std::vector<uint8_t>& blob, std::string* err) {
    // The capture has to be closed again on every path, so nothing may return between here and the
    // end of the function.
    testing::internal::CaptureStderr();
    const int ok = boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &cpu());
    *err = testing::internal::GetCapturedStderr();
    return ok;
  }

  // Moves every part of the machine away from a saved state.
  static void perturb() {
    psx_cycle_count += 12345;
    // An XOR changes its word whatever it holds, but a second call without a load in between puts
    // the word back, while the additions pile up. Callers therefore take their reference after
    // calling this, or load a blob that overwrites the change.
    i_stat ^= 0x5;
    i_mask ^= 0x2;
    interrupts_set_cycles_since_vblank(interrupts_get_cycles_since_vblank() + 77);
    psx_write_word(0x1F801114u, 0x0108u);   // root counter 1 mode
    psx_write_word(0x1F801814u, 0x03000001u);  // display off
    psx_write_word(0x1F801810u, 0xE1000123u);
    psx_write_half(0x1F801C00u, 0x1234u);   // SPU voice 0 volume
    psx_write_word(0x1F8010F0u, 0x07654321u);  // DPCR
    psx_write_word(0x1F801824u, 0x80000000u);  // MDEC reset
    sio_set_pad_state_slot(0, 0x1234u);
    memory_get_ram_ptr()[0x1000] ^= 0xFF;
    memory_get_scratchpad_ptr()[5] ^= 0xFF;
    cpu().gpr[9] ^= 0xFFFF;
    cpu().cop0[12] ^= 0x400;
  }

  static psx_test::GuestMachine* machine_;
};

psx_test::GuestMachine* BootState::machine_ = nullptr;

TEST_F(BootState, SectionsAsThePythonReaderSeesThem) {
  psx_test::TempDir dir;
  const std::vector<uint8_t> blob = save(cpu(), false), raw = save(cpu(), true);
  state_test::write_bytes(dir.file("c.pst"), blob);
  state_test::write_bytes(dir.file("r.pst"), raw);
  const std::string c = python({"describe", dir.file("c.pst")});
  EXPECT_NE(c.find("\"magic\": 1347639362, \"version\": 7, \"bios\": 305419896, \"entry\": 2147549184, "
                   "\"codegen_hash\": 3929879129, \"abi_tag\": 22, \"codegen_ver\": 10, \"count\": 16, "
                   "\"reserved\": 0"),
            std::string::npos)
      << c;
  EXPECT_NE(c.find("\"trailing\": 0"), std::string::npos);
  const std::vector<std::string> ids = json_values(c, "id"), lengths = json_values(c, "length"),
                                 flags = json_values(c, "flags"), streams = json_values(c, "stream_ok");
  // Position matters as well as content: the last section written is 14, after 16. The lists of
  // lengths and flags below follow this order, not the numeric one.
  const std::vector<std::string> want_ids{"1", "2", "3", "4", "5", "6", "7", "8",
                                          "9", "10", "11", "12", "13", "15", "16", "14"};
  EXPECT_EQ(ids, want_ids);
  // These are the lengths before compression, which is why the raw blob must report the same list.
  // Sound RAM (524288) is a section of its own next to the 3120 bytes of SPU state.
  const std::vector<std::string> want_lengths{"524",  "2097152", "1024",   "12",   "48",   "8",
                                              "288",  "1048576", "3120",   "524288", "4935", "253",
                                              "557",  std::to_string(mdec_snapshot_bytes()), "4096", "64"};
  EXPECT_EQ(lengths, want_lengths);
  const std::vector<std::string> want_flags{"1", "1", "1", "0", "0", "0", "1", "1",
                                            "1", "1", "1", "0", "1", "1", "1", "0"};
  EXPECT_EQ(flags, want_flags) << "4-6 never compressed, the 253-byte DMA and 64-byte bitmap under 256";
  for (const std::string& s : streams) EXPECT_EQ(s, "true") << "stored = zlib level 1 stream + 4";

  const std::string r = python({"describe", dir.file("r.pst")});
  // Flag 1 means compressed. The raw blob has to show 0 even for main RAM.
  for (const std::string& f : json_values(r, "flags")) EXPECT_EQ(f, "0") << "a raw blob compresses nothing";
  EXPECT_EQ(json_values(r, "length"), want_lengths);
}

TEST_F(BootState, CompressionStartsAt256Bytes) {
  BootStateWriter w{nullptr, 0, 0, 0};
  // A header of nine words written by hand, with a count of 4 to match the sections below. The
  // writer is given sections only and does not add a header.
  const uint32_t header[9] = {BOOT_STATE_MAGIC, 7, kBios, kEntry, BOOT_STATE_CODEGEN_HASH, 22, 10, 4, 0};
  std::vector<uint8_t> payload(300, 0x41);
  // 40 and 41 are not among the ids of a saved machine and test the size limit alone, at 255 and
  // 256 bytes. 4 and 6 stay uncompressed whatever their length, so 256 and 300 bytes must not
  // change their flag.
  const uint32_t ids[4] = {40, 41, 4, 6};
  const size_t lens[4] = {255, 256, 256, 300};
  std::vector<uint8_t> blob(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header + 9));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(boot_state_write_section(&w, ids[i], payload.data(), lens[i]), 1);
  blob.insert(blob.end(), w.data, w.data + w.len);
  // The writer's buffer grows as sections are added and belongs to the test, which frees it once
  // the bytes are copied.
  std::free(w.data);
  psx_test::TempDir dir;
  state_test::write_bytes(dir.file("t.pst"), blob);
  const std::string d = python({"describe", dir.file("t.pst")});
  EXPECT_EQ(json_values(d, "flags"), (std::vector<std::string>{"0", "1", "0", "0"}));
  EXPECT_EQ(json_values(d, "length"), (std::vector<std::string>{"255", "256", "256", "300"}));
  EXPECT_EQ(json_values(d, "stream_ok")[1], "true");
  BootStateWriter empty{nullptr, 0, 0, 0};
  EXPECT_EQ(boot_state_write_section(&empty, 40, nullptr, 1), 0) << "no payload with a length";
}

TEST_F(BootState, PythonWrittenBlobsLoad) {
  psx_test::TempDir dir;
  state_test::write_bytes(dir.file("in.pst"), save(cpu(), false));
  const std::vector<uint32_t> want = all_digests(cpu());
  const CPUState before = cpu();
  for (const char* mode : {"raw", "compressed"}) {
    python({"rewrite", dir.file("in.pst"), dir.file("out.pst"), mode});
    // Without this a load that did nothing would pass, because the machine would still hold the
    // saved state.
    perturb();
    std::string err;
    ASSERT_EQ(load(state_test::read_bytes(dir.file("out.pst")), &err), 1) << mode << ": " << err;
    // The blob is already in memory, so the time spent reading is 0.0; the inflate time varies and
    // is left out of the match.
    EXPECT_NE(err.find("savestate: load_timing read=0.0 inflate="), std::string::npos) << err;
    EXPECT_EQ(describe_digests(all_digests(cpu())), describe_digests(want)) << mode;
    // Only the words that a blob carries are compared. A refused load, in contrast, must leave the
    // whole structure alone.
    EXPECT_EQ(std::memcmp(&cpu(), &before, BOOT_STATE_CPU_WORDS * 4), 0) << mode;
  }
}

// The machine's record is kept canonical between GTE steps; a state whose
// GTE words hold stray upper bits and derived registers out of step must
// answer every read, command and backing word after the load as a record
// canonicalised whole at every step does.
TEST_F(BootState, StrayGteBitsOfALoadedStateAnswerAsACanonicalisedRecord) {
  // Kept so that the shared machine can be put back at the end; the planted GTE words would
  // otherwise reach the tests that follow.
  const std::vector<uint8_t> original = save(cpu(), false);
  // A fixed seed, so that a failure comes back with the same planted bits and the same steps.
  std::mt19937 rng(0x5747E);
  CPUState planted = cpu();
  gte_test::plant_raw(rng, planted);
  const std::vector<uint8_t> blob = save(planted, false);
  // Done before the load on purpose: the load has to drop this knowledge, or the stray bits it
  // brings in would be taken for canonical ones.
  gte_write_data(&cpu(), 0, 0);  // the record known canonical
  std::string err;
  ASSERT_EQ(load(blob, &err), 1) << err;
  CPUState reference = planted;  // as the loader leaves it
  gte_cpu_canonicalize_backing(&reference);
  // Both records go through the same 2000 steps. An empty string means that no difference was
  // found.
  EXPECT_EQ(gte_test::play_alike(&cpu(), &reference, gte_test::random_steps(rng, 2000)), "");
  ASSERT_EQ(load(original, &err), 1) << err;
}

TEST_F(BootState, EdgeCasesAndHostileBlobs) {
  psx_test::TempDir dir;
  state_test::write_bytes(dir.file("in.pst"), save(cpu(), false));
  // The tool writes one blob per variant and prints a map from its name to the outcome: "ok", or a
  // piece of the reason the refusal must give.
  const std::map<std::string, std::string> expected =
      json_strings(python({"variants", dir.file("in.pst"), dir.file("v")}));
  // The loop below would pass without checking anything if the tool printed an empty map.
  ASSERT_GT(expected.size(), 40u);
  const std::vector<uint32_t> saved = all_digests(cpu());
  for (const auto& [name, expect] : expected) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> blob = state_test::read_bytes(dir.file("v/" + name + ".pst"));
    perturb();
    // A pattern to recognise later: a blob without the tag section must leave it standing.
    for (uint32_t& tag : g_psx_icache_tv) tag = 0xA5A5A5A5u;
    // Taken after the changes above, so a refused blob is measured against the altered machine and
    // a partial load would show.
    const std::vector<uint32_t> before = all_digests(cpu());
    const CPUState cpu_before = cpu();
    std::string err;
    const int ok = load(blob, &err);
    if (expect == "ok") {
      ASSERT_EQ(ok, 1) << err;
      std::vector<uint32_t> now = all_digests(cpu()), want = saved;
      if (name == "irq_8_bytes") {
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
        // The shorter section carries no count of cycles since vblank, so the load sets it to 0.
        // Two digests depend on it; zeroing them on both sides takes them out while the others are
        // still compared.
        now[DIGEST_CLOCK] = want[DIGEST_CLOCK] = now[DIGEST_CORE] = want[DIGEST_CORE] = 0;
      }
      if (name == "no_icache_count_15") {
        EXPECT_EQ(g_psx_icache_tv[7], 0xA5A5A5A5u) << "the tags keep their contents";
        now[DIGEST_CLOCK] = want[DIGEST_CLOCK] = now[DIGEST_CORE] = want[DIGEST_CORE] = 0;
      }
      EXPECT_EQ(describe_digests(now), describe_digests(want));
      continue;
    }
    EXPECT_EQ(ok, 0);
    const std::string prefix = "boot_state: reject — ";
    EXPECT_EQ(err.find(prefix), 0u) << err;
    // The search starts at 1 to skip the prefix already found at 0, so a second refusal message
    // would be caught even on the same line.
    EXPECT_EQ(err.find(prefix, 1), std::string::npos) << "one line: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(expect), std::string::npos) << err;
    EXPECT_EQ(describe_digests(all_digests(cpu())), describe_digests(before));
    EXPECT_EQ(std::memcmp(&cpu(), &cpu_before, sizeof(CPUState)), 0);
  }
}

struct ReasonCase {
  uint32_t magic, entry;
  const char* reasons;
};

TEST(BootStateCheck, ReasonsInOrder) {
  // Nine words are 36 bytes, the smallest buffer accepted. The 35 below is one byte short of that.
  uint32_t h[9] = {BOOT_STATE_MAGIC, 7, kBios, kEntry, BOOT_STATE_CODEGEN_HASH, 22, 10, 16, 0};
  char why[256];
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 35, kBios, kEntry, why, sizeof why), 0);
  EXPECT_STREQ(why, "missing_or_truncated");
  EXPECT_EQ(boot_state_check_buffer(nullptr, 100, kBios, kEntry, why, sizeof why), 0);
  EXPECT_STREQ(why, "missing_or_truncated");
  // One byte over 64 MiB. Only 36 bytes exist behind the pointer, so the length must be refused
  // before anything is read from further on.
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 67108865, kBios, kEntry, why, sizeof why), 0);
  EXPECT_STREQ(why, "too_large");
  // The header promises 16 sections and none follow, yet this passes: the check looks at the
  // header alone, and an accepted one leaves the reason empty.
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, why, sizeof why), 1);
  EXPECT_STREQ(why, "");

  h[0] = 0x58585858u;
  h[3] = 0x80020000u;
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, why, sizeof why), 0);
  // Each wrong field is listed in header order with the value found and the value wanted; matching
  // fields such as the version are left out.
  EXPECT_STREQ(why, "magic=58585858(want 50535842),entry=80020000(want 80010000)");
  h[1] = 9;
  h[2] = 1;
  h[4] = 2;
  // The ABI tag is printed as a signed number, so this shows as -3 and not as a large hexadecimal
  // value.
  h[5] = static_cast<uint32_t>(-3);
  h[6] = 11;
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, why, sizeof why), 0);
  EXPECT_STREQ(why,
               "magic=58585858(want 50535842),version=9(want 7..7),bios=00000001(want 12345678),"
               "entry=80020000(want 80010000),codegen_hash=00000002(want EA3D3259),abi_tag=-3(want 22),"
               "codegen_ver=11(want 10)");
  // A short buffer holds what fits, and the verdict stays a refusal.
  char small[12];
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, small, sizeof small), 0);
  // Twelve bytes hold 11 characters and the terminator.
  EXPECT_STREQ(small, "magic=58585");
  char one[1];
  // One byte has room for the terminator only, and with no buffer at all nothing may be written.
  // The verdict is the same in both cases.
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, one, sizeof one), 0);
  EXPECT_EQ(boot_state_check_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, nullptr, 0), 0);

  testing::internal::CaptureStderr();
  CPUState cpu{};
  // The loader reports the full list of reasons on one line, with its own prefix and a newline.
  EXPECT_EQ(boot_state_load_buffer(reinterpret_cast<uint8_t*>(h), 36, kBios, kEntry, &cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "boot_state: reject — magic=58585858(want 50535842),version=9(want 7..7),bios=00000001(want 12345678),"
            "entry=80020000(want 80010000),codegen_hash=00000002(want EA3D3259),abi_tag=-3(want 22),"
            "codegen_ver=11(want 10)\n");
}

TEST(BootStateCheck, FilesAreReadOnlyWhenRegular) {
  psx_test::TempDir dir;
  CPUState cpu{};
  struct Case {
    std::string path, line;
  };
  // Opening a FIFO for reading blocks until a writer appears, and here none ever does. The type
  // must be checked without such an open, or the test would hang.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // One byte shorter than the header. This file exists and is regular, so the message names its
  // size and does not call it missing.
  psx_test::write_file(dir.file("short.pst"), std::string(35, 'x'));
  const Case cases[] = {
      {dir.file("none.pst"), "boot_state: reject — missing " + dir.file("none.pst") + "\n"},
      {dir.file("fifo"), "boot_state: reject — missing " + dir.file("fifo") + "\n"},
      {dir.path(), "boot_state: reject — missing " + dir.path() + "\n"},
      {dir.file("short.pst"), "boot_state: reject — bad size 35 for " + dir.file("short.pst") + "\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(c.path.c_str(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
  testing::internal::CaptureStderr();
  // A null path is refused like a missing file and printed as (null).
  EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — missing (null)\n");
}

}  // namespace
