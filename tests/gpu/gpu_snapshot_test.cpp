// The 288-byte register snapshot: layout, round trips in the middle of a
// stream, refusal of bad sections, and the renderer's state after a read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gpu_test_util.h"

using namespace gpu_test;

namespace {

// Checks that a running GPU can be saved into 288 bytes and resumed from them. The fixture's
// take() writes the current state into a vector, and the tests read fields or patch them at fixed
// byte offsets before handing the bytes to gpu_snapshot_read. Round trips interrupt an upload or a
// packet, reset the GPU, restore it and send the remaining words. The refusal and acceptance tests
// edit one good snapshot at a time and compare whole buffers afterwards. VRAM is not part of the
// 288 bytes, so a test that needs the picture back must save and restore it separately.
class Snapshot : public GpuTest {
 protected:
  std::vector<uint8_t> take() {
    std::vector<uint8_t> buf(gpu_snapshot_bytes());
    gpu_snapshot_write(buf.data());
    return buf;
  }
  // Copies the bytes out instead of casting the pointer, because some fields are not aligned: the
  // polyline vertex sits at offsets 226 and 230. There is no bounds check, so off + 4 must not
  // exceed the buffer size.
  static uint32_t u32_at(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
  }
  static uint16_t u16_at(const std::vector<uint8_t>& b, size_t off) {
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
  }
  // Overwrites in place in host byte order, matching u32_at. The vector is not grown, so the four
  // bytes must already exist.
  static void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
  static void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }
};

TEST_F(Snapshot, SizeAndOffsets) {
  EXPECT_EQ(gpu_snapshot_bytes(), 288u);
  EXPECT_EQ(gpu_cosim_snapshot_bytes(), 288u);
  // Mostly distinct values, so that swapped fields show up. In 0xE1000235 the low nibble gives
  // texpage_x 5, bits 5-6 give semi-transparency 1, bits 7-8 give colours 0 and bit 9 turns dither
  // on. The E5 word packs y -7 as 11 bits above x 9, and the snapshot must hold it sign-extended.
  send({0xE1000235u, 0xE2012345u, 0xE3000000u | (3u << 10) | 4u, 0xE4000000u | (300u << 10) | 400u,
        0xE5000000u | ((uint32_t)(-7 & 0x7FF) << 11) | 9u, 0xE6000003u});
  gpu_write_gp1(0x05000000u | (17u << 10) | 33u);
  gpu_write_gp1(0x06ABC123u);
  gpu_write_gp1(0x08000010u);
  gpu_write_gp1(0x07000000u | (200u << 10) | 20u);
  gpu_write_gp1(0x1000000Au);
  gpu_set_gp0_source(0x80001234u);
  // Starts a VRAM read at (5, 7), 3 wide and 2 high. The single GPUREAD after it consumes two
  // pixels, so the saved position is column 2 of row 0 and the read is still active.
  send({0xC0000000u, 0x00070005u, 0x00020003u});
  gpu_read_gpuread();
  // The polyline leaves the packet buffer and its word counts alone, which is why offsets 144, 208
  // and 212 still describe the three-word C0 packet. The read also stays active beside it.
  send({0x4A0000F8u, 0x00100010u});  // a flat polyline in progress
  EXPECT_EQ(gpu_snapshot_bytes(), 288u);

  const auto b = take();
  EXPECT_EQ(u32_at(b, 0), 5u);           // texpage_x
  EXPECT_EQ(u32_at(b, 8), 1u);           // semi_transparency
  EXPECT_EQ(u32_at(b, 12), 0u);          // texpage_colors
  EXPECT_EQ(u32_at(b, 16), 1u);          // dither
  EXPECT_EQ(u32_at(b, 28), 0x12345u);    // texture window
  EXPECT_EQ(u32_at(b, 32), 1u);          // set mask
  EXPECT_EQ(u32_at(b, 36), 1u);          // check mask
  EXPECT_EQ(u32_at(b, 48), 4u);          // draw area left
  EXPECT_EQ(u32_at(b, 52), 3u);
  EXPECT_EQ(u32_at(b, 56), 400u);
  EXPECT_EQ(u32_at(b, 60), 300u);
  EXPECT_EQ(u32_at(b, 64), 9u);          // offset x
  EXPECT_EQ(u32_at(b, 68), (uint32_t)-7);
  EXPECT_EQ(u32_at(b, 88), 1u);          // display depth
  EXPECT_EQ(u32_at(b, 96), 1u);          // display disabled
  EXPECT_EQ(u32_at(b, 112), 33u);        // display area
  EXPECT_EQ(u32_at(b, 116), 17u);
  EXPECT_EQ(u32_at(b, 120), 0x123u);
  EXPECT_EQ(u32_at(b, 124), 0xABCu);
  EXPECT_EQ(u32_at(b, 128), 20u);
  EXPECT_EQ(u32_at(b, 132), 200u);
  EXPECT_EQ(u32_at(b, 140), (uint32_t)GP0_POLYLINE_FLAT);
  EXPECT_EQ(u32_at(b, 144), 0xC0000000u);  // last packet's command word
  EXPECT_EQ(u32_at(b, 148), 0x00070005u);
  EXPECT_EQ(u32_at(b, 208), 3u);
  EXPECT_EQ(u32_at(b, 212), 3u);
  EXPECT_EQ(u32_at(b, 216), 0x80001234u);
  EXPECT_EQ(u32_at(b, 220), 0x80001234u);
  EXPECT_EQ(u16_at(b, 224), 0x001F);     // polyline colour
  // The saved vertex already includes the drawing offset: (16, 16) with offset (9, -7) is stored
  // as (25, 9). Restoring must therefore not add the offset again.
  EXPECT_EQ(u32_at(b, 226), 16u + 9);    // unaligned previous vertex, offset applied
  EXPECT_EQ(u32_at(b, 230), 16u - 7);
  EXPECT_EQ(u16_at(b, 234), 0x001F);
  EXPECT_EQ(u32_at(b, 236), 1u);
  EXPECT_EQ(u32_at(b, 240), 1u);
  EXPECT_EQ(u32_at(b, 260), 1u);         // read active
  EXPECT_EQ(u16_at(b, 264), 5);
  EXPECT_EQ(u16_at(b, 266), 7);
  EXPECT_EQ(u16_at(b, 268), 3);
  EXPECT_EQ(u16_at(b, 270), 2);
  EXPECT_EQ(u16_at(b, 272), 2);          // col after two pixels
  EXPECT_EQ(u16_at(b, 274), 0);
  // Derived from the vertical range written above: 200 - 20 = 180.
  EXPECT_EQ(u32_at(b, 284), 180u);       // previous 24-bit display height

  std::vector<uint8_t> cosim(288);
  gpu_cosim_snapshot_write(cosim.data());
  EXPECT_EQ(cosim, b);
}

TEST_F(Snapshot, MidUploadRoundTripCommitsTheSameRectangle) {
  // Reference: an uninterrupted 5 x 3 upload.
  std::vector<uint32_t> data;
  // A 5 x 3 rectangle has 15 pixels, which takes eight words; the high half of the last word is
  // padding. The halves of each later word differ, so a shifted or swapped pixel changes the CRC.
  for (uint32_t i = 0; i < 8; ++i) data.push_back(0x00010001u * (i + 1) + 0x01000000u * i);
  send({0xA0000000u, 0x00200300u, 0x00030005u});
  send(data);
  const uint32_t reference = vram_crc();

  gpu_init();
  use_recording_renderer();
  send({0xA0000000u, 0x00200300u, 0x00030005u});
  // Three words are six pixels: all of row 0 and the first pixel of row 1. The snapshot is thus
  // taken in the middle of a row, with five words still to come.
  send({data[0], data[1], data[2]});
  const auto snap = take();
  const std::vector<uint16_t> saved(gpu_get_vram(), gpu_get_vram() + 1024 * 512);

  // Something else happens, then the state and VRAM come back.
  gpu_init();
  // Overwrites the partial upload, so the final CRC can match only if both VRAM and the transfer
  // position are restored. Width 0x3FF is rounded up to 1024, and the height is 511 rows.
  send({0x0200FFFFu, 0, 0x01FF03FFu});
  std::memcpy(gpu_get_vram(), saved.data(), saved.size() * 2);
  ASSERT_EQ(gpu_snapshot_read(snap.data(), (uint32_t)snap.size()), 1);
  calls().clear();
  send({data[3], data[4], data[5], data[6], data[7]});
  EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
  // The renderer hears of the upload once, when its last word arrives, and gets the full rectangle
  // (0x300 = 768), including the pixels stored before the restore.
  EXPECT_EQ(calls_of("vram_transfer_in"), std::vector<std::string>{"vram_transfer_in 768 32 5 3"});
  EXPECT_EQ(vram_crc(), reference);
}

TEST_F(Snapshot, MidPacketRoundTrip) {
  send({0x0200FF00u, 0x00100020u});
  const auto snap = take();
  gpu_init();
  ASSERT_EQ(gpu_snapshot_read(snap.data(), 288), 1);
  // Only the size word is sent after the restore, so the colour and the position (0x20, 0x10) must
  // come from the saved packet buffer. The size is 16 x 8, which makes (0x2F, 0x17) the last pixel
  // filled.
  gpu_write_gp0(0x00080010u);
  EXPECT_EQ(vram(0x20, 0x10), 0x03E0);
  EXPECT_EQ(vram(0x2F, 0x17), 0x03E0);
}

TEST_F(Snapshot, WrongLengthOrNullLeavesTheGpuAlone) {
  send({0xE1000001u});
  const auto snap = take();
  // Moves the live state away from the saved one. If a refused read loaded anything, texpage_x
  // would go back from 2 to 1.
  send({0xE1000002u});
  EXPECT_EQ(gpu_snapshot_read(snap.data(), 287), 0);
  EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
  std::vector<uint8_t> longer(snap);
  longer.push_back(0);
  EXPECT_EQ(gpu_snapshot_read(longer.data(), 289), 0);
  EXPECT_EQ(g_gpu.texpage_x, 2);
  gpu_snapshot_write(nullptr);  // no crash
}

// One edit to a valid snapshot, with a label for the failure message. The refusal and the
// acceptance tests both use it.
struct BadField {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
};

TEST_F(Snapshot, InvalidFieldsAreRefused) {
  auto put32 = [](std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); };
  auto put16 = [](std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); };
  // Each edit starts from an idle GPU whose last packet was the one-word E1 command. Offset 140 is
  // the stream state, 144 to 207 the 16-word packet buffer, 208 the words collected and 212 the
  // words needed. Offsets 244 to 254 hold the upload's x, y, width, height, column and row, and
  // 256 its remaining words. Several cases keep the other fields consistent so that one rule is
  // tested alone: a 1025 x 1 upload has the matching 513 words left, so only its width is wrong.
  const BadField cases[] = {
      {"texpage_x 16", [&](auto& b) { put32(b, 0, 16); }},
      {"texpage_y 2", [&](auto& b) { put32(b, 4, 2); }},
      {"semi 4", [&](auto& b) { put32(b, 8, 4); }},
      {"dither -1", [&](auto& b) { put32(b, 16, 0xFFFFFFFFu); }},
      {"window 21 bits", [&](auto& b) { put32(b, 28, 0x100000); }},
      {"draw left 1024", [&](auto& b) { put32(b, 48, 1024); }},
      {"draw bottom negative", [&](auto& b) { put32(b, 60, 0xFFFFFFFFu); }},
      {"offset x 1024", [&](auto& b) { put32(b, 64, 1024); }},
      {"offset y -1025", [&](auto& b) { put32(b, 68, (uint32_t)-1025); }},
      {"hres1 4", [&](auto& b) { put32(b, 72, 4); }},
      {"dma 4", [&](auto& b) { put32(b, 104, 4); }},
      {"lcf 2", [&](auto& b) { put32(b, 108, 2); }},
      {"display x 1024", [&](auto& b) { put32(b, 112, 1024); }},
      {"display y 512", [&](auto& b) { put32(b, 116, 512); }},
      {"h range 13 bits", [&](auto& b) { put32(b, 124, 0x1000); }},
      {"v range 11 bits", [&](auto& b) { put32(b, 132, 0x400); }},
      {"state 5", [&](auto& b) { put32(b, 140, 5); }},
      {"idle counts differ", [&](auto& b) { put32(b, 208, 2); }},
      {"needed 13", [&](auto& b) { put32(b, 208, 13); put32(b, 212, 13); }},
      {"needed not the command's", [&](auto& b) { put32(b, 208, 4); put32(b, 212, 4); }},
      {"collecting past the end",
       [&](auto& b) { put32(b, 140, 1); put32(b, 144, 0x02000000); put32(b, 208, 3); put32(b, 212, 3); }},
      {"collecting nothing",
       [&](auto& b) { put32(b, 140, 1); put32(b, 144, 0x02000000); put32(b, 208, 0); put32(b, 212, 3); }},
      {"collecting a one-word command",
       [&](auto& b) { put32(b, 140, 1); put32(b, 144, 0xE1000000); put32(b, 208, 1); put32(b, 212, 1); }},
      {"collecting 16 of 17",
       [&](auto& b) { put32(b, 140, 1); put32(b, 144, 0x3C000000); put32(b, 208, 16); put32(b, 212, 17); }},
      {"polyline colour 16 bits", [&](auto& b) { put16(b, 224, 0x8000); }},
      {"polyline vertex", [&](auto& b) { put32(b, 226, 4000); }},
      {"polyline phase 4", [&](auto& b) { put32(b, 240, 4); }},
      {"flat polyline phase 3", [&](auto& b) { put32(b, 140, 3); put32(b, 240, 3); }},
      {"upload rectangle too wide",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 1025); put16(b, 250, 1); put32(b, 256, 513); }},
      {"upload rectangle too tall",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 1); put16(b, 250, 513); put32(b, 256, 257); }},
      {"upload x 1024", [&](auto& b) { put32(b, 140, 2); put16(b, 244, 1024); put16(b, 248, 2); put16(b, 250, 2); put32(b, 256, 2); }},
      {"upload idle 0x0", [&](auto& b) { put32(b, 140, 2); put32(b, 256, 1); }},
      {"upload remaining wrong",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 4); put16(b, 250, 4); put32(b, 256, 9); }},
      {"upload position odd",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 4); put16(b, 250, 4); put16(b, 252, 1); put32(b, 256, 8); }},
      {"upload position outside",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 4); put16(b, 250, 4); put16(b, 254, 4); put32(b, 256, 0); }},
      {"remaining while idle", [&](auto& b) { put32(b, 256, 1); }},
      {"read active 2", [&](auto& b) { put32(b, 260, 2); }},
      {"read active idle rectangle", [&](auto& b) { put32(b, 260, 1); }},
      {"read position outside",
       [&](auto& b) { put32(b, 260, 1); put16(b, 268, 2); put16(b, 270, 2); put16(b, 272, 2); }},
      {"read height 513", [&](auto& b) { put16(b, 268, 2); put16(b, 270, 513); }},
      {"upload span 1025", [&](auto& b) { put32(b, 276, 1025); }},
      {"present hold 4", [&](auto& b) { put32(b, 280, 4); }},
      {"prev height 1024", [&](auto& b) { put32(b, 284, 1024); }},
  };
  send({0xE1000001u});
  const auto good = take();
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one bad field cannot hide whether the next is detected.
    auto bad = good;
    c.edit(bad);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0) << c.what;
    // Refusal must be all or nothing: a field stored before a later one failed its check would
    // show up in this comparison.
    EXPECT_EQ(take(), good) << c.what << ": the GPU changed";
  }
}

TEST_F(Snapshot, LegalEdgeStatesAreAccepted) {
  // These states look suspicious but occur in normal use. A finished transfer keeps its rectangle
  // with the row equal to the height, which is legal only once the transfer is no longer active.
  // The whole-VRAM upload has 1024 * 512 / 2 = 262144 words left.
  const BadField cases[] = {
      {"wrapping upload in progress",
       [&](auto& b) {
         // Only the start must lie inside VRAM: 1020 + 8 and 510 + 4 pass both edges, and the
         // transfer wraps.
         put32(b, 140, 2);
         put16(b, 244, 1020);
         put16(b, 246, 510);
         put16(b, 248, 8);
         put16(b, 250, 4);
         put16(b, 252, 2);
         put16(b, 254, 1);
         // 8 x 4 pixels are 16 words. Row 1, column 2 means 10 pixels, or 5 words, are done, which
         // leaves 11.
         put32(b, 256, 11);
       }},
      {"whole-VRAM upload just started",
       [&](auto& b) { put32(b, 140, 2); put16(b, 248, 1024); put16(b, 250, 512); put32(b, 256, 262144); }},
      {"finished upload", [&](auto& b) { put16(b, 248, 3); put16(b, 250, 5); put16(b, 254, 5); }},
      {"finished read", [&](auto& b) { put16(b, 268, 1024); put16(b, 270, 512); put16(b, 274, 512); }},
      {"read in progress", [&](auto& b) { put32(b, 260, 1); put16(b, 264, 1023); put16(b, 268, 2); put16(b, 270, 1); put16(b, 272, 1); }},
      {"collecting a 12-word packet",
       [&](auto& b) { put32(b, 140, 1); put32(b, 144, 0x3C000000); put32(b, 208, 11); put32(b, 212, 12); }},
      {"shaded polyline phase 3", [&](auto& b) { put32(b, 140, 4); put32(b, 240, 3); }},
      {"offsets at their ends", [&](auto& b) { put32(b, 64, (uint32_t)-1024); put32(b, 68, 1023); }},
  };
  send({0xE1000001u});
  const auto good = take();
  for (const auto& c : cases) {
    // Clears what the previous case loaded, so a field that the read skipped would differ from the
    // edited bytes below.
    gpu_init();
    auto edited = good;
    c.edit(edited);
    EXPECT_EQ(gpu_snapshot_read(edited.data(), 288), 1) << c.what;
    EXPECT_EQ(take(), edited) << c.what;
  }
}

TEST_F(Snapshot, ReadResendsTheWholeDrawingState) {
  send({0xE1000040u, 0xE2000421u, 0xE3000000u | (2u << 10) | 1u, 0xE4000000u | (200u << 10) | 300u,
        0xE5000000u | (5u << 11) | 6u, 0xE6000001u});
  // Blending is switched on when the polyline starts, not for each segment. A restore in the
  // middle of one must therefore send the enable flag (1) along with mode 2, or the remaining
  // segments would be drawn opaque.
  send({0x4A000000u, 0});  // semi-transparent flat polyline in progress
  const auto snap = take();
  gpu_init();
  use_recording_renderer();
  ASSERT_EQ(gpu_snapshot_read(snap.data(), 288), 1);
  const std::vector<std::string> expected = {
      "set_mask_bits 1 0",          "set_texture_window 00421", "set_draw_offset 6 5",
      "set_semi_transparency 1 2",  "set_draw_area 1 2 300 200", "wide_disable_target"};
  EXPECT_EQ(calls(), expected);

  // Without a polyline in progress the next primitive sets its own
  // semi-transparency; the mode is current.
  send({0x55555555u, 0x55555555u});  // a vertex, then the end
  ASSERT_EQ(g_gpu.gp0_state, GP0_IDLE);
  const auto idle = take();
  calls().clear();
  ASSERT_EQ(gpu_snapshot_read(idle.data(), 288), 1);
  EXPECT_EQ(calls_of("set_semi_transparency"), std::vector<std::string>{"set_semi_transparency 0 2"});
}

TEST_F(Snapshot, CosimDump) {
  char buf[4096];
  gpu_cosim_dump(buf, sizeof buf);
  const std::string text(buf);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix,
  // leading space included.
  EXPECT_EQ(text.rfind(" texpage_x 0 texpage_y 0 ", 0), 0u) << text;
  EXPECT_NE(text.find(" display_disabled 1 "), std::string::npos);
  EXPECT_NE(text.find(" h_display_x2 c00 "), std::string::npos);
  EXPECT_NE(text.find(" gp0_next_source_addr ffffffff "), std::string::npos);
  EXPECT_NE(text.find(" gp0_cmd_buf15 00000000 "), std::string::npos);
  EXPECT_EQ(text.find("s_d24"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(" vram_read_row 0\n"), std::string::npos);

  char small[40];
  std::memset(small, 'x', sizeof small);
  gpu_cosim_dump(small, sizeof small);
  // The text is cut to fit: 39 characters and the terminator fill the 40 bytes.
  EXPECT_EQ(std::strlen(small), 39u);
  EXPECT_EQ(std::string(small, 11), " texpage_x ");

  char one[1] = {'q'};
  // With room for only one byte nothing is written, not even a terminator, so a caller must not
  // read such a buffer as a string.
  gpu_cosim_dump(one, 1);
  EXPECT_EQ(one[0], 'q');
}

}  // namespace
