// Card images on disk: binding, the formatted image, write-back through a
// temporary file, inspection, folder creation and the refusals that keep a
// user's files intact.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/devices/memcard.h"
#include "runtime/devices/memcard_writer.h"
#include "support/test_support.h"

namespace {

using psx_test::TempDir;

// The expected content of a new card for most tests here. It comes from memcard_format itself, so
// a wrong layout would go unnoticed in them; FormattedImage is the test that checks the bytes
// against values written out by hand.
std::string formatted() {
  std::string v(MEMCARD_SIZE, '\0');
  memcard_format(reinterpret_cast<uint8_t*>(v.data()));
  return v;
}

// The slot's image in memory, as opposed to its file. A failed export gives an empty string, which
// cannot equal a card file of full size, so a comparison with it fails instead of matching a
// buffer of zeros.
std::string image_of(int slot) {
  std::string v(MEMCARD_SIZE, '\0');
  return memcard_export_raw(slot, reinterpret_cast<uint8_t*>(v.data())) == 0 ? v : std::string();
}

// The slot's dirty flag: 1 while the image holds sectors that its file lacks, 0 once they are
// written. The start value of -1 is neither, so a call that fills in nothing does not pass for
// either state.
int dirty(int slot) {
  int d = -1;
  memcard_debug_info(slot, nullptr, nullptr, nullptr, &d);
  return d;
}

// The first sector where a card file differs from the image (-2 for a file
// of another size), or -1.
int first_sector_off(const std::string& file, const std::string& image) {
  // Equal sizes first: the loop below takes the same offset in both strings, and a short file
  // would otherwise be reported as a differing sector.
  if (file.size() != image.size()) return -2;
  for (size_t at = 0; at < file.size(); at += MEMCARD_SECTOR_SIZE) {
    // The byte offset becomes a sector number, so that a failure names the sector: offset 8192 /
    // 128 is sector 64.
    if (file.compare(at, MEMCARD_SECTOR_SIZE, image, at, MEMCARD_SECTOR_SIZE) != 0) return int(at / MEMCARD_SECTOR_SIZE);
  }
  return -1;
}

// The slots belong to the process, not to the fixture, so each test binds its own files in a fresh
// dir_ and the fixture unbinds them afterwards.
class Memcard : public ::testing::Test {
 protected:
  // Neither a folder nor a configuration leaves both slots unbound. TearDown runs before dir_ is
  // destroyed, so no slot still points into a deleted folder when the next test starts.
  void TearDown() override { memcard_init_slots(nullptr, nullptr); }
  // Binds with stderr captured; returns what was logged.
  std::string bind(const char* dir, const MemcardSlotConfig* cfg) {
    // GoogleTest allows one stderr capture at a time, so bind must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStderr();
    memcard_init_slots(dir, cfg);
    return testing::internal::GetCapturedStderr();
  }
  // Changes the image and marks it dirty; the file follows with a flush. A failed ASSERT here
  // leaves this helper but not the test that called it.
  void write_sector(int slot, int sector, uint8_t fill) {
    uint8_t data[128];
    std::memset(data, fill, sizeof data);
    ASSERT_EQ(memcard_write_sector(slot, sector, data), 0);
  }
  TempDir dir_;
};

TEST_F(Memcard, FormattedImage) {
  const std::string img = formatted();
  auto frame = [&](int n) { return img.substr(size_t(n) * 128, 128); };
  std::string f0(128, '\0');
  // Byte 127 is the XOR of the 127 bytes before it: 'M' ^ 'C' = 0x4D ^ 0x43 = 0x0E.
  f0[0] = 'M', f0[1] = 'C', f0[127] = 0x0E;
  EXPECT_EQ(frame(0), f0);
  EXPECT_EQ(frame(63), f0);
  for (int n = 1; n <= 15; ++n) {
    std::string f(128, '\0');
    // The two 0xFF bytes cancel out in the XOR, so the checksum equals the first byte, 0xA0.
    f[0] = char(0xA0), f[8] = f[9] = char(0xFF), f[127] = char(0xA0);
    EXPECT_EQ(frame(n), f) << n;
  }
  for (int n = 16; n <= 35; ++n) {
    std::string f(128, '\0');
    // Six 0xFF bytes, an even number, XOR to zero, so byte 127 keeps the zero it was filled with.
    f[0] = f[1] = f[2] = f[3] = char(0xFF), f[8] = f[9] = char(0xFF);
    EXPECT_EQ(frame(n), f) << n;
  }
  // Frames 36 and 62 stand for the zero-filled run between the frames checked above and the copy
  // of frame 0 in frame 63.
  EXPECT_EQ(frame(36), std::string(128, '\0'));
  EXPECT_EQ(frame(62), std::string(128, '\0'));
  // Everything from sector 64 on, 131072 - 8192 = 122880 bytes, is 0xFF.
  EXPECT_EQ(img.substr(64 * 128), std::string(MEMCARD_SIZE - 64 * 128, char(0xFF)));
}

TEST_F(Memcard, EmptyFolderGetsTwoFreshCards) {
  // Neither level of this path exists yet, so binding has to create both. With no configuration
  // both slots are in use and take the names card1.mcd and card2.mcd.
  const std::string sub = dir_.file("cards/nested");
  EXPECT_EQ(bind(sub.c_str(), nullptr), "");
  for (int n : {1, 2}) {
    EXPECT_EQ(psx_test::read_file(sub + "/card" + std::to_string(n) + ".mcd"), formatted()) << n;
    EXPECT_TRUE(memcard_is_present(n - 1));
    // The new image is already in its file when binding returns, so there is nothing left to write
    // back.
    EXPECT_EQ(dirty(n - 1), 0);
  }
}

TEST_F(Memcard, ConfiguredPathsAndDisabledSlots) {
  const std::string mine = dir_.file("saves/mine.mcd");
  // The fields are a path and an enabled flag for card 1, then the same for card 2. The structure
  // borrows the characters of mine, which must outlive the bind call.
  MemcardSlotConfig cfg = {mine.c_str(), 1, "", 0};
  // Binding creates the folder it is given but not the folder of a configured path;
  // FileCheckAgreesWithBinding has such a path refused.
  ASSERT_EQ(mkdir(dir_.file("saves").c_str(), 0700), 0);
  bind(dir_.path().c_str(), &cfg);
  EXPECT_TRUE(psx_test::file_exists(mine)) << "the configured path, without the folder";
  EXPECT_FALSE(psx_test::file_exists(dir_.file("card1.mcd")));
  EXPECT_FALSE(psx_test::file_exists(dir_.file("card2.mcd"))) << "a disabled card is not created";
  EXPECT_FALSE(memcard_is_present(1));
  const char* path = nullptr;
  memcard_debug_info(0, &path, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::string(path), mine);
}

// Files binding refuses: the slot stays absent, the file untouched, and
// stderr says why.
TEST_F(Memcard, BindingRefusesWhatIsNotACard) {
  // Each case puts something unusable at card 1's path and gives a piece of the message expected
  // for it. The two sizes miss 131072 by one byte on either side. The fifo also shows that the
  // type is checked without a blocking open, which would wait for a writer that does not come.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  } cases[] = {
      {"short", [](const std::string& p) { psx_test::write_file(p, std::string(MEMCARD_SIZE - 1, 'x')); },
       "131071 bytes"},
      {"long", [](const std::string& p) { psx_test::write_file(p, std::string(MEMCARD_SIZE + 1, 'x')); },
       "131073 bytes"},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "not a regular file"},
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, because every case makes its own card1.mcd.
    TempDir d;
    const std::string card = d.file("card1.mcd");
    c.make(card);
    struct stat before;
    ASSERT_EQ(lstat(card.c_str(), &before), 0);
    const std::string err = bind(d.path().c_str(), nullptr);
    EXPECT_FALSE(memcard_is_present(0)) << c.name;
    // A refusal concerns one slot: card 2 is still created and bound in the same folder.
    EXPECT_TRUE(memcard_is_present(1)) << c.name;
    EXPECT_NE(err.find(card), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.name << ": " << err;
    struct stat after;
    ASSERT_EQ(lstat(card.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size) << c.name;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.name;
    memcard_flush_all();
    // With no card in the slot a sector write is refused. The temporary string lives until the end
    // of this statement, so the pointer is valid during the call.
    EXPECT_EQ(memcard_write_sector(0, 1, reinterpret_cast<const uint8_t*>(formatted().data())), -1);
  }
}

TEST_F(Memcard, OneFileIsNeverBothCards) {
  const std::string one = dir_.file("one.mcd");
  ASSERT_TRUE(psx_test::write_file(one, formatted()));
  // A hard link gives the same file a second, equally real name. Comparing or resolving the paths
  // would not reveal it; the identity of the file has to be compared. Two slots on one file would
  // overwrite each other's saves.
  ASSERT_EQ(link(one.c_str(), dir_.file("other-name.mcd").c_str()), 0);
  const std::string other = dir_.file("other-name.mcd");
  MemcardSlotConfig cfg = {one.c_str(), 1, other.c_str(), 1};
  const std::string err = bind(nullptr, &cfg);
  EXPECT_TRUE(memcard_is_present(0));
  EXPECT_FALSE(memcard_is_present(1));
  EXPECT_NE(err.find("card 1's file"), std::string::npos) << err;
  // The simple form of the same conflict, one path given twice. Card 1 is bound first and keeps
  // the file.
  MemcardSlotConfig same = {one.c_str(), 1, one.c_str(), 1};
  bind(nullptr, &same);
  EXPECT_FALSE(memcard_is_present(1));
}

TEST_F(Memcard, OverlongPathIsRefusedNotCut) {
  std::string deep = dir_.path();
  while (deep.size() < 520) deep += "/abcdefghij";
  // The path is at least 520 characters long, over the limit of 511. Cut to fit, it would name a
  // different file, hence the check below that nothing exists at its first 511 characters.
  MemcardSlotConfig cfg = {deep.c_str(), 1, nullptr, 0};
  const std::string err = bind(nullptr, &cfg);
  EXPECT_FALSE(memcard_is_present(0));
  EXPECT_NE(err.find("longer than 511"), std::string::npos) << err;
  EXPECT_FALSE(psx_test::file_exists(deep.substr(0, 511)));
  EXPECT_FALSE(psx_test::file_exists(dir_.file("abcdefghij"))) << "no folder of the path was made";
}

TEST_F(Memcard, SlotsAndSectorsOutOfRange) {
  bind(dir_.path().c_str(), nullptr);
  uint8_t buf[128] = {};
  // The nearest values outside the two slots, 0 and 1. Each call reports them in its own way: 0
  // for presence and for bytes copied, -1 for the rest.
  for (int slot : {-1, 2}) {
    EXPECT_EQ(memcard_is_present(slot), 0);
    EXPECT_EQ(memcard_read_sector(slot, 0, buf), -1);
    EXPECT_EQ(memcard_write_sector(slot, 0, buf), -1);
    EXPECT_EQ(memcard_flush(slot), -1);
    EXPECT_EQ(memcard_debug_info(slot, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(memcard_debug_read_buffer(slot, 0, 4, buf), 0u);
    EXPECT_EQ(memcard_rebind_path(slot, "x"), -1);
  }
  // The large values catch a check made on the byte offset instead of the sector: (1 << 30) * 128
  // is 2^37, which becomes 0 when cut to 32 bits and would look like sector 0.
  for (int sector : {-1, -1024, 1024, 1 << 30}) {
    EXPECT_EQ(memcard_read_sector(0, sector, buf), -1) << sector;
    EXPECT_EQ(memcard_write_sector(0, sector, buf), -1) << sector;
  }
  // A refused write must not mark the image dirty either.
  EXPECT_EQ(dirty(0), 0);
  EXPECT_EQ(memcard_read_sector(0, 1023, buf), 0);
  // Sixteen bytes are asked for with two left before the end, so two are copied and the count says
  // so. Starting exactly at the end gives 0.
  EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_SIZE - 2, 16, buf), 2u) << "clipped at the image end";
  EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_SIZE, 16, buf), 0u);
}

TEST_F(Memcard, WriteBackFollowsEverySectorAndRetriesAfterAFailure) {
  const std::string folder = dir_.file("cards");
  bind(folder.c_str(), nullptr);
  write_sector(0, 5, 0x11);
  EXPECT_EQ(dirty(0), 1);
  ASSERT_EQ(memcard_flush(0), 0);
  EXPECT_EQ(dirty(0), 0);
  EXPECT_EQ(psx_test::read_file(folder + "/card1.mcd"), image_of(0));

  // The folder replaced by a plain file: the write-back fails and the image
  // stays dirty; the failure is logged once for the streak.
  const std::string saved = dir_.file("saved");
  // Moving the folder away makes the write fail for root as well, whom permission bits would not
  // stop: a path that leads through a plain file cannot be opened.
  ASSERT_EQ(rename(folder.c_str(), saved.c_str()), 0);
  ASSERT_TRUE(psx_test::write_file(folder, "not a folder"));
  write_sector(0, 6, 0x22);
  testing::internal::CaptureStderr();
  // Three attempts fail in a row, two here and one in memcard_flush_all, and together they make
  // one streak.
  EXPECT_EQ(memcard_flush(0), -1);
  EXPECT_EQ(memcard_flush(0), -1);
  memcard_flush_all();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dirty(0), 1);
  EXPECT_NE(err.find(folder + "/card1.mcd"), std::string::npos) << err;
  // The first and the last place of the text are the same, so it does not occur twice.
  EXPECT_EQ(err.find("write-back failed"), err.rfind("write-back failed")) << "once per streak: " << err;
  // Taking the count also resets it, so the second call gives 0. It counts streaks and not
  // attempts: three failed flushes give 1.
  EXPECT_EQ(memcard_writer_take_failures(), 1) << "the streak's first failure, for the player";
  EXPECT_EQ(memcard_writer_take_failures(), 0);

  // The plain file has to go first, because rename does not put a folder in the place of a file.
  ASSERT_EQ(unlink(folder.c_str()), 0);
  ASSERT_EQ(rename(saved.c_str(), folder.c_str()), 0);
  EXPECT_EQ(memcard_flush(0), 0);
  EXPECT_EQ(dirty(0), 0);
  EXPECT_EQ(psx_test::read_file(folder + "/card1.mcd"), image_of(0));
  // Sector 6 was written while the folder was gone. It reaches the file now because the failed
  // flushes kept the image and its dirty flag.
  EXPECT_EQ(image_of(0)[6 * 128], 0x22);
}

TEST_F(Memcard, ReloadFollowsTheBindingRules) {
  bind(dir_.path().c_str(), nullptr);
  std::string changed = formatted();
  // Byte 200 lies in sector 1. The image in memory is not dirty, so the reload has no write-back
  // of its own to lay over this change.
  changed[200] = 0x5A;
  ASSERT_TRUE(psx_test::write_file(dir_.file("card1.mcd"), changed));
  ASSERT_TRUE(psx_test::write_file(dir_.file("card2.mcd"), changed + "x"));
  testing::internal::CaptureStderr();
  // Reads both bound files again under the same checks as a first binding. Card 2's file has
  // become one byte too long, so its slot empties although it held a good image before, and the
  // file is left at its new length.
  memcard_reload_bound();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(image_of(0), changed);
  EXPECT_FALSE(memcard_is_present(1));
  EXPECT_NE(err.find("131073 bytes"), std::string::npos) << err;
  EXPECT_EQ(psx_test::read_file(dir_.file("card2.mcd")).size(), size_t(MEMCARD_SIZE) + 1);
}

TEST_F(Memcard, RebindDirWritesPresentImagesOnly) {
  // A null path with the flag set means the default name in the folder, card1.mcd. Card 2 is
  // switched off and so has no image.
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  bind(dir_.path().c_str(), &cfg);
  write_sector(0, 9, 0x33);
  // Rebinding gives the slot a path and creates the folder for it, but does not put a card in the
  // slot: the move below finds card 2 absent.
  ASSERT_EQ(memcard_rebind_path(1, dir_.file("x/y/absent.mcd").c_str()), 0);
  EXPECT_TRUE(psx_test::file_exists(dir_.file("x/y"))) << "the folder of a rebound path is created";
  const std::string moved = dir_.file("moved");
  // Both slots now point into the new folder, and an image that is present is written there at
  // once. That covers the unflushed sector 9, so the slot ends up clean.
  memcard_rebind_dir(moved.c_str());
  EXPECT_EQ(psx_test::read_file(moved + "/card1.mcd"), image_of(0));
  EXPECT_FALSE(psx_test::file_exists(moved + "/card2.mcd")) << "an absent card writes nothing";
  EXPECT_EQ(dirty(0), 0);
}

// Every change of binding first waits for the card writer: sectors the
// guest saved just before (their write-back asked for, not waited for) are
// in the old file once the change returns.
TEST_F(Memcard, BindingChangesWaitForTheCardWriter) {
  // One row for each call that changes a binding or flushes everything. The loop gives them all
  // the same start, a card with write-backs still pending, and then looks at the old file, even
  // where the row moves the slot to another one.
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> change;
  } rows[] = {
      {"unbind", [](const std::string&) { memcard_rebind_path(0, ""); }},
      {"swap to another file", [](const std::string& dir) { memcard_rebind_path(0, (dir + "/other.mcd").c_str()); }},
      {"move to another folder", [](const std::string& dir) { memcard_rebind_dir((dir + "/moved").c_str()); }},
      {"reload", [](const std::string&) { memcard_reload_bound(); }},
      {"bind again", [](const std::string&) { memcard_init_slots(nullptr, nullptr); }},
      {"flush all", [](const std::string&) { memcard_flush_all(); }},
  };
  for (const auto& row : rows) {
    TempDir d;
    MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
    bind(d.path().c_str(), &cfg);
    ASSERT_TRUE(memcard_is_present(0)) << row.name;
    // Built by hand next to the writes, because after some of the rows the slot has no image left
    // to compare with.
    std::string expect = formatted();
    for (int n = 0; n < 32; ++n) {
      // Sectors 64 to 95 get the fills 0x30 to 0x4F, each a different one, so a sector that is
      // lost or stale shows up by its number.
      write_sector(0, 64 + n, uint8_t(0x30 + n));
      // Asks for a write-back after every sector without waiting, so the change below may arrive
      // while the writer is still busy.
      memcard_flush_later(0);
      std::memset(&expect[size_t(64 + n) * 128], 0x30 + n, 128);
    }
    row.change(d.path());
    EXPECT_EQ(first_sector_off(psx_test::read_file(d.file("card1.mcd")), expect), -1) << row.name;
    // Unbinds before d is destroyed at the end of this round, so the slot does not outlive its
    // folder.
    memcard_init_slots(nullptr, nullptr);
  }
}

TEST_F(Memcard, ImportAndExport) {
  bind(dir_.path().c_str(), nullptr);
  std::string img = formatted();
  img[128] = 0x51;
  // An import replaces the whole image and writes the file before it returns; no flush is needed
  // and the slot is clean afterwards.
  EXPECT_EQ(memcard_import_raw(0, reinterpret_cast<const uint8_t*>(img.data())), 0);
  EXPECT_EQ(psx_test::read_file(dir_.file("card1.mcd")), img);
  EXPECT_EQ(dirty(0), 0);
  EXPECT_EQ(image_of(0), img);
  EXPECT_EQ(memcard_import_raw(0, nullptr), -1);
  // An empty path unbinds the slot. After that there is no file for an import to go to and no
  // image to export.
  memcard_rebind_path(1, "");
  EXPECT_EQ(memcard_import_raw(1, reinterpret_cast<const uint8_t*>(img.data())), -1) << "no bound path";
  EXPECT_EQ(memcard_export_raw(1, reinterpret_cast<uint8_t*>(img.data())), -1);
}

TEST_F(Memcard, Inspection) {
  EXPECT_EQ(memcard_summary_path(dir_.file("x").c_str(), nullptr), -1);
  MemcardSummary s;
  std::string img = formatted();
  // Frames 1 to 15 describe blocks 1 to 15, and the first byte of each tells whether its block is
  // in use. 0x51 and 0x53 count as used and 0xA1 does not, which gives 2. The frame checksums are
  // left stale here, and the card still counts as valid.
  img[1 * 128] = 0x51;
  img[2 * 128] = 0x53;
  img[3 * 128] = char(0xA1);
  ASSERT_TRUE(psx_test::write_file(dir_.file("saves.mcd"), img));
  ASSERT_EQ(memcard_summary_path(dir_.file("saves.mcd").c_str(), &s), 0);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.used_blocks, 2);
  EXPECT_EQ(s.total_blocks, 15);
  EXPECT_EQ(std::vector<uint8_t>(s.in_use, s.in_use + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(s.bytes_read, MEMCARD_SIZE);
  EXPECT_GT(s.mtime, 0);

  // Without the leading 'M' the file is no card. Frames 1 and 2 are still marked as used, but
  // nothing is counted; s is reused, so the call must also clear the earlier result.
  img[0] = 'X';
  ASSERT_TRUE(psx_test::write_file(dir_.file("notmc.mcd"), img));
  memcard_summary_path(dir_.file("notmc.mcd").c_str(), &s);
  EXPECT_EQ(s.exists, 1);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.used_blocks, 0);

  ASSERT_TRUE(psx_test::write_file(dir_.file("long.mcd"), formatted() + "x"));
  memcard_summary_path(dir_.file("long.mcd").c_str(), &s);
  EXPECT_EQ(s.valid, 0) << "binding would refuse it";

  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  // None of these is a regular file that exists. The fifo must be turned down without waiting for
  // a writer, and the total stays at 15 even when there is no card.
  for (const std::string& p : {dir_.file("fifo"), dir_.path(), dir_.file("missing"), std::string()}) {
    memcard_summary_path(p.c_str(), &s);
    EXPECT_EQ(s.exists, 0) << p;
    EXPECT_EQ(s.total_blocks, 15);
  }
}

TEST_F(Memcard, EnsureDirTreatsOnlySlashAsSeparator) {
  memcard_ensure_dir(dir_.file("out/cards/").c_str());
  struct stat st;
  EXPECT_EQ(stat(dir_.file("out/cards").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // This makes three nested folders, named "a\b", "c:" and "d". Treating a backslash or a drive
  // colon as special would put them somewhere else.
  memcard_ensure_dir(dir_.file("a\\b/c:/d").c_str());
  EXPECT_EQ(stat(dir_.file("a\\b/c:/d").c_str(), &st), 0) << "backslash and colon are ordinary characters";
  memcard_ensure_dir("");
  memcard_ensure_dir(nullptr);
}

// Killed at random moments while it writes one image and then the other, a
// card file always holds one of the two.
TEST_F(Memcard, KilledWriteBackLeavesOneWholeImage) {
  std::string a = formatted(), b = formatted();
  // The images differ from sector 64 on, so a file with part of one and part of the other equals
  // neither and is caught.
  for (size_t i = 64 * 128; i < b.size(); ++i) b[i] = char(i * 31);
  const std::string card = dir_.file("card1.mcd");
  // A fixed seed repeats the same counts and delays on each run, though the exact moment of the
  // kill still depends on scheduling.
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(psx_test::write_file(card, a));
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // Empties the stdio buffers before the fork, so that the child does not start with a copy of
    // output still waiting to be printed.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      MemcardSlotConfig cfg = {card.c_str(), 1, nullptr, 0};
      memcard_init_slots(nullptr, &cfg);
      // The child loops until it is killed and so does not return into the test runner. The file
      // starts as a, so the first import writes b, and each later one changes the content again.
      for (int i = 0;; ++i) {
        const std::string& img = i % 2 ? a : b;
        memcard_import_raw(0, reinterpret_cast<const uint8_t*>(img.data()));
        // One byte for each finished import tells the parent that writing is under way.
        if (write(pipefd[1], "w", 1) != 1) _exit(1);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 and fail the test instead of blocking it.
    close(pipefd[1]);
    const int writes = 1 + int(rng() % 4);
    char c;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(read(pipefd[0], &c, 1), 1);
    // A delay of up to 199999 empty turns, finer than a sleep, moves the kill to different points
    // of the next import. The empty asm statement keeps the compiler from removing the loop.
    for (uint32_t spin = rng() % 200000; spin > 0; --spin) __asm__ volatile("");
    kill(pid, SIGKILL);
    // SIGKILL leaves the child no chance to finish or tidy up. Waiting for its end makes sure that
    // nothing writes to the card while it is read below.
    waitpid(pid, nullptr, 0);
    close(pipefd[0]);
    const std::string now = psx_test::read_file(card);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST_F(Memcard, WriteBackKeepsModeAndWritesThroughALink) {
  const std::string target = dir_.file("real/mine.mcd");
  ASSERT_EQ(mkdir(dir_.file("real").c_str(), 0700), 0);
  ASSERT_TRUE(psx_test::write_file(target, formatted()));
  // A file put in place through a temporary one would bring its own permissions, so the write-back
  // has to carry over the mode of the old file.
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // The target is relative to the folder that holds the link. Renaming a new file over card1.mcd
  // would replace the link and leave the real card stale, so the write-back must follow the link
  // first.
  ASSERT_EQ(symlink("real/mine.mcd", dir_.file("card1.mcd").c_str()), 0);
  bind(dir_.path().c_str(), nullptr);
  ASSERT_TRUE(memcard_is_present(0));
  write_sector(0, 100, 0x44);
  ASSERT_EQ(memcard_flush(0), 0);
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the real file.
  ASSERT_EQ(lstat(dir_.file("card1.mcd").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(psx_test::read_file(target), image_of(0));
}

// A card the user cannot write stays as it is; the image stays dirty until
// the file is writable again. Root writes anything: this runs as nobody.
TEST_F(Memcard, ReadOnlyCardIsNotReplaced) {
  const std::string dir = dir_.path();
  const std::string card = dir_.file("card1.mcd");
  // The function returns the number of the step that failed, or 0, and the check after it shows
  // that number.
  const int r = psx_test::run_unprivileged(dir, [&] {
    memcard_init_slots(dir.c_str(), nullptr);
    // The card loses its write permission after binding, but the folder stays writable. Renaming a
    // new file over it would therefore succeed, so the flush has to test the card itself.
    if (!memcard_is_present(0) || chmod(card.c_str(), 0444) != 0) return 1;
    uint8_t data[128];
    std::memset(data, 0x66, sizeof data);
    memcard_write_sector(0, 70, data);
    if (memcard_flush(0) != -1 || dirty(0) != 1) return 2;
    if (psx_test::read_file(card) != formatted()) return 3;
    // The same dirty image goes out once the file is writable again, with no new sector write
    // needed.
    if (chmod(card.c_str(), 0644) != 0 || memcard_flush(0) != 0 || dirty(0) != 0) return 4;
    if (psx_test::read_file(card) != image_of(0)) return 5;
    struct stat st;
    if (stat(card.c_str(), &st) != 0 || (st.st_mode & 0777) != 0644) return 6;
    return 0;
  });
  EXPECT_EQ(r, 0);
}

TEST_F(Memcard, UnreadableFileIsNotBound) {
  const std::string card = dir_.file("card1.mcd");
  ASSERT_TRUE(psx_test::write_file(card, formatted()));
  ASSERT_EQ(chmod(card.c_str(), 0200), 0);
  const std::string dir = dir_.path();
  const int r = psx_test::run_unprivileged(dir, [&] {
    memcard_init_slots(dir.c_str(), nullptr);
    if (memcard_is_present(0)) return 1;
    // The unreadable card costs its own slot alone; card 2 is still created in the folder.
    if (!memcard_is_present(1)) return 2;
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(psx_test::read_file(card), formatted());
}

// The check the launcher shows is the one binding makes: each refusal
// leaves the slot empty, a read-only card is used (its saves then fail).
TEST_F(Memcard, FileCheckAgreesWithBinding) {
  const std::string dir = dir_.path();
  ASSERT_TRUE(psx_test::write_file(dir_.file("good.mcd"), formatted()));
  ASSERT_TRUE(psx_test::write_file(dir_.file("blank.mcd"), std::string(MEMCARD_SIZE, '\0')));
  ASSERT_TRUE(psx_test::write_file(dir_.file("big.mcd"), std::string(134976, '\0')));
  ASSERT_EQ(mkdir(dir_.file("folder.mcd").c_str(), 0755), 0);
  ASSERT_TRUE(psx_test::write_file(dir_.file("plain"), "x"));
  const std::string long_path = "/" + std::string(600, 'c') + ".mcd";
  // check is the answer expected for card 2's path, and bound tells whether binding then fills the
  // slot. A path below the file "plain" counts as unreadable, while one in a folder that does not
  // exist cannot be created.
  const struct {
    std::string card2, card1;
    int check;
    bool bound;
  } cases[] = {
      {dir_.file("good.mcd"), "", MEMCARD_FILE_CARD, true},
      {dir_.file("blank.mcd"), "", MEMCARD_FILE_CARD, true},  // the game formats it
      {dir_.file("new.mcd"), "", MEMCARD_FILE_MISSING, true},
      {dir_.file("big.mcd"), "", MEMCARD_FILE_WRONG_SIZE, false},
      {dir_.file("folder.mcd"), "", MEMCARD_FILE_NOT_A_FILE, false},
      {dir_.file("good.mcd"), dir_.file("good.mcd"), MEMCARD_FILE_SAME_AS_CARD1, false},
      {dir_.file("plain/c.mcd"), "", MEMCARD_FILE_UNREADABLE, false},
      {dir_.file("missing/c.mcd"), "", MEMCARD_FILE_CANNOT_CREATE, false},
      {long_path, "", MEMCARD_FILE_PATH_TOO_LONG, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card2);
    // The check runs before binding, because binding creates new.mcd and the answer would no
    // longer be that the file is missing.
    EXPECT_EQ(memcard_check_file(c.card2.c_str(), c.card1.empty() ? nullptr : c.card1.c_str()), c.check);
    const MemcardSlotConfig cfg = {c.card1.c_str(), !c.card1.empty(), c.card2.c_str(), 1};
    bind(nullptr, &cfg);
    EXPECT_EQ(memcard_is_present(1), c.bound ? 1 : 0);
    // Removes the card that the new.mcd case created. The check after the loop needs that name
    // free: with no file there yet, the two paths themselves have to be recognised as the same.
    unlink(dir_.file("new.mcd").c_str());
  }
  // Card 1 made at binding is card 2's file too.
  EXPECT_EQ(memcard_check_file(dir_.file("new.mcd").c_str(), dir_.file("new.mcd").c_str()),
            MEMCARD_FILE_SAME_AS_CARD1);

  // As a user who cannot write the card or its folder, or read the card.
  const std::string locked = dir_.file("locked.mcd"), sealed = dir_.file("sealed"), secret = dir_.file("secret.mcd");
  // Codes from 10 on mean that the preparation failed, 1 to 4 that an answer was wrong. This user
  // makes the files itself, so it owns them and may change their modes.
  const int r = psx_test::run_unprivileged(dir, [&] {
    if (!psx_test::write_file(locked, formatted()) || chmod(locked.c_str(), 0444) != 0) return 10;
    if (!psx_test::write_file(secret, formatted()) || chmod(secret.c_str(), 0200) != 0) return 11;
    if (mkdir(sealed.c_str(), 0555) != 0) return 12;
    if (memcard_check_file(locked.c_str(), nullptr) != MEMCARD_FILE_READ_ONLY) return 1;
    if (memcard_check_file(secret.c_str(), nullptr) != MEMCARD_FILE_UNREADABLE) return 2;
    const std::string unmade = sealed + "/c.mcd";
    if (memcard_check_file(unmade.c_str(), nullptr) != MEMCARD_FILE_CANNOT_CREATE) return 3;
    // The read-only card goes in slot 0 and is bound. The path in the sealed folder goes in slot 1
    // and is refused, in line with the two checks above.
    const MemcardSlotConfig cfg = {locked.c_str(), 1, unmade.c_str(), 1};
    memcard_init_slots(nullptr, &cfg);
    if (!memcard_is_present(0) || memcard_is_present(1)) return 4;
    return 0;
  });
  EXPECT_EQ(r, 0);
}

}  // namespace
