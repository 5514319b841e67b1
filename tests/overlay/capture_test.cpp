// Overlay capture: the capture file against a Python oracle written from the
// format, the content-addressed store, the latest-file rule, the history,
// the DMA records and the preservation of executed code before a DMA.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "interp/interp_fixture.h"
#include "runtime/core/fntrace.h"
#include "platform/hash.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "support/test_support.h"

namespace {

using psx_test::TempDir;

std::string oracle(const std::string& mode, const std::string& path) {
  psx_test::RunResult r =
      psx_test::run_process(PSX_PYTHON, {psx_test::source_dir() + "/tests/overlay/capture_oracle.py", mode, path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Sets the bit of one 4-byte word; an element covers 32 words, 128 bytes. Offset 0xF004 is element
// 0xF004 >> 7 = 480 and, as 0xF004 >> 2 is 0x3C01, bit 1.
void mark(uint32_t* bits, uint32_t offset) { bits[offset >> 7] |= 1u << ((offset >> 2) & 31); }

// Points the capture file into a temporary folder and enables capture. Enabled is not yet active:
// tests that need DMA records or overlay_capture_write_json call activate, while those that use
// write_and_commit_snapshot work without it.
class CaptureTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    path_ = dir_.file("overlay_captures.json");
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_set_enabled(1);
  }
  void TearDown() override {
    // Waits for writes still queued, which could otherwise reach for the temporary folder after
    // dir_ has removed it.
    overlay_capture_wait_pending();
    InterpTest::TearDown();
  }

  // Capture becomes active with the first DMA after the game started.
  void activate() {
    // Both steps are needed, in this order: a DMA before the game started is ignored. The call may
    // leave a record of its own for 0x1F0000, which is why DmaRecords counts from a base.
    fntrace_mark_game_started(&cpu);
    static const uint8_t byte = 1;
    overlay_capture_on_dma(0x1F0000, 1, &byte);
    ASSERT_EQ(overlay_capture_active(), 1);
  }

  std::string state_file() const {
    // The oracle's input is one block without headers: RAM, the exec marks, the dispatch marks,
    // then the floor as 4 bytes in host order. The oracle has to read the parts in the same order
    // and sizes. Each call replaces the previous state.bin.
    std::string s(reinterpret_cast<const char*>(memory_get_ram_ptr()), PSX_RAM_SIZE);
    s.append(reinterpret_cast<const char*>(g_dirty_ram_exec_pc_bitmap), sizeof g_dirty_ram_exec_pc_bitmap);
    s.append(reinterpret_cast<const char*>(g_dirty_ram_dispatch_pc_bitmap), sizeof g_dirty_ram_dispatch_pc_bitmap);
    uint32_t floor = g_overlay_region_floor;
    s.append(reinterpret_cast<const char*>(&floor), 4);
    const std::string path = dir_.file("state.bin");
    EXPECT_TRUE(psx_test::write_file(path, s));
    return path;
  }

  std::string stored(uint64_t hash, const char* suffix = "") const {
    char name[64];
    std::snprintf(name, sizeof name, "/%016llX%s.json", static_cast<unsigned long long>(hash), suffix);
    return path_ + ".d" + name;
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(CaptureTest, FileMatchesTheOracle) {
  std::mt19937 rng(7);
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < PSX_RAM_SIZE; ++i) ram[i] = static_cast<uint8_t>(rng());
  // Runs inside the first 64 KiB, across 0x10000, across the floor, at the
  // top of RAM, and a dispatch mark on a run's guard word.
  for (uint32_t off : {0x3000u, 0xF004u, 0x10010u, 0x97FFCu, 0x98000u, 0x99008u, 0x1FFFFCu, 0x150000u}) {
    mark(g_dirty_ram_exec_pc_bitmap, off);
  }
  for (uint32_t off : {0x3000u, 0x10010u, 0x151000u, 0x1FF000u}) mark(g_dirty_ram_dispatch_pc_bitmap, off);
  activate();
  uint64_t hash = overlay_capture_write_json();
  ASSERT_NE(hash, 0u);
  const std::string file = psx_test::read_file(path_);
  EXPECT_EQ(file, oracle("capture", state_file()));
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(hash));
  EXPECT_EQ(oracle("fnv", path_), hex);
  EXPECT_EQ(psx_test::read_file(stored(hash)), file);
  // The word at 0x1FFFFC is the last of the 2 MiB, so nothing is left behind it to serve as a
  // guard.
  EXPECT_NE(file.find("\"guard_bytes\": 0"), std::string::npos) << "the run at the top of RAM";
}

TEST_F(CaptureTest, NothingMarkedIsAnEmptyArray) {
  activate();
  ASSERT_NE(overlay_capture_write_json(), 0u);
  EXPECT_EQ(psx_test::read_file(path_), "[\n\n]\n");
}

TEST_F(CaptureTest, FloorBeyondRamMakesOneUpperRegion) {
  g_overlay_region_floor = 0x300000;
  mark(g_dirty_ram_exec_pc_bitmap, 0x97000);
  mark(g_dirty_ram_exec_pc_bitmap, 0x98000);
  activate();
  ASSERT_NE(overlay_capture_write_json(), 0u);
  EXPECT_EQ(psx_test::read_file(path_), oracle("capture", state_file()));
  g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
}

TEST_F(CaptureTest, BeforeTheGameStartsNothingIsRecorded) {
  static const uint8_t bytes[4] = {1, 2, 3, 4};
  overlay_capture_on_dma(0x100000, 4, bytes);
  EXPECT_EQ(overlay_capture_count(), 0);
  EXPECT_EQ(overlay_capture_write_json(), 0u);
  EXPECT_FALSE(psx_test::file_exists(path_));
}

TEST_F(CaptureTest, DmaRecords) {
  activate();
  const int base = overlay_capture_count();
  std::vector<uint8_t> bytes(64, 7);
  overlay_capture_on_dma(0x100000, 64, bytes.data());
  overlay_capture_on_dma(0x100000, 64, bytes.data());
  EXPECT_EQ(overlay_capture_count(), base + 1) << "the same bytes twice: one record";
  bytes[0] = 8;
  overlay_capture_on_dma(0x100000, 64, bytes.data());
  EXPECT_EQ(overlay_capture_count(), base + 1);
  // The region starts 16 bytes before the record at 0x100000, so the expected block is 16 zero
  // bytes, the 64 recorded ones and 48 zeros. The recorded bytes must be the latest, with 8 in
  // front; nothing here copied them into RAM.
  std::vector<uint8_t> expect(128, 0);
  std::memcpy(expect.data() + 16, bytes.data(), 64);
  EXPECT_EQ(overlay_capture_get_region_crc(0xFFFF0, 128), crc32_compute(expect.data(), expect.size()));
  // Each round uses a destination 4 bytes further on, so new records are added until the table
  // holds 4,096. The highest stays below 0x6000, clear of the destinations 0x100000 and 0x1F0000.
  for (uint32_t i = 0; overlay_capture_count() < 4096; ++i) overlay_capture_on_dma(0x1000 + 4 * i, 1, bytes.data());
  overlay_capture_on_dma(0x180000, 1, bytes.data());
  EXPECT_EQ(overlay_capture_count(), 4096) << "the 4,097th destination is not recorded";
}

TEST_F(CaptureTest, DmaIntoUnexecutedPagesQueuesNothing) {
  activate();
  mark(g_dirty_ram_exec_pc_bitmap, 0x120000);
  overlay_capture_before_dma(0x80100000, 0x800);
  overlay_capture_wait_pending();
  EXPECT_FALSE(psx_test::file_exists(path_));
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x120000 >> 7], 0u) << "marks elsewhere stay";
}

TEST_F(CaptureTest, DmaOverExecutedCodePreservesItFirst) {
  overlay_capture_configure_history(1, nullptr, "GAME");
  activate();
  for (uint32_t off : {0x0FFF00u, 0x100040u, 0x101F00u}) mark(g_dirty_ram_exec_pc_bitmap, off);
  mark(g_dirty_ram_dispatch_pc_bitmap, 0x100040);
  // mark sets no page bit, so it is set by hand: one bit per 4 KiB page, page 0x100 being element
  // 8, bit 0. The three exec marks above lie in pages 0xFF, 0x100 and 0x101, and the DMA touches
  // the middle one alone.
  g_dirty_ram_exec_page_bitmap[0x100 >> 5] |= 1u << (0x100 & 31);
  overlay_capture_before_dma(0x80100040, 16);
  // Checked before the wait: the marks must be gone as soon as the call returns, while the file
  // may still be waiting to be written. Its content therefore has to come from the state before
  // the clearing.
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x100040 >> 7], 0u) << "the overwritten page's marks are cleared";
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x100040 >> 7], 0u);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0x100 >> 5] & (1u << (0x100 & 31)), 0u);
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x0FFF00 >> 7], 0u) << "neighbouring pages keep theirs";
  overlay_capture_wait_pending();
  const std::string file = psx_test::read_file(path_);
  EXPECT_NE(file.find("\"load_addr\": \"0x800FF000\""), std::string::npos) << "widened by a page on each side";
  // Three pages of 4,096 bytes are 12,288; the other 4 bytes are one more word behind them.
  EXPECT_NE(file.find("\"size\": 12292"), std::string::npos) << file.substr(0, 300);
  const std::string addendum = psx_test::read_file(dir_.file("overlay_captures.addendum.jsonl"));
  EXPECT_NE(addendum.find("\"reason\":\"preserve-outgoing\""), std::string::npos) << addendum;
}

TEST_F(CaptureTest, StoreAndLatestFile) {
  using psx_overlay::write_and_commit_snapshot;
  // One bit per 4 KiB page: 16 elements of 32 bits cover 512 pages, the whole 2 MiB. Page 0x100
  // starts at offset 0x100000.
  std::vector<uint32_t> pages(16, 0);
  pages[0x100 >> 5] = 1u << (0x100 & 31);
  mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
  auto write = [&](uint64_t seq) {
    return write_and_commit_snapshot(16, pages.data(), g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                     memory_get_ram_ptr(), "test", seq);
  };
  poke(0x80100000, 0x11111111);
  const uint64_t h5 = write(5);
  poke(0x80100000, 0x22222222);
  // Sequence 3 arrives after 5, as a slow writer might deliver it: it is stored under its own hash
  // but must leave the latest file alone.
  const uint64_t h3 = write(3);
  ASSERT_NE(h5, 0u);
  ASSERT_NE(h3, 0u);
  EXPECT_EQ(psx_test::read_file(path_), psx_test::read_file(stored(h5))) << "the older snapshot does not replace it";
  EXPECT_TRUE(psx_test::file_exists(stored(h3))) << "but it is stored";
  EXPECT_EQ(write(6), h3) << "same content, same hash";
  // Another file already holds the hash's name: the next free suffix.
  ASSERT_TRUE(psx_test::write_file(stored(h3), "something else"));
  // The hash names the content, so h3 comes back even though the bytes now lie under the name with
  // -1.
  EXPECT_EQ(write(7), h3);
  EXPECT_EQ(psx_test::read_file(stored(h3, "-1")), psx_test::read_file(path_));
  EXPECT_EQ(write(8), h3);
  EXPECT_FALSE(psx_test::file_exists(stored(h3, "-2"))) << "the same bytes are found again";
  for (const char* leftover : {".tmp", ".tmp-p"}) {
    std::string listing = psx_test::run_process("/bin/ls", {"-a", dir_.path(), path_ + ".d"}).out;
    EXPECT_EQ(listing.find(leftover), std::string::npos) << listing;
  }
}

// Temporaries have predictable names: a link planted at one is never
// followed (the file it names stays byte-identical), the capture is refused
// with a message, and a folder others may write is refused before anything.
TEST_F(CaptureTest, PlantedLinksAndSharedFoldersAreRefused) {
  using psx_overlay::write_and_commit_snapshot;
  std::vector<uint32_t> pages(16, 0);
  pages[0x100 >> 5] = 1u << (0x100 & 31);
  mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
  poke(0x80100000, 0x5A5A5A5A);
  // The capture is built once without writing it, because the hash in its store name has to be
  // known before a link can be planted there.
  const std::string data = psx_overlay::capture_json(16, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                                                     g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr());
  const uint64_t hash = psx_overlay::capture_fnv1a(data.data(), data.size(), psx_overlay::kCaptureFnvBasis);
  overlay_capture_configure_history(1, nullptr, "G");
  const std::string victim = dir_.file("victim");
  ASSERT_TRUE(psx_test::write_file(victim, "precious\n"));
  // A temporary's name is the target, the PID, the sequence and .tmp; the 9 in the links below
  // matches the sequence passed to the write.
  const std::string pid = std::to_string(getpid());
  const std::string addendum = dir_.file("overlay_captures.addendum.jsonl");
  ASSERT_EQ(mkdir((path_ + ".d").c_str(), 0700), 0);
  const struct {
    std::string link;
    const char* message;
  } cases[] = {
      {path_ + "." + pid + ".9.tmp", "cannot create"},
      {stored(hash) + "." + pid + ".9.tmp", "cannot create"},
      {addendum, "failed to append overlay capture history"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_EQ(symlink(victim.c_str(), c.link.c_str()), 0);
    testing::internal::CaptureStderr();
    const uint64_t written = write_and_commit_snapshot(16, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                                                       g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), "t", 9);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_test::read_file(victim), "precious\n");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.link != addendum) {
      EXPECT_EQ(written, 0u);
    }
    unlink(c.link.c_str());
    // Removes what this round may have written; a stored file left behind would be found by the
    // next round, which would then need no temporary for it.
    unlink(path_.c_str());
    unlink(stored(hash).c_str());
  }

  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_and_commit_snapshot(16, pages.data(), g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                      memory_get_ram_ptr(), "t", 10),
            0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: ERROR: overlay capture not written: " + dir_.path() + " is writable by other users\n");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_FALSE(psx_test::file_exists(path_));
  EXPECT_NE(write_and_commit_snapshot(16, pages.data(), g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                      memory_get_ram_ptr(), "t", 11),
            0u);
  EXPECT_EQ(psx_test::read_file(path_), data);
  overlay_capture_configure_history(0, nullptr, nullptr);
}

TEST_F(CaptureTest, HistoryRecords) {
  // The identifier goes byte by byte: here a space, a slash and the two UTF-8 bytes of an accented
  // letter each become an underscore, hence the two in caf__-1, while the hyphen stays. Null and
  // empty give UNKNOWN.
  struct Case {
    const char* id;
    std::string game;
  } cases[] = {{"ab c/d", "ab_c_d"}, {"", "UNKNOWN"}, {nullptr, "UNKNOWN"}, {"caf\xC3\xA9-1", "caf__-1"}};
  for (const Case& c : cases) {
    overlay_capture_configure_history(1, nullptr, c.id);
    activate();
    mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
    poke(0x80100000, static_cast<uint32_t>(std::rand()));
    ASSERT_NE(overlay_capture_write_json(), 0u);
    const std::string add = psx_test::read_file(dir_.file("overlay_captures.addendum.jsonl"));
    // The history file grows from case to case, so the last record is picked out. Its sequence is
    // 1 in every round: configuring the history starts the count again.
    const std::string last = add.substr(add.rfind("{\"schema\":\"psxbrenmark overlay capture addendum"));
    EXPECT_EQ(last.find("{\"schema\":\"psxbrenmark overlay capture addendum v1\",\"game\":\"" + c.game +
                        "\",\"session\":\""),
              0u)
        << last.substr(0, 200);
    EXPECT_NE(last.find("\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\""), std::string::npos);
    EXPECT_NE(last.find(",\"captures\":[{\"schema\":\"psxbrenmark overlay capture v2\",\"load_addr\":"),
              std::string::npos)
        << "white space goes, outside strings only";
  }
  std::string long_id(70, 'x');
  overlay_capture_configure_history(1, nullptr, long_id.c_str());
  poke(0x80100000, 0x12345);
  ASSERT_NE(overlay_capture_write_json(), 0u);
  const std::string add = psx_test::read_file(dir_.file("overlay_captures.addendum.jsonl"));
  EXPECT_NE(add.find("\"game\":\"" + std::string(63, 'x') + "\""), std::string::npos);
}

TEST_F(CaptureTest, HistoryOnceForTheSameContentAndTheLineEnd) {
  overlay_capture_configure_history(1, nullptr, "G");
  activate();
  mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
  ASSERT_NE(overlay_capture_write_json(), 0u);
  ASSERT_NE(overlay_capture_write_json(), 0u);
  const std::string path = dir_.file("overlay_captures.addendum.jsonl");
  std::string add = psx_test::read_file(path);
  EXPECT_EQ(std::count(add.begin(), add.end(), '\n'), 1) << "recorded once";
  // Leaves the file ending in half a record without a line feed, as an interrupted append would.
  // The next record must start on a line of its own, or it would be lost with the broken one.
  ASSERT_TRUE(psx_test::write_file(path, add + "{\"partial\":1"));
  poke(0x80100000, 0xABCDEF);
  ASSERT_NE(overlay_capture_write_json(), 0u);
  add = psx_test::read_file(path);
  EXPECT_NE(add.find("{\"partial\":1\n{\"schema\""), std::string::npos) << "a line feed before the next record";
}

TEST_F(CaptureTest, PersistedCopies) {
  const std::string keep = dir_.file("keep");
  ASSERT_EQ(mkdir(keep.c_str(), 0755), 0);
  overlay_capture_configure_history(1, keep.c_str(), "GAME\"1");
  activate();
  mark(g_dirty_ram_exec_pc_bitmap, 0x100000);
  const uint64_t hash = overlay_capture_write_json();
  ASSERT_NE(hash, 0u);
  const std::string add = psx_test::read_file(dir_.file("overlay_captures.addendum.jsonl"));
  char tail[64];
  std::snprintf(tail, sizeof tail, "_0001_%016llX.json", static_cast<unsigned long long>(hash));
  // The middle of the copy's name is not known to the test, so the path is found by its two ends:
  // the folder and identifier, whose quote became an underscore, and the sequence as four digits
  // with the hash.
  const size_t at = add.find("\"snapshot\":\"" + keep + "/GAME_1_");
  ASSERT_NE(at, std::string::npos) << add;
  EXPECT_EQ(add.find("{\"schema\":\"psxbrenmark overlay capture addendum v2\""), 0u);
  const size_t end = add.find(tail, at);
  ASSERT_NE(end, std::string::npos) << add;
  // 12 is the length of the member name snapshot with its two quotes, the colon and the value's
  // opening quote: 8 + 2 + 1 + 1.
  const std::string copy = add.substr(at + 12, end + std::strlen(tail) - at - 12);
  EXPECT_EQ(psx_test::read_file(copy), psx_test::read_file(path_));
}

TEST_F(CaptureTest, PathLimits) {
  // The slash and 766 letters make 767 bytes, the longest path accepted; one more is refused and
  // changes nothing.
  std::string p767 = "/" + std::string(766, 'a');
  EXPECT_EQ(overlay_capture_set_path(p767.c_str()), 1);
  testing::internal::CaptureStderr();
  std::string p768 = p767 + "b";
  EXPECT_EQ(overlay_capture_set_path(p768.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxbrenmark: overlay capture path is too long (768 bytes)\n");
  EXPECT_STREQ(overlay_capture_path(), p767.c_str()) << "the previous path stays";
  // The file name with its slash has 22 characters, so 746 letters give 768 in all, one too many.
  // Dropping one letter below gives 767, which fits.
  std::string folder(768 - std::strlen("/overlay_captures.json"), 'f');
  testing::internal::CaptureStderr();
  EXPECT_EQ(overlay_capture_init(folder.c_str()), 0);
  EXPECT_EQ(overlay_capture_set_out_dir(folder.c_str()), 0);
  testing::internal::GetCapturedStderr();
  folder.pop_back();
  EXPECT_EQ(overlay_capture_set_out_dir(folder.c_str()), 1);
}

}  // namespace
