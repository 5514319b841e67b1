/*
 * Checks the launcher's memory card formatter against the runtime's own memcard_format and, byte
 * range by byte range, against the expected layout. Each test works on files in its own temporary
 * folder. The others cover replacing a file, refused paths and parallel calls.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "launcher/support/riviruviri_memcard.h"
#include "runtime/devices/memcard.h"
#include "support/test_support.h"

namespace {

// The image must reach past frame f's start, or substr throws.
std::string frame(const std::string& image, int f) { return image.substr(size_t(f) * 128, 128); }

TEST(MemcardFormatter, WritesTheRuntimesImage) {
  psx_test::TempDir dir;
  const std::string path = dir.file("new.mcd");
  ASSERT_EQ(riviruviri_memcard_format_file(path.c_str()), 0);
  const std::string image = psx_test::read_file(path);
  ASSERT_EQ(image.size(), 131072u);

  std::vector<uint8_t> runtime(MEMCARD_SIZE);
  memcard_format(runtime.data());
  EXPECT_TRUE(image == std::string(runtime.begin(), runtime.end()));

  EXPECT_EQ(image.substr(0, 2), "MC");
  // The frame's last byte is the XOR of those before it: 0x4D ^ 0x43 = 0x0E.
  EXPECT_EQ(uint8_t(image[127]), 0x0E);
  EXPECT_EQ(frame(image, 63), frame(image, 0));
  for (int f = 1; f <= 15; ++f) {
    const std::string fr = frame(image, f);
    // The explicit length 10 keeps the embedded NULs, which would otherwise end the string at its
    // second byte.
    EXPECT_EQ(fr.substr(0, 10), std::string("\xA0\0\0\0\0\0\0\0\xFF\xFF", 10)) << f;
    EXPECT_EQ(fr.substr(10, 117), std::string(117, '\0')) << f;
    EXPECT_EQ(uint8_t(fr[127]), 0xA0) << f;
  }
  // Here the 0xFF bytes cancel in pairs, so the XOR in the last byte is 0.
  for (int f = 16; f <= 35; ++f) {
    const std::string fr = frame(image, f);
    EXPECT_EQ(fr.substr(0, 10), std::string("\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF", 10)) << f;
    EXPECT_EQ(fr.substr(10), std::string(118, '\0')) << f;
  }
  // Frames 36 to 62: 36 * 128 = 4608 and 63 * 128 = 8064, where the copy of frame 0 starts.
  EXPECT_EQ(image.substr(4608, 8064 - 4608), std::string(8064 - 4608, '\0'));
  // The first 64 frames fill 8192 bytes; the remaining 15 blocks of that size are all 0xFF.
  EXPECT_EQ(image.substr(8192), std::string(131072 - 8192, '\xFF'));

  // The runtime's card summary reads a valid card with 15 free blocks.
  MemcardSummary summary;
  ASSERT_EQ(memcard_summary_path(path.c_str(), &summary), 0);
  EXPECT_EQ(summary.exists, 1);
  EXPECT_EQ(summary.valid, 1);
  EXPECT_EQ(summary.used_blocks, 0);
  EXPECT_EQ(summary.total_blocks, 15);
}

TEST(MemcardFormatter, ReplacesAnExistingFile) {
  psx_test::TempDir dir;
  const std::string path = dir.file("old.mcd");
  ASSERT_TRUE(psx_test::write_file(path, "not a card"));
  ASSERT_EQ(riviruviri_memcard_format_file(path.c_str()), 0);
  EXPECT_EQ(psx_test::read_file(path).size(), 131072u);
}

TEST(MemcardFormatter, Failures) {
  psx_test::TempDir dir;
  EXPECT_EQ(riviruviri_memcard_format_file(nullptr), -1);
  EXPECT_EQ(riviruviri_memcard_format_file(""), -1);
  // No folder is made.
  EXPECT_EQ(riviruviri_memcard_format_file(dir.file("missing/card.mcd").c_str()), -1);
  EXPECT_FALSE(psx_test::file_exists(dir.file("missing")));
  // A card the user cannot write stays as it was.
  const std::string locked = dir.file("locked.mcd");
  ASSERT_TRUE(psx_test::write_file(locked, "keep"));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Root would ignore the 0444 mode, so the call runs unprivileged; the lambda returns 0 when the
  // formatter refuses.
  EXPECT_EQ(psx_test::run_unprivileged(dir.path(), [&] { return riviruviri_memcard_format_file(locked.c_str()) == -1 ? 0 : 1; }), 0);
  EXPECT_EQ(psx_test::read_file(locked), "keep");
}

// Calls on different paths share nothing.
TEST(MemcardFormatter, ConcurrentCallsAreIndependent) {
  psx_test::TempDir dir;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread adds only to its own element, so no lock is
  // needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i)
        failures[size_t(t)] += riviruviri_memcard_format_file(dir.file("c" + std::to_string(t)).c_str()) != 0;
    });
  // All threads must end before their counts and files are read.
  for (auto& th : threads) th.join();
  std::vector<uint8_t> runtime(MEMCARD_SIZE);
  memcard_format(runtime.data());
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(failures[size_t(t)], 0);
    EXPECT_TRUE(psx_test::read_file(dir.file("c" + std::to_string(t))) == std::string(runtime.begin(), runtime.end()));
  }
}

}  // namespace
