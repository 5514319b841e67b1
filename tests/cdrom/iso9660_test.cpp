/*
 * Checks the file system side of the disc reader: finding the volume, listing folders, looking up
 * paths and reading files. One test opens a prepared disc image and compares what it reads with
 * the source files under vol/. Three tests build an image byte by byte with CraftedVolume, write
 * it to a temporary folder and open it through ISOReader, so malformed directory records take the
 * same route as real ones. The last one opens an image that holds no volume at all.
 */
#include "runtime/cdrom/iso_reader.h"

#include "disc_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace fx = disc_fixtures;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// Keeps the order and any duplicates of the listing, so comparing the result also checks the order
// in which the records were walked.
std::vector<std::string> names(const std::vector<ISOFileEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

TEST(Iso9660, FilesOfARealVolume) {
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("mode2.bin")));
  const auto root = names(r.ListFiles(""));
  EXPECT_EQ(root, (std::vector<std::string>{"DATA", "MOVIES", "SLUS_000.01", "SYSTEM.CNF"}));

  ISOFileEntry e;
  // Lookup ignores case, yet the entry comes back with the name as the disc stores it.
  ASSERT_TRUE(r.FindFile("system.cnf", e));
  EXPECT_EQ(e.name, "SYSTEM.CNF");
  EXPECT_FALSE(e.is_directory);
  const std::string cnf = psx_test::read_file(fx::path("vol/SYSTEM.CNF"));
  EXPECT_EQ(e.size, cnf.size());
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", e));  // stored names carry no version
  EXPECT_EQ(r.GetFileSize("SYSTEM.CNF"), cnf.size());
  EXPECT_EQ(r.GetFileSize("NOPE.TXT"), 0u);

  // One byte short of a sector: copying a whole 2,048-byte sector would write past this buffer, so
  // the copy has to stop at the file's size.
  std::vector<uint8_t> buf(2047, 0);
  ASSERT_EQ(r.ReadFile("System.Cnf", buf.data(), buf.size()), cnf.size());
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(cnf.size())), cnf);
  EXPECT_EQ(r.ReadFile("SYSTEM.CNF", buf.data(), 5), 5u);
  EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 5), 0u);
  EXPECT_EQ(r.ReadFile("MISSING", buf.data(), 5), 0u);

  // One level of folders, either separator; the folder spans several sectors.
  const auto data = r.ListFiles("data");
  EXPECT_EQ(data.size(), 92u);
  ASSERT_TRUE(r.FindFile("DATA/FILE042.TXT", e));
  EXPECT_EQ(e.name, "FILE042.TXT");
  ASSERT_TRUE(r.FindFile("data\\file089.txt", e));
  EXPECT_EQ(e.name, "FILE089.TXT");
  // A file cannot serve as a folder in a path, and a name is searched for only in the folder that
  // the path gives.
  EXPECT_FALSE(r.FindFile("DATA/FILE042.TXT/X", e));
  EXPECT_FALSE(r.FindFile("MOVIES/FILE042.TXT", e));
  EXPECT_FALSE(r.FindFile("NOPE/FILE042.TXT", e));
  ASSERT_TRUE(r.FindFile("DATA", e));
  EXPECT_TRUE(e.is_directory);
  EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());

  const std::string big = psx_test::read_file(fx::path("vol/DATA/BIG.BIN"));
  // The 0xCC filling reveals a write past the file's end, which a last sector copied whole would
  // cause.
  std::vector<uint8_t> all(big.size() + 4096, 0xCC);
  ASSERT_EQ(r.ReadFile("DATA/BIG.BIN", all.data(), all.size()), big.size());
  EXPECT_EQ(std::memcmp(all.data(), big.data(), big.size()), 0);
  EXPECT_EQ(all[big.size()], 0xCC);
  // 3,000 bytes are one full sector and 952 bytes of the next, so the read ends in the middle of a
  // sector.
  ASSERT_EQ(r.ReadFile("DATA/BIG.BIN", all.data(), 3000), 3000u);
}

// A hand-made volume of 2,048-byte sectors for the cases real tools never write.
class CraftedVolume {
 public:
  // Keep the count off multiples of 147: 147 x 2048 bytes are also 128 x 2352, a size that the
  // reader takes for raw sectors.
  explicit CraftedVolume(uint32_t sectors) : image_(size_t{sectors} * 2048, 0) {}

  // Fills sector 16, where ISO 9660 puts the first volume descriptor. The root folder is an
  // ordinary directory record embedded at byte 156, so Record writes it too. Its position and size
  // are not checked, which lets a test point them outside the image.
  void Pvd(uint32_t root_lba, uint32_t root_size) {
    uint8_t* p = &image_[16 * 2048];
    p[0] = 1;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    std::memset(p + 40, ' ', 32);
    std::memcpy(p + 40, "TWO  WORDS", 10);
    Record(16 * 2048 + 156, std::string("\0", 1), root_lba, root_size, true);
  }

  // A directory record at byte `at`; returns the position after it.
  size_t Record(size_t at, const std::string& id, uint32_t lba, uint32_t size, bool dir,
                int length_override = -1, int id_length_override = -1) {
    uint8_t* p = &image_[at];
    const size_t id_len = id.size();
    // Record lengths are even, so an identifier of even length gets a pad byte: "SUB" gives 33 + 3
    // = 36 and "R0" gives 33 + 2 + 1 = 36.
    size_t len = 33 + id_len + ((id_len & 1) ? 0 : 1);
    // The overrides change only the stored length bytes. The identifier is still written in full,
    // and the next record starts after the overridden length, on top of whatever spilled over.
    if (length_override >= 0) len = static_cast<size_t>(length_override);
    p[0] = static_cast<uint8_t>(len);
    put_both(p + 2, lba);
    put_both(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = static_cast<uint8_t>(id_length_override >= 0 ? id_length_override : static_cast<int>(id_len));
    std::memcpy(p + 33, id.data(), std::min<size_t>(id.size(), image_.size() - at - 33));
    return at + len;
  }

  void Fill(uint32_t sector, uint8_t byte) { std::memset(&image_[size_t{sector} * 2048], byte, 2048); }

  std::string Write(const psx_test::TempDir& dir) const {
    const std::string p = dir.file("crafted.iso");
    psx_test::write_file(p, std::string(image_.begin(), image_.end()));
    return p;
  }

 private:
  // ISO 9660 stores these numbers twice, little-endian and then big-endian: 20 becomes 14 00 00 00
  // 00 00 00 14 in hex.
  static void put_both(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
      p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  std::vector<uint8_t> image_;
};

TEST(Iso9660, DirectoryWalkRules) {
  CraftedVolume v(40);
  // The root extent covers sectors 20 to 23 of the 40.
  v.Pvd(20, 4 * 2048);
  size_t at = 20 * 2048;
  at = v.Record(at, std::string("\0", 1), 20, 4 * 2048, true);
  at = v.Record(at, "\x01", 20, 4 * 2048, true);
  at = v.Record(at, "A.TXT;1", 30, 10, false);
  at = v.Record(at, "", 30, 10, false, 40, 0);          // identifier length 0: skipped
  at = v.Record(at, "SHORT", 30, 10, false, 32);         // record of 32 bytes: skipped
  at = v.Record(at, "LONGNAME.TXT;1", 30, 10, false, 40);  // identifier longer than the record: skipped
  at = v.Record(at, "B.TXT;1", 31, 5000, false);
  at = v.Record(at, "SUB", 24, 0, true);                 // size 0 reads as one sector
  // Sector 21: records after the zero padding of sector 20.
  at = v.Record(21 * 2048, "C.TXT", 30, 1, false);
  // Sector 22 starts with a zero length: the walk ends, sector 23 is never seen.
  v.Record(23 * 2048, "HIDDEN.TXT", 30, 1, false);
  v.Record(24 * 2048, "INNER.BIN;1", 32, 2048 * 20, false);  // runs past the image
  v.Fill(30, 'a');
  v.Fill(31, 'b');
  v.Fill(32, 'c');
  v.Fill(33, 'd');
  psx_test::TempDir dir;
  ISOReader r;
  ASSERT_TRUE(r.Open(v.Write(dir)));
  EXPECT_EQ(r.GetVolumeID(), "TWOWORDS");
  EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"A.TXT", "B.TXT", "SUB", "C.TXT"}));
  EXPECT_EQ(names(r.ListFiles("sub")), (std::vector<std::string>{"INNER.BIN"}));
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("HIDDEN.TXT", e));
  EXPECT_FALSE(r.FindFile("LONGNAME.TXT", e));
  // A file whose extent leaves the image: the sectors before the end.
  std::vector<uint8_t> buf(2048 * 20);
  // The file starts at sector 32 of 40, so 8 of its 20 sectors exist.
  EXPECT_EQ(r.ReadFile("SUB/INNER.BIN", buf.data(), buf.size()), 8u * 2048);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(buf[2048], 'd');
  // 5,000 bytes are 2048 + 2048 + 904, taken from sectors 31, 32 and 33.
  EXPECT_EQ(r.ReadFile("B.TXT", buf.data(), buf.size()), 5000u);
  EXPECT_EQ(buf[2047], 'b');
  EXPECT_EQ(buf[2048], 'c');
}

TEST(Iso9660, CraftedExtentsStayBounded) {
  struct Case {
    const char* what;
    uint32_t lba;
    uint32_t size;
  };
  // With 40 sectors in the image, 21 sectors from sector 20 end at 41, just one too far.
  const Case cases[] = {
      {"4 GiB directory", 20, 0xFFFFFFF0u},
      {"beyond the image", 20, 21 * 2048},
      {"starts beyond the image", 0xFFFFFFF0u, 2048},
      {"LBA 0", 0, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftedVolume v(40);
    v.Pvd(c.lba, c.size);
    // A valid record at sector 20 would be listed if the reader merely clipped an oversized
    // folder. A folder that leaves the image yields nothing, unlike a file, which is read up to
    // the end.
    v.Record(20 * 2048, "A.TXT", 30, 1, false);
    psx_test::TempDir dir;
    ISOReader r;
    ASSERT_TRUE(r.Open(v.Write(dir)));
    EXPECT_TRUE(r.ListFiles("").empty());
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("A.TXT", e));
    EXPECT_TRUE(r.ListFilesByLBA(20, 0xFFFFFFFFu).empty());
  }
}

TEST(Iso9660, RecordsCrossingTheBufferEndStopTheWalk) {
  CraftedVolume v(22);
  v.Pvd(21, 2048);
  size_t at = 21 * 2048;
  std::vector<std::string> expected;
  // Eight records of 238 bytes fill 1,904 of the 2,048 bytes, and the extent ends together with
  // the image, so following the ninth record's length would leave both.
  for (int i = 0; i < 8; ++i) {
    expected.push_back("R" + std::to_string(i));
    at = v.Record(at, expected.back(), 30, 1, false, 238);
  }
  v.Record(at, "B.TXT", 30, 1, false, 255);  // 144 bytes left in the extent
  psx_test::TempDir dir;
  ISOReader r;
  ASSERT_TRUE(r.Open(v.Write(dir)));
  EXPECT_EQ(names(r.ListFiles("")), expected);
}

TEST(Iso9660, ImageWithoutVolume) {
  ISOReader r;
  // Opening needs sectors, not a file system: the image opens and only the lookups come back
  // empty.
  ASSERT_TRUE(r.Open(fx::path("audio.bin")));
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetRootDirectory(), 0u);
  EXPECT_TRUE(r.ListFiles("").empty());
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
  ISOReader closed;
  EXPECT_FALSE(closed.FindFile("SYSTEM.CNF", e));
  EXPECT_TRUE(closed.ListFiles("").empty());
}

}  // namespace
