#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

TEST(PlatformFileIo, AtomicWriteReplacesAndLeavesNoTemporary) {
  psx_test::TempDir dir;
  std::string path = dir.file("settings.toml");
  ASSERT_TRUE(platform::write_file_atomic(path, std::string("old")));
  ASSERT_TRUE(platform::write_file_atomic(path, std::string("new contents")));
  EXPECT_EQ(psx_test::read_file(path), "new contents");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(PlatformFileIo, FailedWriteLeavesTargetAndNoTemporary) {
  psx_test::TempDir dir;
  std::string err;
  EXPECT_FALSE(platform::write_file_atomic(dir.file("missing/x.bin"), std::string("data"), &err));
  EXPECT_FALSE(err.empty());
  // The rename fails when the target is a non-empty folder: it must survive
  // and the temporary must be gone.
  std::string target = dir.file("card1.mcd");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  ASSERT_TRUE(psx_test::write_file(target + "/keep", "keep me"));
  EXPECT_FALSE(platform::write_file_atomic(target, std::string("lost"), &err));
  EXPECT_EQ(psx_test::read_file(target + "/keep"), "keep me");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(PlatformFileIo, ReadRefusesFoldersAndOversizedFiles) {
  psx_test::TempDir dir;
  std::vector<uint8_t> data;
  std::string err;
  EXPECT_FALSE(platform::read_file(dir.path(), &data, 100, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  std::string path = dir.file("big");
  psx_test::write_file(path, std::string(200, 'x'));
  EXPECT_FALSE(platform::read_file(path, &data, 100, &err));
  EXPECT_TRUE(platform::read_file(path, &data, 200, &err));
  EXPECT_EQ(data.size(), 200u);
}

TEST(PlatformFileIo, ReadRefusesFifoWithoutWaitingForAWriter) {
  psx_test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  std::string err;
  EXPECT_FALSE(platform::read_text_file(fifo, &text, 100, &err));
  EXPECT_EQ(err, fifo + ": not a regular file");
}

TEST(PlatformPaths, ExecutableDirAndJoins) {
  std::string dir = platform::executable_dir();
  EXPECT_TRUE(platform::is_directory(dir)) << dir;
  EXPECT_EQ(platform::join_path("a/", "/b"), "a/b");
  EXPECT_EQ(platform::join_path("a", "b"), "a/b");
  EXPECT_EQ(platform::parent_dir("/x/y/z.bin"), "/x/y");
  EXPECT_EQ(platform::parent_dir("z.bin"), ".");
}

uint64_t s_fake_now = 0;
uint64_t fake_clock() { return s_fake_now; }

TEST(PlatformClock, InjectableSource) {
  platform_clock_set_source(fake_clock);
  s_fake_now = 5000000;
  EXPECT_EQ(platform_clock_ns(), 5000000u);
  EXPECT_EQ(platform_tick_ms(), 5u);
  platform_sleep_ms(1000);  // returns at once with a test source
  platform_clock_set_source(nullptr);
  uint64_t a = platform_clock_ns();
  uint64_t b = platform_clock_ns();
  EXPECT_LE(a, b);
}

}  // namespace
