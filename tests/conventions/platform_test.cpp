/*
 * Exercises the platform layer's atomic writes, guarded reads, path helpers and clock on real
 * files, links and FIFOs in temporary folders. The write tests look at modes, at links through
 * lstat, and at the folder's entries, since a write must keep the first two and leave no temporary
 * behind. A umask defined here takes the place of the C library's throughout the test program and
 * counts its calls. That counter and the clock's source are shared by the whole process, so a test
 * sets them before use, and the clock test puts the real source back.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "support/test_support.h"

// Counts calls to umask: setting the process's mask, even for a moment, lets
// another thread's new file be created world-writable.
int g_umask_calls = 0;
// C linkage and the library's own signature make this definition the one the dynamic linker finds
// first, so calls from the code under test land here too.
extern "C" mode_t umask(mode_t mask) {
  ++g_umask_calls;
  // RTLD_NEXT finds the definition after this one, the C library's; a plain call to umask would
  // come back here without end. The static keeps the lookup to the first call.
  static auto real = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
  return real(mask);
}

namespace {

// The mask 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file
// type. stat follows links, so a link gives its target's mode. A failed stat gives 0, which looks
// the same as a file of mode 0000.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mask the process started with, read without setting it.
mode_t process_umask() {
  // The file is read word by word until the key, and the word after it is octal: "0022" becomes
  // 022, or 18 in decimal. Calling umask to learn the mask would set it and raise the counter that
  // the test checks.
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string octal;
      status >> octal;
      return static_cast<mode_t>(std::stoul(octal, nullptr, 8));
    }
  }
  // Used when /proc is not readable or has no such field; 022 is the common default.
  return 022;
}

TEST(PlatformFileIo, AtomicWriteKeepsTheUmaskAndAnExistingFilesMode) {
  psx_test::TempDir dir;
  const std::string path = dir.file("settings.toml");
  // The counter belongs to the whole process, so calls made before this point are wiped and the
  // check below sees this write alone.
  g_umask_calls = 0;
  ASSERT_TRUE(platform::write_file_atomic(path, std::string("first")));
  EXPECT_EQ(g_umask_calls, 0) << "the process's umask was changed";
  // With a mask of 022 this is 0644. A temporary made with mkstemp starts at 0600, so a write that
  // renamed it as it is would fail here.
  EXPECT_EQ(mode_of(path), 0666 & ~process_umask()) << "a new file gets a plain create's mode";
  // 0600 differs from the mode a new file gets under the usual masks, so the second write shows
  // whether the old mode was carried over to the replacement.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(platform::write_file_atomic(path, std::string("second")));
  EXPECT_EQ(mode_of(path), 0600u) << "the user's chmod is lost";
  EXPECT_EQ(psx_test::read_file(path), "second");
}

TEST(PlatformFileIo, AtomicWriteThroughALinkReplacesItsTarget) {
  psx_test::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("cards").c_str(), 0700), 0);
  // The target lies in another folder than the links, so the relative link must be resolved from
  // the link's own folder and not from the working directory.
  const std::string target = dir.file("cards/card1.mcd");
  ASSERT_TRUE(psx_test::write_file(target, "old"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // A relative link, then a link to that link.
  const std::string link = dir.file("card1.mcd");
  const std::string link2 = dir.file("current.mcd");
  ASSERT_EQ(symlink("cards/card1.mcd", link.c_str()), 0);
  // The second link holds the absolute path of the first, so the write has to follow two steps,
  // one absolute and one relative.
  ASSERT_EQ(symlink(link.c_str(), link2.c_str()), 0);
  ASSERT_TRUE(platform::write_file_atomic(link2, std::string("new")));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report a regular file even with the
  // link intact.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
  ASSERT_EQ(lstat(link2.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
  EXPECT_EQ(psx_test::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  // A link whose target does not exist yet creates it.
  const std::string dangling = dir.file("card2.mcd");
  ASSERT_EQ(symlink("cards/card2.mcd", dangling.c_str()), 0);
  ASSERT_TRUE(platform::write_file_atomic(dangling, std::string("fresh")));
  EXPECT_EQ(psx_test::read_file(dir.file("cards/card2.mcd")), "fresh");
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A loop of links is an error, not a hang.
  const std::string loop = dir.file("loop");
  // The link names itself, so following it has no end.
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  std::string err;
  EXPECT_FALSE(platform::write_file_atomic(loop, std::string("x"), &err));
  EXPECT_FALSE(err.empty());
}

// With kWriteReplaceLink the name itself is replaced: the link becomes a regular file, and what it
// pointed to keeps its contents and mode.
TEST(PlatformFileIo, AtomicWriteCanReplaceALinkItself) {
  psx_test::TempDir dir;
  const std::string target = dir.file("theirs.txt");
  ASSERT_TRUE(psx_test::write_file(target, "theirs"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = dir.file("disc.cfg");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(platform::write_file_atomic(link, std::string("ours"), nullptr, platform::kWriteReplaceLink));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link stayed";
  EXPECT_EQ(psx_test::read_file(link), "ours");
  EXPECT_EQ(psx_test::read_file(target), "theirs");
  EXPECT_EQ(mode_of(target), 0640u);
  // A loop of links is replaced as well; a plain file keeps its mode.
  const std::string loop = dir.file("loop");
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  // The same loop fails a default write, which has to follow it; here the link is not followed, so
  // the write succeeds.
  EXPECT_TRUE(platform::write_file_atomic(loop, std::string("x"), nullptr, platform::kWriteReplaceLink));
  EXPECT_EQ(psx_test::read_file(loop), "x");
  // The name is a plain file by now, so the flag has no link to replace and the write must keep
  // the mode like a default one.
  ASSERT_EQ(chmod(link.c_str(), 0600), 0);
  ASSERT_TRUE(platform::write_file_atomic(link, std::string("again"), nullptr, platform::kWriteReplaceLink));
  EXPECT_EQ(mode_of(link), 0600u);
}

// Run as an unprivileged user: root may write any file.
TEST(PlatformFileIo, AtomicWriteCanRefuseAFileTheUserCannotWrite) {
  psx_test::TempDir dir;
  const std::string path = dir.file("card1.mcd");
  const std::string d = dir.path();
  // Each step returns a number of its own and 0 means all passed, so a failure of the final check
  // shows which step went wrong.
  const int r = psx_test::run_unprivileged(d, [&] {
    // Mode 0444 takes the write bit from the owner as well, while the folder stays writable, so
    // refusal can come from the file's mode alone.
    if (!psx_test::write_file(path, "old") || chmod(path.c_str(), 0444) != 0) return 1;
    std::string err;
    if (platform::write_file_atomic(path, std::string("new"), &err, platform::kWriteRefuseUnwritable)) return 2;
    if (err.find("not writable") == std::string::npos || psx_test::read_file(path) != "old") return 3;
    // The card is the one entry expected: a refused write must not leave its temporary next to it.
    if (std::distance(std::filesystem::directory_iterator(d), std::filesystem::directory_iterator()) != 1) {
      return 4;  // no temporary left
    }
    // A rename needs write permission on the folder and not on the file it replaces, so without
    // the flag a read-only file is replaced.
    if (!platform::write_file_atomic(path, std::string("new"))) return 5;  // by default the folder decides
    if (psx_test::read_file(path) != "new") return 6;
    return 0;
  });
  EXPECT_EQ(r, 0);
}

TEST(PlatformFileIo, AtomicWriteReplacesAndLeavesNoTemporary) {
  psx_test::TempDir dir;
  std::string path = dir.file("settings.toml");
  // The first write creates the file and the second replaces it, so the count of one entry covers
  // the temporaries of both.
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
  // The parent folder does not exist and is not created by the write, so there is no place for the
  // file or its temporary.
  EXPECT_FALSE(platform::write_file_atomic(dir.file("missing/x.bin"), std::string("data"), &err));
  EXPECT_FALSE(err.empty());
  // The rename fails when the target is a non-empty folder: it must survive
  // and the temporary must be gone.
  std::string target = dir.file("card1.mcd");
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  // The file inside makes the folder non-empty, and its contents show afterwards that the folder
  // was left alone.
  ASSERT_TRUE(psx_test::write_file(target + "/keep", "keep me"));
  EXPECT_FALSE(platform::write_file_atomic(target, std::string("lost"), &err));
  EXPECT_EQ(psx_test::read_file(target + "/keep"), "keep me");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // The one entry is the folder card1.mcd itself; a temporary left after the failed rename would
  // make it two.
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
  // The limit is inclusive: 200 bytes are refused at 100 and read at 200. An oversized file is a
  // failure, not a read cut to the limit.
  EXPECT_FALSE(platform::read_file(path, &data, 100, &err));
  EXPECT_TRUE(platform::read_file(path, &data, 200, &err));
  EXPECT_EQ(data.size(), 200u);
}

// A read error or a file cut while it is read is a failed read, never a
// shorter file: a caller writing it back would cut the user's file.
TEST(PlatformFileIo, ReadThatEndsEarlyFails) {
  psx_test::TempDir dir;
  const std::string path = dir.file("game.toml");
  ASSERT_TRUE(psx_test::write_file(path, std::string(20898, 'g')));
  // Both faults strike after 4096 of the 20898 bytes: one as a read error, the other as a file
  // that became shorter. Each fault object has a block of its own, so it is gone before the next
  // one is set up.
  for (bool shrink : {false, true}) {
    std::vector<uint8_t> data;
    std::string text, err;
    {
      psx_test::FailingFileReads fault(4096, shrink);
      EXPECT_FALSE(platform::read_file(path, &data, 1 << 20, &err)) << shrink;
      EXPECT_NE(err.find(shrink ? "shrank" : "read failed"), std::string::npos) << err;
      // The 4096 bytes that did arrive must not be handed out, or a caller that ignores the result
      // would take them for the file.
      EXPECT_TRUE(data.empty());
    }
    {
      psx_test::FailingFileReads fault(4096, shrink);
      EXPECT_FALSE(platform::read_text_file(path, &text, 1 << 20)) << shrink;
    }
  }
  // The whole file within the limit reads.
  psx_test::FailingFileReads fault(20898);
  std::vector<uint8_t> data;
  EXPECT_TRUE(platform::read_file(path, &data, 1 << 20));
  EXPECT_EQ(data.size(), 20898u);
}

TEST(PlatformFileIo, ReadRefusesFifoWithoutWaitingForAWriter) {
  psx_test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  // A plain open of a FIFO for reading waits until a writer comes, and none does here, so a reader
  // that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  std::string err;
  EXPECT_FALSE(platform::read_text_file(fifo, &text, 100, &err));
  EXPECT_EQ(err, fifo + ": not a regular file");
}

// Only a regular file opens: a FIFO without a writer neither opens nor waits.
TEST(PlatformFileIo, OpenRegularFileRefusesAllElse) {
  psx_test::TempDir dir;
  const std::string file = dir.file("file");
  ASSERT_TRUE(psx_test::write_file(file, "x"));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.file("missing");
  int fd = platform::open_regular_file(file.c_str());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // The cast gives the null entry the type const char*, which the list needs for a common element
  // type. Empty and null paths must give -1 like the folder, the FIFO and the missing file.
  for (const char* path : {fifo.c_str(), dir.path().c_str(), missing.c_str(), "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(platform::open_regular_file(path), -1) << (path ? path : "(null)");
  }
}

TEST(PlatformPaths, ExecutableDirAndJoins) {
  std::string dir = platform::executable_dir();
  EXPECT_TRUE(platform::is_directory(dir)) << dir;
  // The slashes at the seam fold into one, and one is added where there is none. A name without a
  // folder has "." as its parent, so the result can be used as a folder.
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
  // 5,000,000 ns divided by 1,000,000 is 5 ms, so the tick comes from the same injected source.
  EXPECT_EQ(platform_tick_ms(), 5u);
  platform_sleep_ms(1000);  // returns at once with a test source
  // A null source brings back the real clock; otherwise later tests in this process would see time
  // stand still.
  platform_clock_set_source(nullptr);
  uint64_t a = platform_clock_ns();
  uint64_t b = platform_clock_ns();
  // Two reads close together may be equal, so the check asks that time does not run backwards, not
  // that it moves on.
  EXPECT_LE(a, b);
}

}  // namespace
