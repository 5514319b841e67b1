// Truncated and corrupted images of every kind: reads fail or give the right
// bytes, and nothing crashes, hangs or allocates without bound (the suite
// runs under AddressSanitizer and UndefinedBehaviorSanitizer).
#include "runtime/cdrom/chd.h"
#include "runtime/cdrom/cue.h"
#include "runtime/cdrom/iso_reader.h"

#include "disc_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace fx = disc_fixtures;
using PS1::ISOReader;

namespace {

struct Layout {
  uint32_t sectors = 0;
  int tracks = 0;
  std::vector<uint32_t> starts;
  bool operator==(const Layout&) const = default;
};

Layout layout_of(const ISOReader& r) {
  Layout l;
  l.sectors = r.GetSectorCount();
  l.tracks = r.TrackCount();
  for (int t = 1; t <= l.tracks; ++t) l.starts.push_back(r.TrackStartLBA(t));
  return l;
}

// Raw sectors of a pristine image, as the reader gives them (empty where a
// read fails); the reader's results on these files are checked against
// chdman elsewhere.
std::vector<std::vector<uint8_t>> raw_sectors(const std::string& path) {
  ISOReader r;
  std::vector<std::vector<uint8_t>> out;
  if (!r.Open(path)) return out;
  std::vector<uint8_t> buf(2352);
  for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba)
    out.push_back(r.ReadRawSector(lba, buf.data()) ? buf : std::vector<uint8_t>{});
  return out;
}

// Opens `path` and reads every sector, raw and cooked, and a few files.
// While the layout is the original one, a raw read that succeeds must give
// the original bytes (when `expected` is given). Returns the sectors read.
uint32_t read_everything(const std::string& path, const Layout* original,
                         const std::vector<std::vector<uint8_t>>* expected) {
  ISOReader r;
  if (!r.Open(path)) return 0;
  const bool same = original && layout_of(r) == *original;
  std::vector<uint8_t> buf(2352);
  uint32_t ok = 0;
  const uint32_t n = std::min<uint32_t>(r.GetSectorCount(), 4000);
  for (uint32_t lba = 0; lba < n; ++lba) {
    if (r.ReadRawSector(lba, buf.data())) {
      ++ok;
      if (same && expected && !(*expected)[lba].empty()) {
        EXPECT_EQ(buf, (*expected)[lba]) << path << " " << lba;
      }
    }
    r.ReadSector(lba, buf.data());
  }
  PS1::ISOFileEntry e;
  r.FindFile("SYSTEM.CNF", e);
  r.FindFile("DATA/FILE042.TXT", e);
  std::vector<uint8_t> file(64 * 1024);
  r.ReadFile("DATA/BIG.BIN", file.data(), file.size());
  return ok;
}

class HostileChd : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileChd, Truncated) {
  const std::string name = GetParam();
  const auto bytes = fx::read(name + ".chd");
  const auto expected = raw_sectors(fx::path(name + ".chd"));
  ISOReader original;
  ASSERT_TRUE(original.Open(fx::path(name + ".chd")));
  const Layout layout = layout_of(original);
  psx_test::TempDir dir;
  const std::string p = dir.file("t.chd");
  for (size_t size : {size_t{0}, size_t{8}, size_t{64}, size_t{123}, size_t{124}, size_t{200}, bytes.size() / 4,
                      bytes.size() / 2, bytes.size() - 300, bytes.size() - 1}) {
    SCOPED_TRACE(size);
    psx_test::write_file(p, std::string(bytes.begin(), bytes.begin() + static_cast<long>(size)));
    const uint32_t read = read_everything(p, &layout, &expected);
    // Compressed files keep their map and metadata at the end: cut, they
    // never open. An uncompressed one reads up to the cut.
    if (name != "game_none") {
      EXPECT_EQ(read, 0u);
    }
  }
}

TEST_P(HostileChd, Corrupted) {
  const std::string name = GetParam();
  const auto bytes = fx::read(name + ".chd");
  // Without hunk CRCs (an uncompressed file) damaged data reads as it is.
  const auto expected = name == "game_none" ? std::vector<std::vector<uint8_t>>{} : raw_sectors(fx::path(name + ".chd"));
  ISOReader original;
  ASSERT_TRUE(original.Open(fx::path(name + ".chd")));
  const Layout layout = layout_of(original);
  psx_test::TempDir dir;
  const std::string p = dir.file("c.chd");
  std::mt19937 rng(1234);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> b = bytes;
    // Half the rounds hit the header, map and metadata, where most checks live.
    const size_t tail = b.size() - std::min<size_t>(b.size(), 4096);
    for (int k = 0; k < 1 + round % 4; ++k) {
      size_t at = rng() % b.size();
      if (round % 2) at = (round % 4 == 1) ? rng() % 124 : tail + rng() % (b.size() - tail);
      b[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    psx_test::write_file(p, std::string(b.begin(), b.end()));
    read_everything(p, &layout, expected.empty() ? nullptr : &expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileChd,
                         ::testing::Values("game_cdlz", "game_cdzl", "game_cdfl", "game_zlib", "game_lzma",
                                           "game_flac", "game_none", "mixed"));

TEST(HostileBin, TruncatedAndCorruptedCueImages) {
  psx_test::TempDir dir;
  const auto bin = fx::read("mode2.bin");
  fx::copy_to("audio.bin", dir.path(), "audio.bin");
  psx_test::write_file(dir.file("game.cue"), psx_test::read_file(fx::path("game.cue")));
  std::mt19937 rng(99);
  for (size_t size : {size_t{1}, size_t{2351}, size_t{2352 * 16 + 100}, size_t{2352 * 17}, bin.size() - 1}) {
    SCOPED_TRACE(size);
    psx_test::write_file(dir.file("mode2.bin"), std::string(bin.begin(), bin.begin() + static_cast<long>(size)));
    read_everything(dir.file("game.cue"), nullptr, nullptr);
  }
  // Directory sectors with random damage.
  for (int round = 0; round < 24; ++round) {
    std::vector<uint8_t> b = bin;
    for (int k = 0; k < 8; ++k) {
      const size_t sector = 16 + rng() % 24;
      b[sector * 2352 + 24 + rng() % 2048] = static_cast<uint8_t>(rng());
    }
    psx_test::write_file(dir.file("mode2.bin"), std::string(b.begin(), b.end()));
    read_everything(dir.file("game.cue"), nullptr, nullptr);
  }
}

TEST(HostileCue, OddSheetsParseOrFailQuietly) {
  psx_test::TempDir dir;
  fx::copy_to("mode2.bin", dir.path(), "game.bin");
  const char* sheets[] = {
      "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 99:99:99\n",
      "FILE game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 -5:-1:-7\nINDEX 01 2147483647:0:0\n",
      "FILE game.bin BINARY\nTRACK -1 AUDIO\nINDEX 01 00:00:00\nTRACK 2147483647 AUDIO\nINDEX 01 0:0:0\n",
      "FILE game.bin BINARY\nTRACK 99999999999999999999 AUDIO\nINDEX 01 0:0:99999999999999999\n",
      "FILE \"game.bin\" BINARY \"extra\" \"quotes\nTRACK 1 MODE2/2352\nINDEX 1 0:0:0\n",
      "\r\r\r\n\n\nFILE game.bin BINARY\r\r\n",
  };
  for (const char* text : sheets) {
    SCOPED_TRACE(text);
    psx_test::write_file(dir.file("disc.cue"), text);
    read_everything(dir.file("disc.cue"), nullptr, nullptr);
  }
  std::mt19937 rng(7);
  const std::string words[] = {"FILE", "TRACK", "INDEX", "\"", "game.bin", "BINARY", "AUDIO", "01", ":", "\n",
                               " ", "\r\n", "00:02:00", "-", "REM", "\xEF\xBB\xBF"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int k = 0; k < 40; ++k) text += words[rng() % std::size(words)];
    psx_test::write_file(dir.file("disc.cue"), text);
    const auto sheet = PSXBrenmarkV4::parse_cue_sheet(dir.file("disc.cue"));
    EXPECT_TRUE(sheet.loaded);
    for (const auto& t : sheet.tracks) EXPECT_LT(t.file_index, sheet.files.size());
    ISOReader r;
    if (r.Open(dir.file("disc.cue"))) {
      EXPECT_GE(r.TrackCount(), 1);
    }
  }
}

}  // namespace
