/*
 * Checks how the disc reader turns image files and cue sheets into one run of numbered sectors.
 * Prepared images are opened and read back through ReadSector, which gives 2,048 bytes of user
 * data, and ReadRawSector, which gives all 2,352 bytes where the file stores them; both are
 * compared with bytes taken straight from the source files. Other tests write small images or
 * sheets into a temporary folder to pin down sector size, track starts, large offsets and refused
 * input. The last test repeats the main answers through the C functions, including those for a
 * null handle.
 */
#include "runtime/cdrom/iso_reader.h"

#include "disc_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fx = disc_fixtures;
using PS1::ISOReader;

namespace {

// Cuts sector `index` out of an image whose sectors are `size` bytes each. With `bytes` left at 0
// the whole sector is returned; offset 24 and 2,048 bytes select the user data of a raw Mode 2
// sector. Nothing is range-checked, so the sector has to lie inside the image.
std::vector<uint8_t> sector_of(const std::vector<uint8_t>& image, uint32_t index, uint32_t size,
                               uint32_t offset = 0, uint32_t bytes = 0) {
  const size_t at = size_t{index} * size + offset;
  return {image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + (bytes ? bytes : size))};
}

// Every LBA of `reader` against the expected user data and raw sectors.
void expect_sectors(ISOReader& r, uint32_t first, uint32_t count,
                    const std::function<std::vector<uint8_t>(uint32_t)>& user,
                    const std::function<std::vector<uint8_t>(uint32_t)>& raw) {
  // The buffer always has room for a raw sector, because both kinds of read share it.
  std::vector<uint8_t> buf(2352);
  for (uint32_t lba = first; lba < first + count; ++lba) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after
    // the call still run.
    ASSERT_TRUE(r.ReadSector(lba, buf.data())) << lba;
    ASSERT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2048), user(lba)) << lba;
    // An empty `raw` function, passed as nullptr, means that the file stores no raw sectors, and
    // then each raw read has to fail.
    if (raw) {
      ASSERT_TRUE(r.ReadRawSector(lba, buf.data())) << lba;
      ASSERT_EQ(buf, raw(lba)) << lba;
    } else {
      ASSERT_FALSE(r.ReadRawSector(lba, buf.data())) << lba;
    }
  }
}

TEST(IsoReader, RawImageOfMode2Sectors) {
  const auto iso = fx::read("vol.iso");
  const auto bin = fx::read("mode2.bin");
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("mode2.bin")));
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), fx::kMode2Sectors);
  EXPECT_EQ(r.GetBinPath(), fx::path("mode2.bin"));
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");  // "KELV DISC" padded with spaces
  EXPECT_NE(r.GetRootDirectory(), 0u);
  ASSERT_EQ(r.TrackCount(), 1);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.TrackPregapLBA(1), 0u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  // The same volume exists in both files, so vol.iso supplies the expected user data while
  // mode2.bin supplies the raw sectors.
  expect_sectors(r, 0, fx::kIsoSectors, [&](uint32_t l) { return sector_of(iso, l, 2048); },
                 [&](uint32_t l) { return sector_of(bin, l, 2352); });
  std::vector<uint8_t> buf(2352);
  EXPECT_FALSE(r.ReadSector(fx::kMode2Sectors, buf.data()));
  EXPECT_FALSE(r.ReadRawSector(fx::kMode2Sectors, buf.data()));
  // The largest LBA catches a bounds check that adds one to it first, since the sum would wrap to
  // 0.
  EXPECT_FALSE(r.ReadSector(0xFFFFFFFFu, buf.data()));
  EXPECT_FALSE(r.ReadSector(0, nullptr));
  // A failed read leaves the reader usable.
  EXPECT_TRUE(r.ReadRawSector(fx::kMode2Sectors - 1, buf.data()));
  EXPECT_EQ(buf, sector_of(bin, fx::kMode2Sectors - 1, 2352));
  // Close has to clear the layout and the volume data as well as the file, or a closed reader
  // would go on describing the old disc.
  r.Close();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_EQ(r.TrackCount(), 0);
  EXPECT_EQ(r.GetVolumeID(), "");
  EXPECT_EQ(r.GetRootDirectory(), 0u);
  EXPECT_FALSE(r.ReadSector(0, buf.data()));
}

TEST(IsoReader, ImageOf2048ByteSectorsHasNoRawSectors) {
  const auto iso = fx::read("vol.iso");
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("vol.iso")));
  EXPECT_EQ(r.GetSectorCount(), fx::kIsoSectors);
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");
  expect_sectors(r, 0, fx::kIsoSectors, [&](uint32_t l) { return sector_of(iso, l, 2048); }, nullptr);
}

TEST(IsoReader, SectorSizeFromFileSize) {
  psx_test::TempDir dir;
  struct Case {
    size_t bytes;
    uint32_t sectors;
    bool raw;
  };
  // The `sectors` column counts only for images that are not raw. For raw ones the test divides
  // the size itself, so 301,056 bytes are expected to give 128 sectors, not 147.
  const Case cases[] = {
      {2352 * 4, 4, true},          // a multiple of 2352 is raw, whatever it holds
      {2048 * 3 + 100, 3, false},   // a partial last sector is dropped
      {2048 * 147, 147, true},      // 301,056 = 128 x 2352
      {2048, 1, false},
      {100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string data(c.bytes, '\0');
    // The i / 2048 term makes the blocks differ. Without it the pattern repeats every 256 bytes,
    // each 2,048-byte block would look the same, and reading the wrong sector would go unnoticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 2048);
    psx_test::write_file(dir.file("x.img"), data);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("x.img")));
    const uint32_t expect_sectors_n = c.raw ? static_cast<uint32_t>(c.bytes / 2352) : c.sectors;
    EXPECT_EQ(r.GetSectorCount(), expect_sectors_n);
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    ASSERT_EQ(r.TrackCount(), 1);
    std::vector<uint8_t> buf(2352);
    // 100 bytes hold no complete sector, yet the image opens with one track; only reading fails.
    if (expect_sectors_n == 0) {
      EXPECT_FALSE(r.ReadSector(0, buf.data()));
      continue;
    }
    const uint32_t last = expect_sectors_n - 1;
    ASSERT_TRUE(r.ReadSector(last, buf.data()));
    // Raw sectors are read as Mode 2 here, with user data after 24 bytes of sync, header and
    // subheader. For the last of 128 sectors that is 127 x 2352 + 24 = 298,728.
    const size_t user_at = c.raw ? size_t{last} * 2352 + 24 : size_t{last} * 2048;
    EXPECT_EQ(std::memcmp(buf.data(), data.data() + user_at, 2048), 0);
    EXPECT_EQ(r.ReadRawSector(last, buf.data()), c.raw);
    EXPECT_FALSE(r.ReadSector(expect_sectors_n, buf.data()));
  }
  // Empty files and anything but a regular file do not open.
  psx_test::write_file(dir.file("empty.bin"), "");
  std::filesystem::create_directories(dir.file("folder.bin"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that does not
  // check the file type could hang here.
  ASSERT_EQ(mkfifo(dir.file("fifo.bin").c_str(), 0600), 0);
  for (const char* name : {"empty.bin", "folder.bin", "fifo.bin", "missing.bin", "folder.bin/"}) {
    ISOReader r;
    EXPECT_FALSE(r.Open(dir.file(name))) << name;
    EXPECT_FALSE(r.IsOpen());
  }
}

// The volume identifier loses every space and NUL byte, wherever it stands.
TEST(IsoReader, VolumeIdWithoutSpacesOrNuls) {
  psx_test::TempDir dir;
  // Seventeen sectors are the least that can hold the descriptor in sector 16. Only its type byte,
  // signature and identifier are filled in, and that is enough for the identifier to be read.
  std::string image(17 * 2048, '\0');
  const size_t pvd = 16 * 2048;
  image[pvd] = 1;
  image.replace(pvd + 1, 5, "CD001");
  const char id[] = "AB\0CD \0 E";
  // The length comes from sizeof because the text holds NUL bytes: strlen would stop after "AB",
  // while sizeof id - 1 covers all 9 characters.
  image.replace(pvd + 40, sizeof id - 1, id, sizeof id - 1);
  psx_test::write_file(dir.file("vol.iso"), image);
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("vol.iso")));
  EXPECT_EQ(r.GetVolumeID(), "ABCDE");
}

// Offsets past 4 GiB: a sparse file with a marked sector near its end.
TEST(IsoReader, OffsetsBeyondFourGigabytes) {
  psx_test::TempDir dir;
  const std::string p = dir.file("big.bin");
  const uint64_t sectors = 2'000'000;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extending the file this way leaves a hole that reads as zeros, so the test need not write 4.7
  // GB.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors * 2352)), 0);
  const uint32_t lba = 1'999'000;  // byte offset 4,701,648,000
  uint8_t mark[2352];
  for (int i = 0; i < 2352; ++i) mark[i] = static_cast<uint8_t>(i ^ 0x5A);
  // The cast comes before the multiplication to keep it in 64 bits. Cut to 32 bits, the offset
  // would be 406,680,704, which lies in the hole, so a reader with that mistake would return zeros
  // instead of the mark.
  ASSERT_EQ(pwrite(fd, mark, sizeof mark, static_cast<off_t>(uint64_t{lba} * 2352)), 2352);
  close(fd);
  ISOReader r;
  ASSERT_TRUE(r.Open(p));
  EXPECT_EQ(r.GetSectorCount(), sectors);
  uint8_t buf[2352];
  ASSERT_TRUE(r.ReadRawSector(lba, buf));
  EXPECT_EQ(std::memcmp(buf, mark, sizeof buf), 0);
  ASSERT_TRUE(r.ReadSector(lba, buf));
  EXPECT_EQ(std::memcmp(buf, mark + 24, 2048), 0);
}

TEST(IsoReader, CueSheetWithTwoFiles) {
  const auto bin = fx::read("mode2.bin");
  const auto audio = fx::read("audio.bin");
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("game.cue")));
  EXPECT_EQ(r.GetBinPath(), fx::path("mode2.bin"));
  EXPECT_EQ(r.GetSectorCount(), fx::kMode2Sectors + fx::kAudioSectors);
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");
  ASSERT_EQ(r.TrackCount(), 2);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  // The second file begins with its pregap: 150 sectors, or two seconds at 75 sectors per second,
  // lie between the pregap's LBA and the track's start.
  EXPECT_EQ(r.TrackPregapLBA(2), fx::kMode2Sectors);
  EXPECT_EQ(r.TrackStartLBA(2), fx::kMode2Sectors + 150);
  EXPECT_TRUE(r.TrackIsAudio(2));
  // A track number past the last one answers 0 and false rather than failing.
  EXPECT_EQ(r.TrackStartLBA(3), 0u);
  EXPECT_FALSE(r.TrackIsAudio(3));
  ASSERT_NE(r.SegmentForLBA(fx::kMode2Sectors), nullptr);
  EXPECT_EQ(r.SegmentForLBA(fx::kMode2Sectors)->first_lba, fx::kMode2Sectors);
  EXPECT_EQ(r.SegmentForLBA(fx::kMode2Sectors + fx::kAudioSectors), nullptr);
  // Starts five sectors before the join and runs to the end of the disc, so it covers the change
  // of file, the pregap and the last sector.
  expect_sectors(
      r, fx::kMode2Sectors - 5, fx::kAudioSectors + 5,
      [&](uint32_t l) {
        // ReadSector works on audio as well and takes the same 2,048 bytes from offset 24,
        // although an audio sector has no header there.
        return l < fx::kMode2Sectors ? sector_of(bin, l, 2352, 24, 2048)
                                     : sector_of(audio, l - fx::kMode2Sectors, 2352, 24, 2048);
      },
      [&](uint32_t l) {
        return l < fx::kMode2Sectors ? sector_of(bin, l, 2352) : sector_of(audio, l - fx::kMode2Sectors, 2352);
      });
}

// Each track's sector size and user-data offset come from its TRACK mode:
// MODE1/2048, MODE2/2336, MODE1/2352 and AUDIO files on one disc.
TEST(IsoReader, CueTrackModesSetSectorGeometry) {
  const auto iso = fx::read("vol.iso");
  const auto m1 = fx::read("mode1.bin");
  const auto audio = fx::read("audio.bin");
  constexpr uint32_t kTrack2 = fx::kIsoSectors;
  constexpr uint32_t kTrack4 = fx::kMode1FirstLba + fx::kMode1Sectors;
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("mixed.cue")));
  EXPECT_EQ(r.GetSectorCount(), kTrack4 + fx::kAudioSectors);
  ASSERT_EQ(r.TrackCount(), 4);
  EXPECT_EQ(r.TrackStartLBA(2), kTrack2);
  EXPECT_EQ(r.TrackStartLBA(3), fx::kMode1FirstLba);
  EXPECT_EQ(r.TrackStartLBA(4), kTrack4);
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");
  const auto vol = [&](uint32_t i) { return sector_of(iso, i, 2048); };
  // Sectors of 2,336 bytes lack the sync and header bytes, so this track gives user data but no
  // raw sectors.
  expect_sectors(r, kTrack2, fx::kIsoSectors, [&](uint32_t l) { return vol(l - kTrack2); }, nullptr);
  // Mode 1 user data starts at byte 16, not 24. Comparing with the volume's own sectors would
  // expose a reader that used one offset for all raw tracks.
  expect_sectors(
      r, fx::kMode1FirstLba, fx::kMode1Sectors, [&](uint32_t l) { return vol(l - fx::kMode1FirstLba); },
      [&](uint32_t l) { return sector_of(m1, l - fx::kMode1FirstLba, 2352); });
  std::vector<uint8_t> buf(2352);
  ASSERT_TRUE(r.ReadRawSector(kTrack4 + 7, buf.data()));
  EXPECT_EQ(buf, sector_of(audio, 7, 2352));
}

TEST(IsoReader, CueTracksOfDifferentModesInOneFile) {
  psx_test::TempDir dir;
  const auto iso = fx::read("vol.iso");
  const auto audio = fx::read("audio.bin");
  // Writes one file `name`.bin of the given parts and its sheet; opens it.
  const auto open_one_file = [&](ISOReader& r, const std::string& name, const std::vector<std::string>& parts,
                                 const std::string& tracks) {
    // The parts are joined without gaps, so the index times in `tracks` have to match the sector
    // counts of the parts before them.
    std::string bin;
    for (const std::string& p : parts) bin += p;
    psx_test::write_file(dir.file(name + ".bin"), bin);
    psx_test::write_file(dir.file(name + ".cue"), "FILE \"" + name + ".bin\" BINARY\n" + tracks);
    return r.Open(dir.file(name + ".cue"));
  };
  const std::string audio_bytes(audio.begin(), audio.end());
  // 450 MODE2/2336 sectors, then an audio track whose 40-frame pregap is
  // stored: the audio starts 450 frames (00:06:00) in, at byte 450 x 2336.
  const auto m2336 = fx::read("m2336.bin");
  ISOReader r;
  ASSERT_TRUE(open_one_file(r, "one",
                            {std::string(m2336.begin(), m2336.begin() + 450 * 2336), std::string(40 * 2352, '\0'),
                             audio_bytes},
                            "  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 00 00:06:00\n    INDEX 01 00:06:40\n"));
  // Index times count sectors at 75 per second: 00:06:00 is 450 and 00:06:40 is 490. The bytes
  // must be added up per track, since LBA 490 starts at 450 x 2336 + 40 x 2352 = 1,145,280.
  EXPECT_EQ(r.GetSectorCount(), 490 + fx::kAudioSectors);
  EXPECT_EQ(r.TrackPregapLBA(2), 450u);
  EXPECT_EQ(r.TrackStartLBA(2), 490u);
  expect_sectors(r, 0, 450, [&](uint32_t l) { return sector_of(iso, l, 2048); }, nullptr);
  std::vector<uint8_t> buf(2352);
  // The first pregap sector is all zeros, so a position worked out with the wrong sector size
  // would probably show up here or at LBA 490.
  ASSERT_TRUE(r.ReadRawSector(450, buf.data()));
  EXPECT_EQ(buf, std::vector<uint8_t>(2352, 0));
  ASSERT_TRUE(r.ReadRawSector(490, buf.data()));
  EXPECT_EQ(buf, sector_of(audio, 0, 2352));

  // A MODE1/2352 data track followed by audio of the same sector size.
  const auto m1 = fx::read("mode1.bin");
  ISOReader r2;
  ASSERT_TRUE(open_one_file(r2, "two", {std::string(m1.begin(), m1.end()), audio_bytes},
                            "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 00:01:45\n"));
  EXPECT_EQ(r2.GetSectorCount(), fx::kMode1Sectors + fx::kAudioSectors);
  // The sheet's 00:01:45 is 75 + 45 = 120 sectors, which has to equal kMode1Sectors; a fixture of
  // another length needs a new index time.
  EXPECT_EQ(r2.TrackStartLBA(2), fx::kMode1Sectors);
  expect_sectors(r2, 0, fx::kMode1Sectors, [&](uint32_t l) { return sector_of(iso, l, 2048); },
                 [&](uint32_t l) { return sector_of(m1, l, 2352); });
  ASSERT_TRUE(r2.ReadRawSector(fx::kMode1Sectors + 3, buf.data()));
  EXPECT_EQ(buf, sector_of(audio, 3, 2352));
}

TEST(IsoReader, CueSheetsThatDoNotOpen) {
  psx_test::TempDir dir;
  fx::copy_to("mode2.bin", dir.path(), "game.bin");
  // This file exists, so the third sheet is refused for its WAVE type and not for a missing file.
  // One such entry rejects the whole sheet, even though game.bin could be mounted.
  psx_test::write_file(dir.file("other.wav"), std::string(2352, '\0'));
  const char* sheets[] = {
      "",                                                             // no FILE
      "FILE \"missing.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
      "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
      "FILE \"other.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",  // not binary
  };
  for (const char* text : sheets) {
    SCOPED_TRACE(text);
    psx_test::write_file(dir.file("disc.cue"), text);
    ISOReader r;
    EXPECT_FALSE(r.Open(dir.file("disc.cue")));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(iso_open(dir.file("disc.cue").c_str()), nullptr);
  }
  // Without INDEX 01 lines the disc is one data track.
  psx_test::write_file(dir.file("DISC.CUE"), "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE2/2352\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("DISC.CUE")));
  ASSERT_EQ(r.TrackCount(), 1);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.GetSectorCount(), fx::kMode2Sectors);
}

TEST(IsoReader, ReopenReplacesTheImage) {
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("game.cue")));
  // Opens over an image that is still open: the two-track layout must be gone, not extended.
  ASSERT_TRUE(r.Open(fx::path("vol.iso")));
  EXPECT_EQ(r.TrackCount(), 1);
  EXPECT_EQ(r.GetSectorCount(), fx::kIsoSectors);
  // A failed Open does not bring the previous image back; the reader ends up closed.
  EXPECT_FALSE(r.Open(fx::path("missing.cue")));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.TrackCount(), 0);
}

TEST(IsoCInterface, HandleAnswers) {
  EXPECT_EQ(iso_open(fx::path("missing.bin").c_str()), nullptr);
  EXPECT_EQ(iso_open(nullptr), nullptr);
  uint8_t buf[2352];
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_sector_count(nullptr), 0u);
  // The track count is the one answer for a null handle that is not zero: it reports a single
  // track.
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  iso_close(nullptr);

  const auto bin = fx::read("mode2.bin");
  const auto audio = fx::read("audio.bin");
  // From here until iso_close the handle belongs to the caller.
  PS1::ISOReader* h = iso_open(fx::path("game.cue").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), fx::kMode2Sectors + fx::kAudioSectors);
  EXPECT_EQ(iso_track_count(h), 2);
  EXPECT_EQ(iso_track_start_lba(h, 2), fx::kMode2Sectors + 150);
  EXPECT_EQ(iso_track_pregap_lba(h, 2), fx::kMode2Sectors);
  EXPECT_EQ(iso_track_is_audio(h, 2), 1);
  EXPECT_EQ(iso_track_is_audio(h, 1), 0);
  ASSERT_EQ(iso_read_sector(h, 16, buf), 1);
  EXPECT_EQ(std::memcmp(buf, bin.data() + 16 * 2352 + 24, 2048), 0);
  // LBA 600 lies past the data file, so its bytes come from audio.bin at sector 600 -
  // kMode2Sectors.
  ASSERT_EQ(iso_read_raw_sector(h, 600, buf, 2352), 1);
  EXPECT_EQ(std::memcmp(buf, audio.data() + (600 - fx::kMode2Sectors) * 2352, 2352), 0);
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(iso_read_raw_sector(h, 600, buf, 2351), 0);  // too small: nothing read
  EXPECT_EQ(buf[0], 0xEE);
  // The C functions take a signed LBA, so negative numbers have to be refused as well as those
  // past the end.
  EXPECT_EQ(iso_read_sector(h, -1, buf), 0);
  EXPECT_EQ(iso_read_raw_sector(h, static_cast<int>(iso_sector_count(h)), buf, 2352), 0);
  iso_close(h);
}

}  // namespace
