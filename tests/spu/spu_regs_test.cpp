// SPU registers, key latches, transfers, the sound-RAM interrupt, the event
// ring and the debug records.
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuRegs = SpuTest;

TEST_F(SpuRegs, VolumesReadAsStoredOrAsTheCurrentSweepLevel) {
  // A fixed volume is doubled into the level: 0x4000 x 2 is 0x8000, which the level register shows
  // as is and the signed 16-bit state field as -32768.
  w(voice_reg(2, VOL_L), 0x4000);
  EXPECT_EQ(r(voice_reg(2, VOL_L)), 0x4000) << "a fixed volume reads as written";
  EXPECT_EQ(r(0x1F801E00u + 4 * 2), 0x8000) << "its level is the value x 2 in 16 bits";
  EXPECT_EQ(voice_state(2).vol_cur_l, -32768);

  // A sweep reads back as its current level, here the fixed level it starts from.
  w(voice_reg(2, VOL_L), 0xC000);
  // Bit 15 of the written 0xC000 selects sweep mode. No frame is rendered in between, so the level
  // is still the 0x8000 left by the fixed volume.
  EXPECT_EQ(r(voice_reg(2, VOL_L)), 0x8000);
  w(voice_reg(2, VOL_R), 0x1234);
  EXPECT_EQ(r(0x1F801E00u + 4 * 2 + 2), 0x2468);

  // The main volumes follow the same rule: the fixed left one doubles to a level of 0x4000, while
  // the right one has bit 15 set and reads its level, 0, instead of the 0x8000 just written.
  w(kMainL, 0x2000);
  w(kMainR, 0x8000);
  EXPECT_EQ(r(kMainL), 0x2000);
  EXPECT_EQ(r(0x1F801DB8u), 0x4000);
  EXPECT_EQ(r(kMainR), 0x0000) << "sweep mode from level 0";
  EXPECT_EQ(r(0x1F801DBAu), 0x0000);
  SpuDebugInfo d;
  spu_debug_info(&d);
  // The debug record carries the left register value, not the doubled level.
  EXPECT_EQ(d.main_l, 0x2000);
}

TEST_F(SpuRegs, StatusMirrorsControlFlagAndCaptureHalf) {
  w(kCtrl, 0x003F);
  EXPECT_EQ(r(kStat), 0x00BF) << "bits 0-5, and bit 5 again as bit 7";
  w(kCtrl, kEnable);
  // capture_pos is a byte offset that moves 2 per frame: 0x100 frames reach 0x200, the start of
  // the second half, and 0xFF more reach 0x3FE, the last halfword before the wrap.
  render(0x100);
  EXPECT_EQ(global_state().capture_pos, 0x200u);
  EXPECT_EQ(r(kStat) & 0x0800, 0x0800) << "second half of the capture areas";
  render(0xFF);
  EXPECT_EQ(global_state().capture_pos, 0x3FEu);
  EXPECT_EQ(r(kStat) & 0x0800, 0x0800);
  render(1);
  EXPECT_EQ(global_state().capture_pos, 0u) << "0x3FE wraps to 0";
  EXPECT_EQ(r(kStat) & 0x0800, 0);

  // The address is set while the interrupt is still disabled, so it is the control write that
  // finds the match and sets status bit 6.
  w(kIrqAddr, 0);
  w(kCtrl, kEnable | kIrqEnable);
  EXPECT_EQ(r(kStat) & 0x40, 0x40) << "transfer address 0 matched at once";
}

TEST_F(SpuRegs, KeyOnLatchesTheStartAndKeyOffReleasesOnlyActiveVoices) {
  // Both addresses are odd on purpose, to show that bit 0 is dropped: 0x0203 becomes 0x0202 x 8 =
  // 0x1010, and 0x0305 becomes 0x0304 x 8 = 0x1820.
  w(voice_reg(16, START), 0x0203);
  w(voice_reg(16, REPEAT), 0x0305);
  // The high half holds voices 16 to 23 in bits 0 to 7, so bit 8 would mean a voice 24, which does
  // not exist.
  w(kKonHi, 0x0100);
  EXPECT_EQ(global_state().active_mask, 0u) << "bits 8-15 of the high half key nothing";
  w(kKonHi, 0x0001);
  EXPECT_EQ(global_state().active_mask, 1u << 16);
  EXPECT_EQ(global_state().kon, 0x010000u);
  const SpuVoiceState v = voice_state(16);
  EXPECT_EQ(v.cur_addr, 0x1010u) << "(start AND 0xFFFE) x 8";
  EXPECT_EQ(v.repeat_addr, 0x1820u);
  EXPECT_EQ(v.env, 0);
  EXPECT_EQ(v.env_phase, 0);
  // An ADPCM block holds 28 samples, so index 28 means the current block is used up and the next
  // frame must decode one.
  EXPECT_EQ(v.sample_idx, 28) << "the first block is fetched at the next sample";

  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, SPU_EVENT_KEY_ON);
  EXPECT_EQ(ev[0].voice, 16);
  EXPECT_EQ(ev[0].addr, 0x1010u);

  // Voices 0 and 1 were not keyed on. The latch keeps the written bits all the same, and only the
  // event is left out.
  w(kKoffLo, 0x0003);
  EXPECT_EQ(events().size(), 1u) << "key-off of inactive voices records nothing";
  EXPECT_EQ(global_state().koff, 0x3u);
  EXPECT_EQ(r(kKoffLo), 0x0003);
  w(kKoffHi, 0x0001);
  ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, SPU_EVENT_KEY_OFF);
  EXPECT_EQ(voice_state(16).env_phase, 3);

  SpuDebugInfo d;
  spu_debug_info(&d);
  // The first write, with only bit 8 set, must not have been counted.
  EXPECT_EQ(d.key_on_count, 1u);
}

TEST_F(SpuRegs, KeyOnClearsItsEndFlag) {
  // Flag byte 0x01 marks this block as the end of the sample, so one rendered frame, which decodes
  // the block, is enough to set the end flags without playing its 28 samples.
  put_block(0x1000, 0x00, 0x01, 0);
  setup_voice(0, {});
  setup_voice(1, {});
  w(kCtrl, kEnable);
  key_on(0);
  key_on(1);
  render(1);
  EXPECT_EQ(r(kEndxLo), 0x0003) << "set when the end block is decoded";
  // Keying voice 1 again clears bit 1 alone, so 0x0003 becomes 0x0001 and voice 0 keeps its flag.
  key_on(1);
  EXPECT_EQ(r(kEndxLo), 0x0001);
  EXPECT_EQ(r(kEndxHi), 0);
}

TEST_F(SpuRegs, WritesPastTheRegisterFileAreIgnoredAndUntraced) {
  // The trace total is compared with a count taken here, so the test does not depend on what was
  // traced earlier.
  const uint64_t traced = audio_trace_events_total();
  w(0x1F801E00u, 0x1234);
  w(0x1F801E62u, 0x1234);
  EXPECT_EQ(audio_trace_events_total(), traced);
  EXPECT_EQ(r(0x1F801E00u), 0);
  EXPECT_EQ(r(0x1F801E60u), 0);

  w(0x1F801DB4u, 0x5555);
  ASSERT_EQ(audio_trace_events_total(), traced + 1);
  AudioTraceEvent e;
  audio_trace_events_get(&e, 1);
  EXPECT_EQ(e.kind, AUDIO_EV_REG);
  EXPECT_EQ(uint32_t(e.a), 0x1F801DB4u);
  EXPECT_EQ(e.b, 0x5555u);
  EXPECT_EQ(r(0x1F801DB4u), 0x5555) << "registers without an effect store";
}

TEST_F(SpuRegs, BusWritesCountTheLowSixteenBits) {
  psx_write_word(0x1F801D84u, 0xABCD1234u);
  psx_write_half(0x1F801D86u, 0x5678u);
  EXPECT_EQ(r(0x1F801D84u), 0x1234);
  // 0x1F801D86 holds 0x5678 by now, yet the word read leaves its upper half 0: it does not join
  // two neighbouring registers.
  EXPECT_EQ(psx_read_word(0x1F801D84u), 0x1234u) << "a 32-bit read gets the 16-bit register";
  EXPECT_EQ(psx_read_half(0x1F801D86u), 0x5678u);
}

TEST_F(SpuRegs, FifoAndDmaMoveBytesThroughTheTransferAddress) {
  // The register counts 8-byte units, so 0x0100 is byte 0x800. Halfwords are stored low byte
  // first, and each one moves the address on by 2.
  w(kXferAddr, 0x0100);
  w(kFifo, 0xBEEF);
  w(kFifo, 0x1234);
  uint8_t b[4];
  ASSERT_EQ(spu_ram_peek(0x800, b, 4), 4u);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
  EXPECT_EQ(b[3], 0x12);

  // 0xFFFF x 8 leaves 8 bytes before the end, so two words fit and the third starts again at 0.
  w(kXferAddr, 0xFFFF);
  spu_dma_write(0x11223344u);       // 0x7FFF8
  spu_dma_write(0x55667788u);       // 0x7FFFC
  spu_dma_write(0xCAFEF00Du);       // wraps to 0
  EXPECT_EQ(global_state().irq_flag, 0);
  // Reads and writes advance the same address, so it must be set again before reading the words
  // back.
  w(kXferAddr, 0xFFFF);
  EXPECT_EQ(spu_dma_read(), 0x11223344u);
  EXPECT_EQ(spu_dma_read(), 0x55667788u);
  EXPECT_EQ(spu_dma_read(), 0xCAFEF00Du);
  EXPECT_EQ(spu_dma_ready(), 1);

  // A word that would cross the end is dropped, and reads as 0.
  spu_get_ram()[0x7FFFE] = 0x99;
  // Three halfwords move the address from 0x7FFF8 to 0x7FFFE, where only 2 of a word's 4 bytes
  // fit. The dropped word still advances it by 4, which wraps to 0x00002.
  w(kXferAddr, 0xFFFF);
  w(kFifo, 1);
  w(kFifo, 2);
  w(kFifo, 3);
  spu_dma_write(0xAABBCCDDu);  // at 0x7FFFE: dropped
  EXPECT_EQ(spu_get_ram()[0x7FFFE], 0x99);
  spu_dma_write(0x01020304u);  // at 0x00002
  EXPECT_EQ(spu_get_ram()[2], 0x04);
  w(kXferAddr, 0xFFFF);
  // The read moves on 4 bytes and the FIFO write 2, which brings the address back to 0x7FFFE.
  spu_dma_read();
  w(kFifo, 0);  // 0x7FFFC
  EXPECT_EQ(spu_dma_read(), 0u) << "0x7FFFE";
  EXPECT_EQ(spu_dma_read(), 0x01020304u) << "0x00002";

  // A peek is cut short at the end of sound RAM: one byte is left at 0x7FFFF, none at 0x80000, and
  // a null buffer gets none.
  EXPECT_EQ(spu_ram_peek(0x7FFFF, b, 4), 1u);
  EXPECT_EQ(spu_ram_peek(0x80000, b, 4), 0u);
  EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
}

TEST_F(SpuRegs, FifoInterruptFiresOnceAtTheMatchingUnit) {
  w(kIrqAddr, 0x1000);
  w(kCtrl, kIrqEnable);
  w(kXferAddr, 0x0FFF);  // 0x7FF8
  // Matching is by 8-byte unit: four halfwords fill the unit just below the interrupt address, and
  // the fifth is the first to touch 0x8000.
  for (int i = 0; i < 4; ++i) w(kFifo, 0x1111);  // 0x7FF8..0x7FFF: unit 0xFFF
  EXPECT_EQ(i_stat & 0x200, 0u);
  EXPECT_EQ(global_state().irq_flag, 0);
  w(kFifo, 0x2222);  // 0x8000
  EXPECT_EQ(i_stat & 0x200, 0x200u);
  EXPECT_EQ(r(kStat) & 0x40, 0x40);
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, SPU_EVENT_IRQ);
  EXPECT_EQ(ev[0].voice, 255);
  EXPECT_EQ(ev[0].addr, 0x8000u);

  // Only the CPU's pending bit is cleared here. The SPU's own flag stays set until the control
  // write with the enable bit off, and it holds back a second interrupt.
  i_stat = 0;
  w(kXferAddr, 0x1000);
  w(kFifo, 0x3333);
  EXPECT_EQ(i_stat, 0u) << "no second interrupt before the acknowledge";
  w(kCtrl, 0);
  EXPECT_EQ(r(kStat) & 0x40, 0);
  w(kCtrl, kIrqEnable);  // re-armed: the bytes at the transfer address are tested
  EXPECT_EQ(i_stat & 0x200, 0x200u) << "0x8002 lies in unit 0x1000";
}

TEST_F(SpuRegs, TransferAddressOrInterruptAddressWriteTestsAtOnce) {
  w(kIrqAddr, 0x0345);
  w(kCtrl, kIrqEnable);
  // Enabling tests the transfer address too, but that does not match 0x0345 yet, so the next write
  // is what raises the interrupt.
  EXPECT_EQ(i_stat, 0u);
  w(kXferAddr, 0x0345);
  EXPECT_EQ(i_stat & 0x200, 0x200u) << "before any data moves";
  EXPECT_EQ(events().back().addr, 0x345u * 8);

  spu_init();
  i_stat = 0;
  // The roles are swapped in this half: the transfer address already points at 0x0345, and the
  // interrupt address is moved onto it while enabled.
  w(kXferAddr, 0x0345);
  w(kIrqAddr, 0x0100);
  w(kCtrl, kIrqEnable);
  EXPECT_EQ(i_stat, 0u);
  w(kIrqAddr, 0x0345);
  EXPECT_EQ(i_stat & 0x200, 0x200u) << "the interrupt address write tests the transfer address";
}

TEST_F(SpuRegs, EventRingKeepsTheNewestMillion) {
  // Each write keys 16 voices and records 16 events, so this loop fills the ring exactly. The
  // write after it pushes out the oldest event, sequence 0 of voice 0.
  for (uint32_t i = 0; i < SPU_EVENT_RING / 16; ++i) w(kKonLo, 0xFFFF);
  w(kKonLo, 0x0001);
  EXPECT_EQ(spu_event_total(), uint64_t(SPU_EVENT_RING) + 1);
  // The buffer is larger than the ring, so the returned count shows the ring's limit. Events come
  // oldest first, from sequence 1.
  std::vector<SpuEvent> all(SPU_EVENT_RING + 8);
  ASSERT_EQ(spu_event_get(all.data(), uint32_t(all.size())), uint64_t(SPU_EVENT_RING));
  EXPECT_EQ(all[0].seq, 1u);
  EXPECT_EQ(all[0].voice, 1);
  EXPECT_EQ(all[SPU_EVENT_RING - 1].seq, uint64_t(SPU_EVENT_RING));
  EXPECT_EQ(all[SPU_EVENT_RING - 1].voice, 0);
  SpuEvent two[2];
  // A buffer too small for the ring gets the newest events, still in ascending order.
  ASSERT_EQ(spu_event_get(two, 2), 2u);
  EXPECT_EQ(two[1].seq, uint64_t(SPU_EVENT_RING));
  EXPECT_EQ(spu_event_get(nullptr, 2), 0u);

  spu_event_reset();
  EXPECT_EQ(spu_event_total(), 0u);
  EXPECT_EQ(spu_event_get(two, 2), 0u);
}

TEST_F(SpuRegs, DebugRecordsCarryRegistersAndState) {
  setup_voice(5, {.start = 0x2000, .pitch = 0x0800, .vol_l = 0xC012, .vol_r = 0x0100});
  w(voice_reg(5, REPEAT), 0x0402);
  w(kNonLo, 0x0020);
  w(kEonLo, 0x0021);
  w(0x1F801D90u, 0x0004);
  w(kMBase, 0x1234);
  w(kIrqAddr, 0x0200);
  w(kMainR, 0x8000);
  w(kCtrl, kEnable | 0x0080);
  key_on(5);

  const SpuVoiceState v = voice_state(5);
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.vol_l, 0xC012);
  EXPECT_EQ(v.vol_r, 0x0100);
  EXPECT_EQ(v.pitch, 0x0800);
  // The register counts 8-byte units: start 0x2000 is 0x0400, and the repeat value 0x0402 is byte
  // 0x2010.
  EXPECT_EQ(v.start, 0x0400);
  EXPECT_EQ(v.loop, 0x0402);
  EXPECT_EQ(v.repeat_addr, 0x2010u);
  EXPECT_EQ(v.vol_cur_r, 0x0200);
  // Voice 24 is one past the last, and its record must come back as zeros.
  EXPECT_EQ(voice_state(24).active, 0);
  EXPECT_EQ(voice_state(24).pitch, 0);

  const SpuGlobalState g = global_state();
  EXPECT_EQ(g.ctrl, kEnable | 0x0080);
  EXPECT_EQ(g.non, 0x20u);
  EXPECT_EQ(g.eon, 0x21u);
  EXPECT_EQ(g.pmon, 0x4u);
  EXPECT_EQ(g.active_mask, 0x20u);
  EXPECT_EQ(g.reverb_on, 1);
  EXPECT_EQ(g.irq_addr, 0x1000u);
  EXPECT_EQ(g.reverb_mbase, 0x1234u * 8);
  EXPECT_EQ(g.reverb_cur, 0x1234u * 8) << "an mBASE write moves the position";
  // Bit 5 is voice 5, whose left volume 0xC012 has the sweep bit while the right 0x0100 does not.
  // Of the main volumes only the right one sweeps, which is bit 1.
  EXPECT_EQ(g.sweep_l_mask, 0x20u);
  EXPECT_EQ(g.sweep_r_mask, 0u);
  EXPECT_EQ(g.sweep_main, 2u);

  // Null pointers must be accepted; the check is that these calls return.
  spu_get_voice_state(0, nullptr);
  spu_get_global_state(nullptr);
  spu_debug_info(nullptr);
}

}  // namespace
}  // namespace spu_test
