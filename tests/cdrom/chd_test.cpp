/*
 * Opens CHD disc images through ChdFile and ISOReader and compares what they return byte for byte
 * with known data. Images made by chdman are checked against its own extraction, then edited in
 * memory by Patched and written to a temporary directory, to tell changes that stop a file from
 * opening from those that only fail some reads. MiniChd builds a whole small file from a list of
 * map codes, so a test can choose each map entry itself. Bad headers, maps and track records must
 * show at Open, while damaged hunk data shows only when it is read.
 */
#include "runtime/cdrom/chd.h"
#include "runtime/cdrom/crc16.h"
#include "runtime/cdrom/iso_reader.h"

#include "disc_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace fx = disc_fixtures;
using PS1::ChdFile;
using PS1::ISOReader;

namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return {v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n)};
}

// game.cue as chdman stores it: track 1 (490 frames of Mode 2) and track 2
// (300 audio frames whose first 150 are the stored pregap).
void expect_game_disc(const std::string& chd_name) {
  const auto iso = fx::read("vol.iso");
  const auto extracted = fx::read("x_" + chd_name + ".bin");
  const uint32_t total = fx::kMode2Sectors + fx::kAudioSectors;
  ASSERT_EQ(extracted.size(), size_t{total} * 2352);
  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path(chd_name + ".chd")));
  EXPECT_EQ(r.GetBinPath(), fx::path(chd_name + ".chd"));
  EXPECT_EQ(r.GetSectorCount(), total);
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");
  ASSERT_EQ(r.TrackCount(), 2);
  EXPECT_EQ(r.TrackStartLBA(1), 0u);
  EXPECT_EQ(r.TrackPregapLBA(1), 0u);
  EXPECT_FALSE(r.TrackIsAudio(1));
  // The 150 pregap frames are in the file, so they count as LBAs: the pregap begins at 490 and the
  // track itself at 640, out of 790 in all.
  EXPECT_EQ(r.TrackPregapLBA(2), fx::kMode2Sectors);
  EXPECT_EQ(r.TrackStartLBA(2), fx::kMode2Sectors + 150);
  EXPECT_TRUE(r.TrackIsAudio(2));
  std::vector<uint8_t> buf(2352);
  for (uint32_t lba = 0; lba < total; ++lba) {
    ASSERT_TRUE(r.ReadRawSector(lba, buf.data())) << lba;
    ASSERT_EQ(buf, slice(extracted, size_t{lba} * 2352, 2352)) << lba;
  }
  for (uint32_t lba = 0; lba < fx::kIsoSectors; lba += 3) {
    ASSERT_TRUE(r.ReadSector(lba, buf.data())) << lba;
    ASSERT_EQ(slice(buf, 0, 2048), slice(iso, size_t{lba} * 2048, 2048)) << lba;
  }
  EXPECT_FALSE(r.ReadRawSector(total, buf.data()));
  EXPECT_FALSE(r.ReadSector(total, buf.data()));
  PS1::ISOFileEntry e;
  EXPECT_TRUE(r.FindFile("DATA/BIG.BIN", e));
}

// Raw reads against chdman's own extraction, for every codec it can make.
TEST(Chd, EveryCodecReadsLikeChdmanExtracts) {
  struct Case {
    const char* name;
    uint32_t codec;
    // A frame takes 2448 bytes, a 2352-byte sector and 96 bytes of subcode, so 8 frames make a
    // hunk of 19584 bytes.
    uint32_t hunk_frames;
  };
  const Case cases[] = {
      {"game_cdlz", PS1::kChdCodecCdlz, 8}, {"game_cdzl", PS1::kChdCodecCdzl, 8},
      {"game_cdfl", PS1::kChdCodecCdfl, 8}, {"game_zlib", PS1::kChdCodecZlib, 8},
      {"game_lzma", PS1::kChdCodecLzma, 4}, {"game_flac", PS1::kChdCodecFlac, 8},
      {"game_none", 0, 8},                  {"game_hs32", PS1::kChdCodecCdlz, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chd = ChdFile::Open(fx::path(std::string(c.name) + ".chd"));
    ASSERT_NE(chd, nullptr);
    EXPECT_EQ(chd->header().compressors[0], c.codec);
    EXPECT_EQ(chd->header().hunk_bytes, c.hunk_frames * 2448);
    expect_game_disc(c.name);
  }
}

// chdman drops the sync and parity of sectors whose ECC it found valid;
// the reader must have rebuilt them (the hunk CRCs cover the rebuilt bytes).
TEST(Chd, EccOfStrippedFramesIsRebuilt) {
  struct Case {
    const char* name;
    // Exact number of frames to be rebuilt, except that 1 means at least one.
    uint64_t frames;
  };
  for (const Case& c : {Case{"game_cdlz", fx::kIsoSectors}, Case{"game_hs32", 1},
                        Case{"mixed", fx::kMode1Sectors}, Case{"game_cdfl", 0}}) {
    SCOPED_TRACE(c.name);
    auto chd = ChdFile::Open(fx::path(std::string(c.name) + ".chd"));
    ASSERT_NE(chd, nullptr);
    std::vector<uint8_t> hunk(chd->header().hunk_bytes);
    for (uint32_t h = 0; h < chd->header().hunk_count; ++h) ASSERT_TRUE(chd->ReadHunk(h, hunk.data())) << h;
    if (c.frames == 1)
      EXPECT_GT(chd->ecc_frames_rebuilt(), 0u);
    else
      EXPECT_EQ(chd->ecc_frames_rebuilt(), c.frames);
  }
}

// Cooked track types keep their payload at frame offset 0 and have no raw
// sectors; a pregap the file does not store reads as zeros.
TEST(Chd, CookedTracksAndUnstoredPregap) {
  const auto iso = fx::read("vol.iso");
  const auto m2336 = fx::read("m2336.bin");
  const auto mode1 = fx::read("mode1.bin");
  const auto audio = fx::read("audio.bin");
  const auto extracted = fx::read("x_mixed.bin");
  // Only track 4 has a pregap. Its 150 frames take up LBAs without being in the file, so from
  // there on disc positions run 150 ahead of the stored frames.
  const uint32_t t2 = fx::kIsoSectors, t3 = fx::kMode1FirstLba, pregap = t3 + fx::kMode1Sectors,
                 t4 = pregap + 150, total = t4 + fx::kAudioSectors;
  // Offsets of each track in chdman's extraction (no pregap, no padding).
  const size_t x2 = size_t{fx::kIsoSectors} * 2048, x3 = x2 + size_t{fx::kMode2Sectors} * 2336,
               x4 = x3 + size_t{fx::kMode1Sectors} * 2352;
  ASSERT_EQ(extracted.size(), x4 + size_t{fx::kAudioSectors} * 2352);

  ISOReader r;
  ASSERT_TRUE(r.Open(fx::path("mixed.chd")));
  EXPECT_EQ(r.GetSectorCount(), total);
  EXPECT_EQ(r.GetVolumeID(), "KELVDISC");
  ASSERT_EQ(r.TrackCount(), 4);
  const uint32_t starts[] = {0, t2, t3, t4}, pregaps[] = {0, t2, t3, pregap};
  for (int t = 1; t <= 4; ++t) {
    EXPECT_EQ(r.TrackStartLBA(t), starts[t - 1]) << t;
    EXPECT_EQ(r.TrackPregapLBA(t), pregaps[t - 1]) << t;
    EXPECT_EQ(r.TrackIsAudio(t), t == 4) << t;
  }
  std::vector<uint8_t> buf(2352);
  const std::vector<uint8_t> zeros(2352, 0);
  for (uint32_t lba = 0; lba < total; ++lba) {
    SCOPED_TRACE(lba);
    ASSERT_TRUE(r.ReadSector(lba, buf.data()));
    // Taken out before the raw read, which reuses the same buffer.
    const auto user = slice(buf, 0, 2048);
    const bool raw_ok = r.ReadRawSector(lba, buf.data());
    if (lba < t2) {  // MODE1 (2,048)
      ASSERT_EQ(user, slice(iso, size_t{lba} * 2048, 2048));
      ASSERT_EQ(user, slice(extracted, size_t{lba} * 2048, 2048));
      ASSERT_FALSE(raw_ok);
    } else if (lba < t3) {  // MODE2 (2,336: subheader, then the user data)
      const size_t i = lba - t2;
      ASSERT_EQ(user, slice(m2336, i * 2336 + 8, 2048));
      ASSERT_EQ(user, slice(extracted, x2 + i * 2336 + 8, 2048));
      ASSERT_FALSE(raw_ok);
    } else if (lba < pregap) {  // MODE1_RAW
      const size_t i = lba - t3;
      ASSERT_TRUE(raw_ok);
      ASSERT_EQ(buf, slice(mode1, i * 2352, 2352));
      ASSERT_EQ(buf, slice(extracted, x3 + i * 2352, 2352));
      // In a raw Mode 1 sector 12 sync bytes and a 4-byte header come before the user data.
      ASSERT_EQ(user, slice(mode1, i * 2352 + 16, 2048));
    } else if (lba < t4) {  // pregap not in the file
      ASSERT_TRUE(raw_ok);
      ASSERT_EQ(buf, zeros);
      ASSERT_EQ(user, slice(zeros, 0, 2048));
    } else {  // AUDIO, little-endian as in the BIN
      const size_t i = lba - t4;
      ASSERT_TRUE(raw_ok);
      ASSERT_EQ(buf, slice(audio, i * 2352, 2352));
      ASSERT_EQ(buf, slice(extracted, x4 + i * 2352, 2352));
    }
  }
  PS1::ISOFileEntry e;
  ASSERT_TRUE(r.FindFile("SYSTEM.CNF", e));
  // iso_read_raw_sector fails on cooked tracks; the controller falls back.
  PS1::ISOReader* h = iso_open(fx::path("mixed.chd").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_read_raw_sector(h, 5, buf.data(), 2352), 0);
  EXPECT_EQ(iso_read_sector(h, 5, buf.data()), 1);
  EXPECT_EQ(iso_read_raw_sector(h, static_cast<int>(t3), buf.data(), 2352), 1);
  iso_close(h);
}

// ---------------------------------------------------------------------------
// Patched copies of chdman's files.

struct Patched {
  // Must stay declared before `path`, whose initializer uses it: members are built in declaration
  // order, whatever the initializer list says.
  psx_test::TempDir dir;
  std::vector<uint8_t> bytes;
  std::string path;

  explicit Patched(const std::string& fixture) : bytes(fx::read(fixture)), path(dir.file("disc.chd")) {}
  // Writes big-endian, the byte order of CHD headers: Set32(12, 4) stores 0, 0, 0, 4.
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // Replaces text in place (same length).
  void Replace(const std::string& from, const std::string& to) {
    // Equal lengths keep every later offset in the file valid. A failed assertion leaves only this
    // helper, so the caller still goes on to write the file.
    ASSERT_EQ(from.size(), to.size());
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(it, bytes.end()) << from;
    std::copy(to.begin(), to.end(), it);
  }
  void Write() { psx_test::write_file(path, std::string(bytes.begin(), bytes.end())); }
};

TEST(Chd, FilesThatDoNotOpen) {
  struct Case {
    const char* what;
    std::function<void(Patched&)> patch;
  };
  // Offsets are into the version 5 header: 12 holds the version, 16 to 28 the four codec slots, 56
  // the hunk size, and 110 lies in the parent's hash, where a nonzero byte means a parent is
  // needed. A hunk of 19585 bytes is one more than 8 frames of 2448.
  const Case cases[] = {
      {"cdzs codec", [](Patched& p) { p.Set32(16, PS1::chd_tag('c', 'd', 'z', 's')); }},
      {"zstd codec", [](Patched& p) { p.Set32(20, PS1::chd_tag('z', 's', 't', 'd')); }},
      {"huff codec", [](Patched& p) { p.Set32(24, PS1::chd_tag('h', 'u', 'f', 'f')); }},
      {"unknown codec", [](Patched& p) { p.Set32(28, PS1::chd_tag('a', 'b', 'c', 'd')); }},
      {"needs a parent", [](Patched& p) { p.bytes[110] = 1; }},
      {"version 4", [](Patched& p) { p.Set32(12, 4); }},
      {"not a CHD", [](Patched& p) { p.bytes[0] = 'X'; }},
      {"hunk not whole frames", [](Patched& p) { p.Set32(56, 19585); }},
      {"hunk bytes 0", [](Patched& p) { p.Set32(56, 0); }},
      {"hunk bytes huge", [](Patched& p) { p.Set32(56, 0xFFFFFFFFu); }},
      {"unknown track type", [](Patched& p) { p.Replace("TYPE:AUDIO", "TYPE:AUDIX"); }},
      {"type in lower case", [](Patched& p) { p.Replace("TYPE:MODE2_RAW", "TYPE:mode2_raw"); }},
      {"tracks out of order", [](Patched& p) { p.Replace("TRACK:2", "TRACK:3"); }},
      {"no frames", [](Patched& p) { p.Replace("FRAMES:300", "FRAMES:000"); }},
      {"short track text", [](Patched& p) { p.Replace("PGTYPE:", "PGTYPX:"); }},
      {"no tracks", [](Patched& p) {
         // Each call renames the first record still tagged CHT2, so two calls cover both tracks.
         p.Replace("CHT2", "XXXX");
         p.Replace("CHT2", "XXXX");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Patched p("game_cdlz.chd");
    c.patch(p);
    p.Write();
    ISOReader r;
    EXPECT_FALSE(r.Open(p.path));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(iso_open(p.path.c_str()), nullptr);
  }
}

// Older files describe tracks with CHTR records: no pregap.
TEST(Chd, OldTrackRecords) {
  Patched p("game_cdzl.chd");
  p.Replace("CHT2", "CHTR");
  p.Replace("CHT2", "CHTR");
  p.Write();
  ISOReader r;
  ASSERT_TRUE(r.Open(p.path));
  ASSERT_EQ(r.TrackCount(), 2);
  // With the pregap unknown, its 150 frames count as part of track 2, which starts at 490 instead
  // of 640; the total stays the same.
  EXPECT_EQ(r.TrackStartLBA(2), fx::kMode2Sectors);
  EXPECT_EQ(r.TrackPregapLBA(2), fx::kMode2Sectors);
  EXPECT_EQ(r.GetSectorCount(), fx::kMode2Sectors + fx::kAudioSectors);
}

// A damaged hunk fails its reads (CRC or codec) while every other hunk
// still reads correctly, before and after.
TEST(Chd, DamagedHunkFailsOnlyItsOwnReads) {
  for (const char* name : {"game_cdlz", "game_cdzl", "game_cdfl", "game_zlib", "game_lzma", "game_flac"}) {
    SCOPED_TRACE(name);
    const auto extracted = fx::read(std::string("x_") + name + ".bin");
    Patched p(std::string(name) + ".chd");
    // 124 is the header's length. One flipped bit is enough, and it must not stop the file from
    // opening, since hunk data is checked only when read.
    p.bytes[124 + 40000] ^= 0x10;  // inside the first hunks' data
    p.Write();
    ISOReader r;
    ASSERT_TRUE(r.Open(p.path));
    std::vector<uint8_t> buf(2352);
    uint32_t failed = 0, first_failed = 0;
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
      if (!r.ReadRawSector(lba, buf.data())) {
        if (!failed++) first_failed = lba;
        continue;
      }
      ASSERT_EQ(buf, slice(extracted, size_t{lba} * 2352, 2352)) << lba;
    }
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, 24u);  // a hunk or two (plus copies of them)
    EXPECT_FALSE(r.ReadRawSector(first_failed, buf.data()));  // no stale cache
  }
}

// ---------------------------------------------------------------------------
// Hand-made files for map codes chdman seldom or never writes.

// A compressed-map CHD of stored hunks and self-references. The map's
// Huffman table gives every code 4 bits, so codes are written as they are.
class MiniChd {
 public:
  static constexpr uint32_t kFrames = 2;
  static constexpr uint32_t kHunkBytes = kFrames * 2448;
  // The map's code values for a hunk stored as it is and for a copy of an earlier hunk.
  static constexpr uint32_t kStored = 4, kSelf = 5;

  // codes[i]: the map code of hunk i; args[i]: the self target (for kSelf).
  std::vector<uint32_t> codes;
  std::vector<uint32_t> args;
  // Goes into the header on its own, so it can differ from codes.size() and leave the map short.
  uint32_t hunk_count = 0;
  std::string track_type = "MODE2_RAW";
  bool corrupt_map_crc = false;
  bool meta_loop = false;

  // Byte k of hunk i is k * 13 + i * 101 + 1, cut to 8 bits. Hunk 0 starts with 1 and hunk 1 with
  // 102, and the second frame of hunk 0 starts with 81, so a read from the wrong hunk or frame
  // shows.
  static std::vector<uint8_t> HunkData(uint32_t i) {
    std::vector<uint8_t> h(kHunkBytes);
    for (uint32_t k = 0; k < kHunkBytes; ++k) h[k] = static_cast<uint8_t>(k * 13 + i * 101 + 1);
    return h;
  }

  std::string Write(const psx_test::TempDir& dir) const {
    std::vector<uint8_t> f(124, 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put(f, 8, 124, 4);
    put(f, 12, 5, 4);
    // A first codec other than 0 marks the file as compressed, which makes the reader expect the
    // packed map; no hunk here uses the codec itself.
    put(f, 16, PS1::kChdCodecCdzl, 4);
    put(f, 32, uint64_t{hunk_count} * kHunkBytes, 8);
    put(f, 56, kHunkBytes, 4);
    put(f, 60, 2448, 4);

    // Data of the stored hunks, then the map.
    const uint64_t first = f.size();
    std::vector<uint64_t> offsets;
    std::vector<uint16_t> crcs;
    for (uint32_t h = 0; h < hunk_count; ++h) {
      const auto data = HunkData(h);
      crcs.push_back(PS1::crc16_ccitt(data.data(), data.size()));
      offsets.push_back(f.size());
      // A copy adds no data, so stored hunks lie back to back from offset 124, just as `offset`
      // below adds them up.
      if (h < codes.size() && codes[h] == kStored) f.insert(f.end(), data.begin(), data.end());
    }
    BitWriter bits;
    // Sixteen codes of equal length get the canonical values 0 to 15, so symbol c is written as c
    // itself.
    for (int i = 0; i < 16; ++i) bits.Put(4, 4);  // every code 4 bits long
    for (uint32_t c : codes) bits.Put(c, 4);
    uint16_t crc = 0xFFFF;
    uint64_t offset = first;
    uint32_t last_self = 0;
    for (uint32_t h = 0; h < codes.size(); ++h) {
      // The unpacked form of a map entry: code, 3-byte length, 6-byte offset, 2-byte CRC. The
      // map's CRC runs over these 12-byte records, not over the packed bits.
      uint8_t rec[12] = {};
      if (codes[h] == kStored) {
        // Only the hunk's CRC is in the stream. Its length is the hunk size, and its offset
        // follows from the stored hunks before it: 124, then 124 + 4896 = 5020.
        bits.Put(crcs[h], 16);
        rec[0] = 4;
        put_raw(rec + 1, kHunkBytes, 3);
        put_raw(rec + 4, offset, 6);
        put_raw(rec + 10, crcs[h], 2);
        offset += kHunkBytes;
      } else if (codes[h] == kSelf) {
        // Eight bits, as announced in mh[13], so a target can be at most 255. The record then
        // holds a hunk number where a stored hunk has its file offset.
        bits.Put(args[h], 8);
        last_self = args[h];
        rec[0] = 5;
        put_raw(rec + 4, last_self, 6);
      } else {
        bits.Put(args[h], 8);  // parent and other codes: whatever follows
      }
      crc = PS1::crc16_ccitt_update(crc, rec, sizeof rec);
    }
    const std::vector<uint8_t> stream = bits.Bytes();
    const uint64_t map_at = f.size();
    // Known only once the hunk data is in place, so this header slot is filled in afterwards, like
    // the one at 48 for the metadata.
    put(f, 40, map_at, 8);
    std::vector<uint8_t> mh(16, 0);
    put(mh, 0, stream.size(), 4);
    put(mh, 4, first, 6);
    put(mh, 10, corrupt_map_crc ? crc ^ 1 : crc, 2);
    mh[12] = 24;  // length bits
    mh[13] = 8;   // self bits
    f.insert(f.end(), mh.begin(), mh.end());
    f.insert(f.end(), stream.begin(), stream.end());

    const std::string text = "TRACK:1 TYPE:" + track_type + " SUBTYPE:NONE FRAMES:" +
                             std::to_string(hunk_count * kFrames) + " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    const uint64_t meta_at = f.size();
    put(f, 48, meta_at, 8);
    std::vector<uint8_t> m(16, 0);
    put(m, 0, PS1::kChdMetaCdTrack2, 4);
    m[4] = 1;
    put(m, 5, text.size() + 1, 3);
    // Offset of the next metadata record. 0 ends the chain; pointing it at this same record makes
    // a chain without end.
    put(m, 8, meta_loop ? meta_at : 0, 8);
    f.insert(f.end(), m.begin(), m.end());
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(0);

    const std::string path = dir.file("mini.chd");
    psx_test::write_file(path, std::string(f.begin(), f.end()));
    return path;
  }

 private:
  // Packs bits from the top of each byte down and starts a new zero byte after every eight. Put(4,
  // 4) twice gives the single byte 0x44; unused low bits at the end stay 0.
  struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    void Put(uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i, ++bits) {
        if (bits % 8 == 0) bytes.push_back(0);
        if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      }
    }
    std::vector<uint8_t> Bytes() const { return bytes; }
  };
  // Big-endian in exactly n bytes; higher bytes of v are cut off.
  static void put_raw(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  }
  // Overwrites bytes in place, so at + n must already lie within the vector.
  static void put(std::vector<uint8_t>& f, size_t at, uint64_t v, int n) { put_raw(f.data() + at, v, n); }
};

TEST(ChdMap, StoredHunksAndCopies) {
  MiniChd m;
  m.hunk_count = 4;
  m.codes = {MiniChd::kStored, MiniChd::kStored, MiniChd::kSelf, MiniChd::kSelf};
  m.args = {0, 0, 0, 1};
  psx_test::TempDir dir;
  auto chd = ChdFile::Open(m.Write(dir));
  ASSERT_NE(chd, nullptr);
  std::vector<uint8_t> hunk(MiniChd::kHunkBytes);
  // Hunks 2 and 3 are copies, so they must return the data of hunks 0 and 1.
  const uint32_t source[] = {0, 1, 0, 1};
  for (uint32_t h = 0; h < 4; ++h) {
    ASSERT_TRUE(chd->ReadHunk(h, hunk.data())) << h;
    EXPECT_EQ(hunk, MiniChd::HunkData(source[h])) << h;
  }
  EXPECT_FALSE(chd->ReadHunk(4, hunk.data()));

  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("mini.chd")));
  EXPECT_EQ(r.GetSectorCount(), 8u);
  std::vector<uint8_t> buf(2352);
  ASSERT_TRUE(r.ReadRawSector(5, buf.data()));  // hunk 2 frame 1 = hunk 0 frame 1
  EXPECT_EQ(std::memcmp(buf.data(), MiniChd::HunkData(0).data() + 2448, 2352), 0);
}

TEST(ChdMap, BadMapsDoNotOpen) {
  struct Case {
    const char* what;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> args;
    bool corrupt_crc;
    bool meta_loop;
  };
  // A copy may only point to a hunk before it. Hunk 1 naming 1 or 2 breaks that, and hunk 0 has no
  // earlier hunk to name. In the last case the map itself is valid, and opening must still fail
  // and come to an end.
  const Case cases[] = {
      {"copy of itself", {4, 5}, {0, 1}, false, false},
      {"copy of a later hunk", {4, 5, 4}, {0, 2, 0}, false, false},
      {"copy in the first hunk", {5, 4}, {0, 0}, false, false},
      {"parent hunk", {4, 6}, {0, 0}, false, false},
      {"parent copy", {4, 11}, {0, 0}, false, false},
      {"parent same", {4, 12}, {0, 0}, false, false},
      {"unknown code", {4, 14}, {0, 0}, false, false},
      {"map CRC", {4, 4}, {0, 0}, true, false},
      {"map stream ends early", {4}, {0}, false, false},  // two hunks, one code
      {"metadata loop", {4, 4}, {0, 0}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MiniChd m;
    m.hunk_count = 2;
    if (c.codes.size() == 3) m.hunk_count = 3;
    m.codes = c.codes;
    m.args = c.args;
    m.corrupt_map_crc = c.corrupt_crc;
    m.meta_loop = c.meta_loop;
    psx_test::TempDir dir;
    EXPECT_EQ(ChdFile::Open(m.Write(dir)), nullptr);
    ISOReader r;
    EXPECT_FALSE(r.Open(dir.file("mini.chd")));
  }
}

}  // namespace
