// Channel 4 against the SPU: words uploaded into sound RAM at the transfer
// address come back by a transfer out of it, each logged in the audio trace.
#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

namespace dmatest {
namespace {

class DmaSpu : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    spu_init();
    audio_trace_init();
  }
};

TEST_F(DmaSpu, UploadReadsBackThroughTheTransferAddress) {
  for (uint32_t i = 0; i < 64; ++i) set_ram(0x4000 + 4 * i, 0x01010101u * i ^ 0xA5A50000u);
  spu_write(0x1F801DA6u, 0x1000 / 8);
  start(4, 0x4000, 0x00040010, 0x01000201);  // 4 blocks of 16 words from RAM
  uint8_t b[4];
  spu_ram_peek(0x1000 + 4 * 5, b, 4);
  EXPECT_EQ(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24), 0x05050505u ^ 0xA5A50000u);

  spu_write(0x1F801DA6u, 0x1000 / 8);
  start(4, 0x8000, 0x00040010, 0x01000200);  // and back to RAM
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(ram(0x8000 + 4 * i), ram(0x4000 + 4 * i)) << i;

  AudioTraceEvent e[4];  // each transfer after its transfer-address write
  ASSERT_EQ(audio_trace_events_get(e, 4), 4u);
  EXPECT_EQ(e[0].kind, AUDIO_EV_REG);
  EXPECT_EQ(e[1].kind, AUDIO_EV_DMA);
  EXPECT_EQ(e[1].a, 64);
  EXPECT_EQ(e[1].b, 0x4000u);
  EXPECT_EQ(e[3].kind, AUDIO_EV_DMA_READ);
  EXPECT_EQ(e[3].a, 64);
  EXPECT_EQ(e[3].b, 0x8000u);
}

}  // namespace
}  // namespace dmatest
