// The PNG writer byte by byte (zlib's own CRC and Adler as the oracle,
// stb_image as the decoder) and the screenshot mailbox.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontend/host_config.h"
#include "platform/png_writer.h"
#include "frontend/present_shot.h"
#include "support/test_support.h"

namespace {

// Checks the PNG encoder by taking its output apart again. encode() makes the bytes, chunks() cuts
// them at the chunk lengths, and stored_blocks() opens an IDAT payload and joins its blocks into
// raw rows, each a filter byte followed by RGB. The mailbox tests share one process-wide mailbox
// and sequence counter; each takes what it queued, because another test may start by expecting an
// empty mailbox.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The buffer is exactly as long as png_file_size() predicts and the encoder must report the same
// count, so the prediction and the writer check each other.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> out(png_file_size(w, h));
  EXPECT_EQ(png_encode_rgb(out.data(), rgb.data(), w, h), out.size());
  return out;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Splits the file into chunks, checking each CRC against zlib's.
std::vector<Chunk> chunks(const std::vector<uint8_t>& png) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::memcmp(png.data(), sig, 8), 0);
  std::vector<Chunk> out;
  size_t p = 8;
  // Length, type and CRC take 12 bytes around the data, so an empty IEND still fits the condition.
  while (p + 12 <= png.size()) {
    const uint32_t len = be32(&png[p]);
    Chunk c{std::string(reinterpret_cast<const char*>(&png[p + 4]), 4),
            std::vector<uint8_t>(png.begin() + static_cast<long>(p) + 8, png.begin() + static_cast<long>(p + 8 + len))};
    // The CRC covers the type and the data but not the length, hence the start at p + 4 and the 4
    // added to len.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[p + 4], 4 + len));
    EXPECT_EQ(be32(&png[p + 8 + len]), crc) << c.type;
    out.push_back(std::move(c));
    p += 12 + len;
  }
  EXPECT_EQ(p, png.size());
  return out;
}

// The stored blocks of a zlib stream: their lengths, checking headers and
// the Adler-32 of the concatenated data.
std::vector<size_t> stored_blocks(const std::vector<uint8_t>& z, std::vector<uint8_t>* raw) {
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  std::vector<size_t> sizes;
  size_t p = 2;
  for (;;) {
    // A stored block's header fills one byte: bit 0 marks the last block and the type bits are
    // zero, so the whole byte has to be 1 or 0.
    const uint8_t final_block = z[p];
    const size_t len = z[p + 1] | z[p + 2] << 8;
    const size_t nlen = z[p + 3] | z[p + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    // Appends, so the caller must pass an empty vector: the Adler-32 below is taken over all of
    // raw.
    raw->insert(raw->end(), z.begin() + static_cast<long>(p) + 5, z.begin() + static_cast<long>(p + 5 + len));
    sizes.push_back(len);
    p += 5 + len;
    if (final_block == 1) break;
    EXPECT_EQ(final_block, 0);
  }
  EXPECT_EQ(be32(&z[p]), static_cast<uint32_t>(adler32(1, raw->data(), static_cast<uInt>(raw->size()))));
  EXPECT_EQ(p + 4, z.size());
  return sizes;
}

TEST(PngWriter, OnePixel) {
  const std::vector<uint8_t> png = encode({0x12, 0x34, 0x56}, 1, 1);
  const std::vector<Chunk> c = chunks(png);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].type, "IHDR");
  EXPECT_EQ(c[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(c[1].type, "IDAT");
  // Two bytes of zlib header, five of block header, four raw bytes (filter plus one pixel) and
  // four of Adler-32: 15 in all.
  EXPECT_EQ(c[1].data.size(), 2u + 5u + 4u + 4u);
  std::vector<uint8_t> raw;
  EXPECT_EQ(stored_blocks(c[1].data, &raw), std::vector<size_t>{4});
  EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0x12, 0x34, 0x56}));
  EXPECT_EQ(c[2].type, "IEND");
  EXPECT_TRUE(c[2].data.empty());
}

TEST(PngWriter, BlocksSplitAt65535AndDecode) {
  const int w = 333, h = 100;  // 100 rows of 1 + 999 bytes: 100,000 raw bytes
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // i / 999 is the row number. Row r starts with 82 * r mod 256, which differs for all 100 rows,
  // so a swapped row would fail the comparison.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 999);
  const std::vector<uint8_t> png = encode(rgb, w, h);
  const std::vector<Chunk> c = chunks(png);
  ASSERT_EQ(c.size(), 3u);
  std::vector<uint8_t> raw;
  // The first block ends 535 bytes into row 65, counted from 0, so this also covers a row that
  // straddles two blocks.
  EXPECT_EQ(stored_blocks(c[1].data, &raw), (std::vector<size_t>{65535, 34465}));
  int dw = 0, dh = 0, n = 0;
  stbi_uc* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &dw, &dh, &n, 3);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  EXPECT_EQ(dw, w);
  EXPECT_EQ(dh, h);
  EXPECT_EQ(std::memcmp(px, rgb.data(), rgb.size()), 0);
  stbi_image_free(px);
}

// The OpenGL renderer's screenshot examples: a black pixel's whole stream,
// and 70,000 raw bytes stored as 65,535 and 4,465.
TEST(PngWriter, RendererScreenshotExamples) {
  const std::vector<Chunk> black = chunks(encode({0, 0, 0}, 1, 1));
  ASSERT_EQ(black.size(), 3u);
  // Adler-32 by hand: the low sum stays 1 over four zero bytes and the high sum adds that 1 four
  // times, giving 00 04 00 01.
  EXPECT_EQ(black[1].data, (std::vector<uint8_t>{0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x04, 0x00, 0x01}));
  const std::vector<uint8_t> rgb(static_cast<size_t>(3333) * 7 * 3, 0x5A);  // 7 rows of 1 + 9,999 bytes
  std::vector<uint8_t> raw;
  EXPECT_EQ(stored_blocks(chunks(encode(rgb, 3333, 7))[1].data, &raw), (std::vector<size_t>{65535, 4465}));
}

TEST(PngWriter, UnusableSizes) {
  EXPECT_EQ(png_file_size(0, 5), 0u);
  EXPECT_EQ(png_file_size(5, -1), 0u);
  EXPECT_EQ(png_file_size(1 << 20, 1 << 20), 0u);  // beyond one IDAT chunk
  uint8_t byte = 0;
  // One byte serves as both output and pixels, so the size has to be refused before either is
  // walked.
  EXPECT_EQ(png_encode_rgb(&byte, &byte, 0, 0), 0u);
  EXPECT_EQ(png_write_rgb_file("x.png", &byte, 0, 1), 0);
}

TEST(PngWriter, FileGoesThroughTheAtomicWriter) {
  psx_test::TempDir dir;
  const std::vector<uint8_t> rgb(4 * 2 * 3, 0x80);
  const std::string path = dir.file("shot.png");
  ASSERT_EQ(png_write_rgb_file(path.c_str(), rgb.data(), 4, 2), 1);
  const std::string bytes = psx_test::read_file(path);
  EXPECT_EQ(bytes.size(), png_file_size(4, 2));
  // An unwritable destination: 0, and no file (nor a temporary) left.
  const std::string missing = dir.file("no/such/shot.png");
  EXPECT_EQ(png_write_rgb_file(missing.c_str(), rgb.data(), 4, 2), 0);
  EXPECT_FALSE(psx_test::file_exists(missing));
  // The destination exists as a folder: the write must fail and leave it a folder, which stat()
  // confirms.
  EXPECT_EQ(png_write_rgb_file(dir.path().c_str(), rgb.data(), 4, 2), 0);  // a folder
  struct stat st;
  EXPECT_EQ(stat(dir.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(PresentShot, MailboxTakesTheLastRequest) {
  char buf[PRESENT_SHOT_PATH_MAX];
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
  EXPECT_EQ(present_shot_request("first.png"), 1);
  EXPECT_EQ(present_shot_request("second.png"), 1);
  // A take with no room to write fails without using up the request, so the next proper take still
  // gets it.
  EXPECT_EQ(present_shot_take(nullptr, 10), 0);
  EXPECT_EQ(present_shot_take(buf, 0), 0);
  ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "second.png");
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);  // taken once

  // A short buffer gets a cut copy; the request is still taken.
  EXPECT_EQ(present_shot_request("abcdef"), 1);
  char small[4];
  ASSERT_EQ(present_shot_take(small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");

  // The counter runs on from earlier tests, so only the step is compared.
  const unsigned seq = present_shot_seq();
  present_shot_done(1);
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1u);
  present_shot_done(0);
  EXPECT_EQ(present_shot_ok(), 0u);
}

TEST(PresentShot, RefusedRequests) {
  EXPECT_EQ(present_shot_request(nullptr), 0);
  EXPECT_EQ(present_shot_request(""), 0);
  // A path that does not fit is refused, never cut into another path.
  const std::string longest(PRESENT_SHOT_PATH_MAX - 1, 'p');
  const std::string too_long(PRESENT_SHOT_PATH_MAX, 'p');
  EXPECT_EQ(present_shot_request(too_long.c_str()), 0);
  char buf[PRESENT_SHOT_PATH_MAX];
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
  EXPECT_EQ(present_shot_request(longest.c_str()), 1);
  ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), longest);
  g_headless = 1;
  EXPECT_EQ(present_shot_request("shot.png"), 0);
  g_headless = 0;
}

TEST(PresentShot, RequestFromAnotherThreadCompletes) {
  // Read before the thread starts, so the completion cannot come before the value it is compared
  // with.
  const unsigned seq = present_shot_seq();
  unsigned seen = seq;
  std::thread requester([&] {
    ASSERT_EQ(present_shot_request("threaded.png"), 1);
    while ((seen = present_shot_seq()) == seq) std::this_thread::yield();
  });
  // The "present path": take and complete whatever arrives.
  char buf[PRESENT_SHOT_PATH_MAX];
  while (!present_shot_take(buf, sizeof buf)) std::this_thread::yield();
  present_shot_done(1);
  // The join must come before seen is read, since the other thread writes it without a lock.
  requester.join();
  EXPECT_STREQ(buf, "threaded.png");
  EXPECT_EQ(seen, seq + 1);
  EXPECT_EQ(present_shot_ok(), 1u);
}

}  // namespace
