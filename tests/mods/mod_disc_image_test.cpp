// Image digests, the raw data file of a cue sheet and the stock ranges under
// disc overlays, on raw images, plain volumes, cue sheets and chdman CHDs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "mods/mod_disc_image.h"
#include "mods/mod_files.h"
#include "tests/mods/mod_disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

// Checks the image digest, the lookup of a cue sheet's data file and the digest of a byte range,
// each against bytes the test holds in memory. Images are written to a temporary folder first,
// then read back through the functions under test, and fingerprint_text of the expected bytes
// serves as the reference. The digest and range tests put the same volume into several containers,
// since the answer must not depend on the container. Failures are compared by their full message,
// and outputs often start as "stale" to show that they are reset.
std::string digest_of(const fs::path& p) {
  std::string digest, error;
  EXPECT_TRUE(sha256_file(p, digest, &error)) << error;
  return digest;
}

TEST(ModImageDigest, EmptyPathIsAnEmptyDigest) {
  // A digest that started out empty would look right even if the function never touched it.
  std::string digest = "stale", error;
  EXPECT_TRUE(sha256_file("", digest, &error));
  EXPECT_EQ(digest, "");
  EXPECT_EQ(error, "");
}

TEST(ModImageDigest, BytesOfTheDataFileOrTheDecodedSectors) {
  psx_test::TempDir dir;
  // 16 sectors: a multiple of the 4 frames chdman pads a track to.
  const std::string raw = mod_disc::raw_image(16, {3});
  // Writes disc.bin, disc.cue and disc.chd from the same 37632 bytes, with sector 3 in Form 2, so
  // one digest must fit all three.
  ASSERT_NE(mod_disc::write_disc(dir.path(), "disc", raw, true), "");
  const std::string expected = fingerprint_text(raw);
  EXPECT_EQ(digest_of(dir.file("disc.bin")), expected);
  EXPECT_EQ(digest_of(dir.file("disc.cue")), expected) << "a cue sheet by its data file";
  EXPECT_EQ(digest_of(dir.file("disc.chd")), expected) << "a CHD by its raw sectors, not its container";
  // A file that is no disc image is hashed as it stands.
  psx_test::write_file(dir.file("other.exe"), "PS-X EXE");
  EXPECT_EQ(digest_of(dir.file("other.exe")), fingerprint_text("PS-X EXE"));
}

TEST(ModImageDigest, FailuresNameTheFile) {
  psx_test::TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
  // On Linux a folder can be opened read-only and fails only when read, so a successful open alone
  // proves nothing.
  fs::create_directory(dir.file("folder"));
  // The extension selects the CHD decoder, which finds no CHD header in these bytes; hence the
  // message differs from that for files that cannot be read.
  psx_test::write_file(dir.file("broken.chd"), std::string(4096, 'x'));
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.file("missing.bin"), "cannot fingerprint image: " + dir.file("missing.bin")},
      {dir.file("fifo.bin"), "cannot fingerprint image: " + dir.file("fifo.bin")},  // never blocks
      {dir.file("folder"), "cannot fingerprint image: " + dir.file("folder")},
      {dir.file("broken.chd"), "cannot decode image fingerprint: " + dir.file("broken.chd")},
  };
  for (const auto& c : cases) {
    std::string digest = "stale", error;
    EXPECT_FALSE(sha256_file(c.path, digest, &error)) << c.path;
    EXPECT_EQ(digest, "");
    EXPECT_EQ(error, c.message);
    // Callers may pass null when they do not want the message.
    EXPECT_FALSE(sha256_file(c.path, digest, nullptr));
  }
}

TEST(ModRawImagePath, FirstFileLineOfACueSheet) {
  psx_test::TempDir dir;
  const struct {
    const char* name;
    std::string sheet;
    // As written in the sheet, so relative to the folder of the cue.
    std::string file;  // "" : no file
  } cases[] = {
      {"lower case, indented, quoted with a space", "REM x\n\t  file \"my disc.bin\" BINARY\n", "my disc.bin"},
      {"unquoted ends at a blank", "FILE disc.bin BINARY\n", "disc.bin"},
      {"unquoted to the end of the line", "FILE disc.bin", "disc.bin"},
      {"the first FILE line wins", "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n", "a.bin"},
      {"no closing quote: the line is skipped", "FILE \"a.bin BINARY\nFILE b.bin\n", "b.bin"},
      {"nothing after FILE", "FILE   \nFILE d.bin\n", "d.bin"},
      {"a folder above", "FILE \"../up.bin\" BINARY\n", "../up.bin"},
      {"only REM and TRACK", "REM FILE\n  TRACK 01 MODE2/2352\n", ""},
  };
  for (const auto& c : cases) {
    // The sheet sits one folder down so that "../up.bin" still resolves inside the temporary
    // folder.
    const fs::path cue = dir.file("sub/disc.cue");
    fs::create_directories(dir.file("sub"));
    psx_test::write_file(cue, c.sheet);
    // Fresh in each round, so the check for an empty error after a success is not affected by an
    // earlier failure.
    std::string error;
    const fs::path got = raw_image_path(cue, error);
    if (c.file.empty()) {
      EXPECT_EQ(got, fs::path()) << c.name;
      EXPECT_EQ(error, "disc CUE has no source file: " + cue.string()) << c.name;
    } else {
      // Normalising is done on the text alone: sub/../up.bin becomes up.bin. None of the named
      // data files is created, so the lookup cannot depend on their being there.
      EXPECT_EQ(got, (fs::path(dir.file("sub")) / c.file).lexically_normal()) << c.name;
      EXPECT_EQ(error, "") << c.name;
    }
  }
}

TEST(ModRawImagePath, OtherImagesAreTheirOwnDataFile) {
  psx_test::TempDir dir;
  std::string error;
  // None of these files exists. A path that is not a cue sheet comes back as it is, without being
  // opened.
  for (const char* name : {"a.bin", "a.iso", "a.img", "a.car", "a.chd", "missing.bin"}) {
    EXPECT_EQ(raw_image_path(dir.file(name), error), fs::path(dir.file(name)));
  }
  EXPECT_EQ(error, "");
  // The upper-case extension is still taken for a cue sheet; otherwise the path would come back
  // unchanged, as above.
  EXPECT_EQ(raw_image_path(dir.file("missing.CUE"), error), fs::path());
  EXPECT_EQ(error, "cannot open disc CUE: " + dir.file("missing.CUE"));
  // As with the digests, a sheet that is a FIFO has to be refused rather than waited on.
  ASSERT_EQ(mkfifo(dir.file("fifo.cue").c_str(), 0600), 0);
  EXPECT_EQ(raw_image_path(dir.file("fifo.cue"), error), fs::path());
  EXPECT_EQ(error, "cannot open disc CUE: " + dir.file("fifo.cue"));
}

// The stock bytes of a range, by hand from the raw image.
std::string user_bytes(const std::string& raw, uint64_t offset, uint64_t length) {
  std::string out;
  // Maps a user offset to its raw position: whole sectors of 2352 bytes, 24 bytes of sync and
  // headers, then the rest. Offset 2047 is raw byte 2071, but offset 2048 is 2376, the first user
  // byte of sector 1.
  for (uint64_t o = offset; o < offset + length; ++o) out += raw[o / 2048 * 2352 + 24 + o % 2048];
  return out;
}

TEST(ModStockRange, RangesInEveryKindOfImage) {
  psx_test::TempDir dir;
  const std::string raw = mod_disc::raw_image(16);
  ASSERT_NE(mod_disc::write_disc(dir.path(), "disc", raw, true), "");
  const std::string iso = mod_disc::user_image(16);
  psx_test::write_file(dir.file("disc.iso"), iso);
  // disc_user offsets count 2048 user bytes per sector, disc_raw offsets count bytes of the data
  // as stored. Four user bytes at 2046 therefore come from two places in a raw image: 2070 and
  // 2071, then 2376 and 2377. In the plain volume both kinds of offset are the same. The range of
  // 5000 bytes from 100 touches sectors 0 to 2, and the last case ends exactly at the end of the
  // volume, 16 * 2048 = 32768.
  const struct {
    const char* image;
    ModPatchTarget target;
    uint64_t offset, length;
    std::string bytes;
  } cases[] = {
      {"disc.bin", ModPatchTarget::disc_user, 0x800, 4, raw.substr(2376, 4)},
      {"disc.iso", ModPatchTarget::disc_user, 0x800, 4, iso.substr(2048, 4)},
      {"disc.bin", ModPatchTarget::disc_user, 2046, 4, raw.substr(2070, 2) + raw.substr(2376, 2)},
      {"disc.bin", ModPatchTarget::disc_user, 100, 5000, user_bytes(raw, 100, 5000)},
      {"disc.bin", ModPatchTarget::disc_raw, 2300, 3000, raw.substr(2300, 3000)},
      {"disc.iso", ModPatchTarget::disc_raw, 10, 4100, iso.substr(10, 4100)},
      {"disc.cue", ModPatchTarget::disc_user, 2046, 4, raw.substr(2070, 2) + raw.substr(2376, 2)},
      {"disc.chd", ModPatchTarget::disc_user, 2046, 4, raw.substr(2070, 2) + raw.substr(2376, 2)},
      {"disc.chd", ModPatchTarget::disc_raw, 2300, 3000, raw.substr(2300, 3000)},
      {"disc.bin", ModPatchTarget::disc_user, 15 * 2048 + 2044, 4, raw.substr(15 * 2352 + 24 + 2044, 4)},
  };
  for (const auto& c : cases) {
    std::string digest, error;
    EXPECT_TRUE(stock_range_sha256(dir.file(c.image), c.target, c.offset, c.length, digest, error))
        << c.image << " " << c.offset << ": " << error;
    // Only digests can be compared, as the function does not return the bytes it read.
    EXPECT_EQ(digest, fingerprint_text(c.bytes)) << c.image << " " << c.offset;
  }
}

TEST(ModStockRange, RangesThatCannotBeRead) {
  psx_test::TempDir dir;
  ASSERT_NE(mod_disc::write_disc(dir.path(), "disc", mod_disc::raw_image(16), true), "");
  psx_test::write_file(dir.file("empty.cue"), "REM nothing\n");
  ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
  // Adding the length of 4 does not overflow 64 bits, but turning this user offset into a raw one
  // does: (2^53 - 1) * 2352 is more than 2^64. The bounds check has to hold before or despite that
  // multiplication.
  const uint64_t huge = ~uint64_t{0} - 10;
  const struct {
    std::string image;
    ModPatchTarget target;
    uint64_t offset, length;
    std::string message;
  } cases[] = {
      {dir.file("disc.chd"), ModPatchTarget::disc_user, 16 * 2048, 1, "overlay expected range exceeds stock CHD"},
      {dir.file("disc.chd"), ModPatchTarget::disc_raw, 16 * 2352 - 2, 4, "overlay expected range exceeds stock CHD"},
      {dir.file("disc.bin"), ModPatchTarget::disc_user, 16 * 2048 - 2, 4, "overlay expected range exceeds stock image"},
      {dir.file("disc.bin"), ModPatchTarget::disc_raw, 16 * 2352 - 2, 4, "overlay expected range exceeds stock image"},
      {dir.file("disc.bin"), ModPatchTarget::disc_user, huge, 4, "overlay expected range exceeds stock image"},
      {dir.file("disc.bin"), ModPatchTarget::disc_raw, huge, 4, "overlay expected range exceeds stock image"},
      {dir.file("missing.bin"), ModPatchTarget::disc_raw, 0, 4, "cannot open stock image range: " + dir.file("missing.bin")},
      {dir.file("fifo.bin"), ModPatchTarget::disc_raw, 0, 4, "cannot open stock image range: " + dir.file("fifo.bin")},
      {dir.file("missing.chd"), ModPatchTarget::disc_raw, 0, 4, "cannot open stock CHD range: " + dir.file("missing.chd")},
      {dir.file("empty.cue"), ModPatchTarget::disc_raw, 0, 4, "disc CUE has no source file: " + dir.file("empty.cue")},
      {"", ModPatchTarget::disc_raw, 0, 4, ""},  // no image: the caller words it
  };
  for (const auto& c : cases) {
    // Both outputs start out filled, so a failure has to clear the digest and replace the old
    // error text.
    std::string digest = "stale", error = "stale";
    EXPECT_FALSE(stock_range_sha256(c.image, c.target, c.offset, c.length, digest, error)) << c.image << c.offset;
    EXPECT_EQ(error, c.message) << c.image << " " << c.offset;
    EXPECT_EQ(digest, "");
  }
}

}  // namespace
