// Disc identification on the fixture discs (xorriso volume, raw sectors,
// cue sheets, chdman CHDs), with Python's hashlib and zlib as oracles.
#include "runtime/cdrom/disc_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "disc_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// Runs a Python expression over the fixture folder; its printed value.
std::string python(const std::string& expr) {
  // The expression is pasted into a small program where f(n) returns the bytes of a fixture. The
  // folder stands between single quotes, so its path must not contain one.
  const std::string code = "import hashlib, zlib, os\nd = " + std::string("'") + disc_fixtures::dir() +
                           "'\ndef f(n): return open(os.path.join(d, n), 'rb').read()\nprint(" + expr + ")";
  const psx_test::RunResult r = psx_test::run_process("/usr/bin/python3", {"-c", code});
  // A failed run is recorded with Python's error text, but the function still returns whatever was
  // printed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The text becomes a Python string literal, so the \\n written in the C++ constants arrives as \n
// and only Python turns it into a line feed. The text must hold no single quote.
std::string sha256_of(const std::string& text) {
  return python("hashlib.sha256(" + std::string("'") + text + "'.encode()).hexdigest()");
}

// The argument is a Python expression that gives bytes, such as f('a') + f('b'). If Python printed
// nothing, std::stoul throws and the test fails there.
uint32_t crc_of(const std::string& files_expr) {
  return static_cast<uint32_t>(std::stoul(python("zlib.crc32(" + files_expr + ")")));
}

// The fixture disc game.cue: 490 Mode 2 sectors, then 300 audio sectors whose
// first 150 are the pregap (INDEX 00 at 490, INDEX 01 at 640).
const char* const kGameToc =
    "psxbrenmark-toc-v1\\ntracks=2\\nleadout=790\\nt=1,a=0,start=0,pregap=0\\nt=2,a=1,start=640,pregap=490\\n";

TEST(DiscIdentity, CueSheetWithAudio) {
  // The expected serial is given in lower case and must still match. The expected CRC is 0 and its
  // check is requested, which leads to the mismatch tested below.
  const DiscIdentity id = identify_disc(disc_fixtures::path("game.cue"), "slus-00001", 0, true, true, nullptr);
  EXPECT_EQ(id.message, "");
  EXPECT_TRUE(id.opened);
  EXPECT_TRUE(id.iso_header);
  EXPECT_EQ(id.volume_label, "KELV DISC");
  EXPECT_EQ(id.boot_serial, "SLUS-00001");
  EXPECT_EQ(id.region, "NTSC-U");
  EXPECT_TRUE(id.expected_serial_given);
  EXPECT_TRUE(id.serial_match);
  EXPECT_TRUE(id.via_cue);
  EXPECT_TRUE(id.toc_read);
  EXPECT_EQ(id.track_count, 2);
  // 490 data sectors and 300 audio sectors put the lead-out at 790; the pregap is part of the 300
  // and is not added again.
  EXPECT_EQ(id.leadout_lba, 790u);
  EXPECT_EQ(id.toc_fingerprint, sha256_of(kGameToc));
  // The CRC covers the data file only.
  EXPECT_TRUE(id.crc_computed);
  EXPECT_EQ(id.crc32, crc_of("f('mode2.bin')"));
  EXPECT_TRUE(id.crc_check_requested);
  EXPECT_FALSE(id.crc_match);
  // No netplay expectation was passed, so nothing can speak against the disc.
  EXPECT_TRUE(id.netplay_ok);

  // The CRC from the first run is passed back as the expected one, together with a wrong serial.
  // The two checks must come out independently of each other.
  const DiscIdentity again = identify_disc(disc_fixtures::path("game.cue"), "SLUS-00002", id.crc32, true, true, nullptr);
  EXPECT_FALSE(again.serial_match);
  EXPECT_TRUE(again.crc_match);
  // Without compute_crc there is no CRC, requested or not.
  const DiscIdentity quick = identify_disc(disc_fixtures::path("game.cue"), "", 0, true, false, nullptr);
  EXPECT_FALSE(quick.crc_computed);
  EXPECT_FALSE(quick.expected_serial_given);
}

TEST(DiscIdentity, RawAndCookedImages) {
  psx_test::TempDir dir;
  // A raw image alone (no sheet beside it): header at 37,656.
  const std::string raw = disc_fixtures::copy_to("mode2.bin", dir.path(), "raw.bin");
  // The header place is sector 16 of a raw image, 16 * 2,352 bytes plus the 24 in front of the
  // user data.
  DiscIdentity id = identify_disc(raw, "", 0, false, true, nullptr);
  EXPECT_TRUE(id.iso_header);
  EXPECT_FALSE(id.via_cue);
  EXPECT_EQ(id.track_count, 1);
  // Without a sheet the length comes from the image itself, which holds 490 raw sectors and is
  // taken as one data track.
  EXPECT_EQ(id.leadout_lba, 490u);
  EXPECT_EQ(id.toc_fingerprint,
            sha256_of("psxbrenmark-toc-v1\\ntracks=1\\nleadout=490\\nt=1,a=0,start=0,pregap=0\\n"));
  EXPECT_EQ(id.crc32, crc_of("f('mode2.bin')"));
  EXPECT_FALSE(id.crc_match);  // not requested
  // 2,048-byte sectors: header at 32,768 after the first place fails.
  id = identify_disc(disc_fixtures::path("vol.iso"), "", 0, false, false, nullptr);
  EXPECT_TRUE(id.iso_header);
  EXPECT_EQ(id.boot_serial, "SLUS-00001");
  EXPECT_EQ(id.volume_label, "KELV DISC");

  // Shorter than 34,816 bytes: opened, no header looked for.
  const std::string tiny = dir.file("tiny.iso");
  // 34,816 is 17 * 2,048, the end of sector 16 in a cooked image. The file is one byte short of
  // it.
  ASSERT_TRUE(psx_test::write_file(tiny, std::string(34815, '\0')));
  id = identify_disc(tiny, "ESPM-12345", 0, false, false, nullptr);
  EXPECT_TRUE(id.opened);
  EXPECT_FALSE(id.iso_header);
  EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  EXPECT_EQ(id.region, "NTSC-J");  // from the expected serial
}

TEST(DiscIdentity, Chd) {
  const DiscIdentity id = identify_disc(disc_fixtures::path("game_cdzl.chd"), "SLUS-00001", 0, false, true, nullptr);
  EXPECT_EQ(id.message, "");
  EXPECT_TRUE(id.opened);
  EXPECT_TRUE(id.iso_header);
  EXPECT_EQ(id.boot_serial, "SLUS-00001");
  EXPECT_TRUE(id.serial_match);
  // The same fingerprint as for game.cue: it depends on the track layout and not on the container.
  EXPECT_EQ(id.toc_fingerprint, sha256_of(kGameToc));
  // Raw sectors of the whole disc, audio little-endian.
  EXPECT_EQ(id.crc32, crc_of("f('mode2.bin') + f('audio.bin')"));
  // A CHD keeps netplay_ok whatever the expectation.
  NetplayDiscExpect expect;
  // The disc has two tracks and is not opened through a sheet, so either demand would fail for
  // another kind of image.
  expect.required_tracks = 5;
  expect.require_cue = true;
  EXPECT_TRUE(identify_disc(disc_fixtures::path("game_cdzl.chd"), "", 0, false, false, &expect).netplay_ok);

  psx_test::TempDir dir;
  const std::string bad = dir.file("bad.chd");
  // The extension alone selects the CHD path, and text behind it must give the CHD message rather
  // than a search for a volume header.
  ASSERT_TRUE(psx_test::write_file(bad, "not a chd"));
  const DiscIdentity b = identify_disc(bad, "", 0, false, false, nullptr);
  EXPECT_FALSE(b.opened);
  EXPECT_FALSE(b.toc_read);
  EXPECT_EQ(b.message, "Could not open or decode the CHD disc image.");
}

TEST(DiscIdentity, MissingImages) {
  psx_test::TempDir dir;
  DiscIdentity id = identify_disc(dir.file("none.bin"), "", 0, false, false, nullptr);
  EXPECT_FALSE(id.opened);
  EXPECT_FALSE(id.toc_read);
  // An image that cannot be opened is not fit for netplay, even with no expectation given.
  EXPECT_FALSE(id.netplay_ok);
  EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");
  // A sheet whose files are missing stays the data path: the sheet's own
  // text is scanned, and holds no volume.
  const std::string sheet = dir.file("g.cue");
  // g1.bin is never created, so the sheet parses but has no data file to open.
  ASSERT_TRUE(psx_test::write_file(sheet, "FILE \"g1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  id = identify_disc(sheet, "", 0, false, false, nullptr);
  EXPECT_FALSE(id.toc_read);
  EXPECT_FALSE(id.iso_header);
  // The sheet itself could be opened, so the complaint is about the missing header and not about a
  // file that failed to open.
  EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
}

TEST(DiscIdentity, Netplay) {
  psx_test::TempDir dir;
  // The copy sits alone in its folder, because the fixture folder also holds cue sheets that
  // belong to this image.
  const std::string bare = disc_fixtures::copy_to("mode2.bin", dir.path(), "bare.bin");
  NetplayDiscExpect expect;
  expect.require_cue = true;
  DiscIdentity id = identify_disc(bare, "", 0, false, false, &expect);
  EXPECT_FALSE(id.netplay_ok);
  EXPECT_EQ(id.netplay_message,
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

  // Identified once without expectations; the cases below are then applied to this one result.
  id = identify_disc(disc_fixtures::path("game.cue"), "", 0, false, false, nullptr);
  struct Case {
    NetplayDiscExpect expect;
    std::string message;
  };
  // The object named any keeps its default values and so demands nothing.
  NetplayDiscExpect tracks, leadout, fp_upper, fp_ok, any;
  tracks.required_tracks = 3;
  leadout.has_required_leadout_lba = true;
  leadout.required_leadout_lba = 789;
  fp_upper.required_disc_fp = id.toc_fingerprint;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values. The
  // fingerprint is compared with regard to case, so the upper-case copy has to be refused.
  for (char& c : fp_upper.required_disc_fp) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fp_ok.required_disc_fp = id.toc_fingerprint;
  // All three demands hold at once for game.cue: fingerprint, sheet and two tracks.
  fp_ok.require_cue = true;
  fp_ok.required_tracks = 2;
  const Case cases[] = {
      {tracks, "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {leadout, "Disc lead-out LBA 790 != required 789."},
      {fp_upper, "Disc TOC fingerprint does not match this build's required dump."},
      {fp_ok, ""},
      {any, ""},
  };
  for (const Case& c : cases) {
    // The same id is judged again and again, so the passing cases at the end also prove that the
    // message and the false flag of an earlier refusal are cleared.
    apply_netplay_disc_expect(id, c.expect);
    EXPECT_EQ(id.netplay_message, c.message);
    EXPECT_EQ(id.netplay_ok, c.message.empty());
  }
  // An unread TOC is reported before anything is compared; otherwise these demands would give the
  // track count message again.
  id.toc_read = false;
  apply_netplay_disc_expect(id, tracks);
  EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");
}

TEST(DiscIdentity, BootSerialScan) {
  // SLUS_099.31 becomes SLUS-09931: the underscore turns into a dash, the dot is dropped and
  // letters become upper case. A cdrom: path without a serial, such as PSX.EXE, does not end the
  // search, and folders before the file name are skipped. The explicit length keeps the zero byte
  // inside its string.
  const std::pair<std::string, std::string> cases[] = {
      {"BOOT = cdrom:\\SLUS_099.31;1\r\n", "SLUS-09931"},
      {"BOOT=cdrom:PSX.EXE;1\nBOOT=CDROM:\\\\GAME\\SCES_123.45;1", "SCES-12345"},
      {"cdrom:SLUS_099.31X", "SLUS-09931"},
      {"cdrom:/dir/sub/slps_000.12 tail", "SLPS-00012"},
      {"cdrom:S1US_00001", ""},
      {"cdrom:", ""},
      {"xcdrom:AB", ""},
      {std::string("cdrom:\\SLUS\0_000.01", 18), ""},
      {"cdrom:" + std::string(30, 'X') + "/ABCD_123.45", ""},  // cut at 33 bytes
  };
  for (const auto& [bytes, serial] : cases) EXPECT_EQ(scan_boot_serial(bytes), serial) << bytes;
}

TEST(DiscIdentity, RegionFromSerial) {
  // Mostly the third letter decides, U, E or P, in either case. LSP is an exception: it gives
  // NTSC-U although its third letter is the P that makes ESPM and SLPM NTSC-J.
  const std::pair<const char*, const char*> cases[] = {
      {"SCUS-1", "NTSC-U"}, {"lsp9x", "NTSC-U"}, {"sled-1", "PAL"}, {"SCED", "PAL"},
      {"espm-00001", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"ABC", ""}, {"", ""}, {"SLxS-1", ""}};
  for (const auto& [serial, region] : cases) EXPECT_EQ(region_from_serial(serial), region) << serial;
}

TEST(DiscIdentity, SerialMatchesTheBootFileSpelling) {
  // No BOOT line, but the boot file's name in the data: a match without a boot serial.
  psx_test::TempDir dir;
  std::string image(40000, '\0');
  // The literal is split because C and D are hex digits and would otherwise be read as part of the
  // \x01 escape.
  const char pvd[] = "\x01" "CD001" "\x01";
  // Puts the seven bytes at sector 16 of a 2,048-byte-sector image.
  image.replace(32768, 7, pvd, 7);
  // The name lies behind the volume descriptor and has no cdrom: in front of it, so the boot
  // serial scan does not pick it up.
  image.replace(36000, 11, "SLUS_099.31");
  const std::string path = dir.file("g.iso");
  ASSERT_TRUE(psx_test::write_file(path, image));
  const DiscIdentity id = identify_disc(path, "slus-09931", 0, false, false, nullptr);
  EXPECT_TRUE(id.iso_header);
  EXPECT_EQ(id.boot_serial, "");
  EXPECT_TRUE(id.serial_match);
  // With no boot serial found, the region is taken from the expected serial.
  EXPECT_EQ(id.region, "NTSC-U");
}

}  // namespace
