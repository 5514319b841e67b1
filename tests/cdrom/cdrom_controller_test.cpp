// CD-ROM controller: registers, interrupt presentation, the command table
// and the read stream, driven through the registers at set guest cycles.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom_drive.h"
#include "disc_fixtures.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/memory/memory.h"

namespace fx = disc_fixtures;
using namespace cdrive;

namespace {

using Bytes = std::vector<uint8_t>;

std::string game_cue() { return fx::path("game.cue"); }

// User data of LBA n of mode2.bin (Form 1: bytes 24..2071 of the raw sector).
Bytes image_user(uint32_t lba) {
  // The image is read at the first call and kept for later ones. With 2,352 bytes a sector, the
  // user data of LBA 16 starts at 16 * 2352 + 24 = 37,656.
  static const Bytes image = fx::read("mode2.bin");
  return Bytes(image.begin() + lba * 2352 + 24, image.begin() + lba * 2352 + 24 + 2048);
}

Bytes image_raw(uint32_t lba, uint32_t from, uint32_t n) {
  static const Bytes image = fx::read("mode2.bin");
  return Bytes(image.begin() + lba * 2352 + from, image.begin() + lba * 2352 + from + n);
}

// Waits for the next interrupt and takes its type and bytes before acknowledging it, since the ack
// clears the type. The caller must have acknowledged the first response already, or the wait ends
// at once on that one.
std::pair<int, Bytes> second_response(uint64_t* after = nullptr) {
  uint64_t t = wait_irq();
  if (after) *after = t;
  int type = irq_flag();
  Bytes r = response();
  ack();
  return {type, r};
}

TEST(CdromRegisters, ResetStatusAndFifoBounds) {
  reset(nullptr);
  EXPECT_EQ(rd(0), 0x18);  // bank 0, parameter FIFO empty and not full
  // One write more than the FIFO holds. Status bit 3 means empty and bit 4 not full, so both have
  // to read 0 afterwards.
  for (int i = 0; i < 17; ++i) wr(2, static_cast<uint8_t>(i));
  EXPECT_EQ(rd(0) & 0x18, 0);  // 16 held: neither empty nor below 16
  auto r = exec(0x01);
  EXPECT_EQ(r.first, 3);
  EXPECT_EQ(r.second, Bytes({0x10}));  // no disc: shell open
  EXPECT_EQ(rd(0) & 0x08, 0x08);       // the command took the parameters
}

TEST(CdromRegisters, InterruptReachesLineTwoOnceAfter5000Cycles) {
  reset(nullptr);
  command(0x01);
  wr(0, 1);
  // The flag register reads its upper three bits as ones: 0xE0 with type 3 gives 0xE3.
  EXPECT_EQ(rd(3), 0xE3);
  wr(0, 0);
  // With all argument bits set, the distance to the interrupt's presentation comes back; with none
  // set, all ones stands for no distance at all.
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 5000u);
  EXPECT_EQ(cdrom_cycles_to_irq(0), 0xFFFFFFFFu);
  step(4999);
  EXPECT_FALSE(line_raised());
  step(1);
  EXPECT_TRUE(line_raised());
  // This clears only the I_STAT bit. The controller's own flag stays set, and a flag that was
  // already presented must not raise the line again.
  clear_line();
  step(100000);
  EXPECT_FALSE(line_raised());  // latched until the guest clears the flag
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
  ack(0x01);  // clears only bit 0: still INT2, still latched
  EXPECT_EQ(irq_flag(), 2);
  step(10000);
  EXPECT_FALSE(line_raised());
  ack();
  command(0x01);
  step(5000);
  EXPECT_TRUE(line_raised());
}

TEST(CdromRegisters, MaskedInterruptIsNotRaised) {
  reset(nullptr);
  // The mask keeps the interrupt off the line only: the type still appears in the flag register,
  // where a polling guest can see it.
  wr_bank(1, 2, 0x00);  // irq_enable 0
  command(0x01);
  step(10000);
  EXPECT_FALSE(line_raised());
  EXPECT_EQ(irq_flag(), 3);
  wr(0, 0);
  EXPECT_EQ(rd(3), 0x00);  // bank 0 offset 3: the enable mask
}

TEST(CdromRegisters, CommandUnderAnInterruptIsQueuedAndRunsAtTheAcknowledge) {
  reset(game_cue().c_str());
  command(0x01);
  // BCD 00:02:16 is 2 * 75 + 16 = 166 frames, less the 150 of lead-in: LBA 16. The response read
  // below is still Getstat's, because the queued command has not run.
  command(0x02, {0x00, 0x02, 0x16});  // queued
  EXPECT_EQ(rd(0) & 0x80, 0x80);
  EXPECT_EQ(response(), Bytes({0x02}));
  ack(0x07);
  EXPECT_EQ(rd(0) & 0x80, 0);
  EXPECT_EQ(irq_flag(), 3);  // the queued Setloc answered at once
  EXPECT_EQ(cdrom_get_setloc_lba(), 16);
}

TEST(CdromCommands, EveryCommandCancelsTheOutstandingSecondResponse) {
  reset(game_cue().c_str());
  auto id = exec(0x1A);
  EXPECT_EQ(id, std::make_pair(3, Bytes({0x02})));
  // A command sets its first interrupt in the write itself, so exec lets no cycles pass and this
  // Getstat arrives well before GetID's INT2 is due.
  exec(0x01);  // within 33,868 cycles of GetID
  // All ones is wait_irq's answer when its limit runs out, here far beyond the 33,868 cycles GetID
  // would have needed.
  EXPECT_EQ(wait_irq(100000000), ~uint64_t{0});

  exec(0x1A);
  uint64_t after = 0;
  auto r = second_response(&after);
  EXPECT_EQ(r.first, 2);
  EXPECT_EQ(r.second, Bytes({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
}

// One command on a freshly reset drive, with or without a disc, and the interrupt type and
// response bytes it must give at once.
struct TableCase {
  const char* name;
  bool disc;
  uint8_t cmd;
  Bytes params;
  int type;
  Bytes bytes;
};

TEST(CdromCommands, FirstResponsesByteForByte) {
  const TableCase cases[] = {
      {"getstat", true, 0x01, {}, 3, {0x02}},
      {"setloc short", true, 0x02, {0x00, 0x02}, 3, {0x02}},
      {"not implemented 04", true, 0x04, {}, 5, {0x03}},
      {"not implemented 12", true, 0x12, {}, 5, {0x03}},
      {"unknown 00", true, 0x00, {}, 5, {0x03}},
      {"unknown 1f", true, 0x1F, {}, 5, {0x03}},
      {"motor on while on", true, 0x07, {}, 5, {0x03, 0x20}},
      {"getparam", true, 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
      {"gettn", true, 0x13, {}, 3, {0x02, 0x01, 0x02}},
      {"gettn no disc", false, 0x13, {}, 3, {0x10, 0x01, 0x01}},
      {"gettd lead-out AA", true, 0x14, {0xAA}, 3, {0x02, 0x00, 0x12}},  // 790 + 150 = 00:12
      {"gettd lead-out 00", true, 0x14, {0x00}, 3, {0x02, 0x00, 0x12}},
      {"gettd track 2", true, 0x14, {0x02}, 3, {0x02, 0x00, 0x10}},       // 640 + 150 = 00:10
      {"gettd no disc", false, 0x14, {0x01}, 5, {0x11, 0x80}},
      {"seekl no disc", false, 0x15, {}, 5, {0x15}},
      {"readn no disc", false, 0x06, {}, 5, {0x11}},
      {"play no disc", false, 0x03, {}, 5, {0x11}},
      {"play data track", true, 0x03, {0x01}, 5, {0x03, 0x10}},
      {"play track 3", true, 0x03, {0x03}, 5, {0x03, 0x10}},
      {"test 20", true, 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
      {"test 04", true, 0x19, {0x04}, 3, {0x02}},
      {"getlocl idle", true, 0x10, {}, 3, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"getlocp idle", true, 0x11, {}, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const TableCase& c : cases) {
    reset(c.disc ? game_cue().c_str() : nullptr);
    // The parameters go in without selecting a bank first, which relies on the reset leaving bank
    // 0 selected. Nothing steps the drive before the checks, so only the immediate response is
    // seen.
    for (uint8_t p : c.params) wr(2, p);
    wr(1, c.cmd);
    EXPECT_EQ(irq_flag(), c.type) << c.name;
    EXPECT_EQ(response(), c.bytes) << c.name;
  }
}

TEST(CdromCommands, SecondResponsesAndTheirDelays) {
  struct Case {
    const char* name;
    uint8_t cmd;
    int64_t delay;
    int type;
    Bytes bytes;
  };
  const Case cases[] = {
      {"init", 0x0A, 131072, 2, {0x02}},
      {"pause idle", 0x09, 5000, 2, {0x02}},
      {"stop", 0x08, 30000, 2, {0x00}},
      {"seekl near", 0x15, 2048, 2, {0x22}},
      {"getid", 0x1A, 33868, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}},
  };
  for (const Case& c : cases) {
    reset(game_cue().c_str());
    command(c.cmd);
    // Taken at the command's own cycle, so the delay runs from the command to its second
    // interrupt. The first one has to be acknowledged in between: wait_irq returns at once while a
    // type is still set.
    const uint64_t t0 = psx_cycle_count;
    wait_irq();
    response();
    ack();
    uint64_t t = wait_irq();
    EXPECT_EQ(static_cast<int64_t>(psx_cycle_count - t0), c.delay) << c.name << " " << t;
    EXPECT_EQ(irq_flag(), c.type) << c.name;
    EXPECT_EQ(response(), c.bytes) << c.name;
    ack();
  }
}

TEST(CdromCommands, SeekDistanceAndScaledDelays) {
  struct Case {
    const char* name;
    int32_t divisor;
    int32_t budget;
    uint8_t cmd;
    Bytes setloc;
    int64_t delay;
  };
  // Up to 16 sectors counts as near, in either direction: 00:01:58 is frame 133, so LBA -17, and
  // is far. A divisor shortens the delay, 1,806,336 / 2 = 903,168, but not below 500: 2,048 / 8 =
  // 256 comes out as 500. At divisor 0 the budget sets it: 564,480 / 32 = 17,640.
  const Case cases[] = {
      {"seek 16 away", 1, 32, 0x15, {0x00, 0x02, 0x16}, 2048},
      {"seek 17 away", 1, 32, 0x15, {0x00, 0x02, 0x17}, 1806336},
      {"seek 17 back", 1, 32, 0x15, {0x00, 0x01, 0x58}, 1806336},
      {"seek far at divisor 2", 2, 32, 0x16, {0x00, 0x02, 0x17}, 903168},
      {"seek near at divisor 8", 8, 32, 0x15, {0x00, 0x02, 0x01}, 500},
      {"motor at divisor 0", 0, 32, 0x07, {}, 17640},
      {"stop at divisor 0 budget 4096", 0, 4096, 0x08, {}, 500},
  };
  for (const Case& c : cases) {
    reset(game_cue().c_str());
    cdrom_set_speed(c.divisor);
    cdrom_set_instant_rate(c.budget);
    // Motor-on answers with an error while the motor runs, so Stop goes first, and its second
    // interrupt is taken too before the timed command.
    if (c.cmd == 0x07) exec(0x08), wait_irq(), response(), ack();  // motor off first
    if (!c.setloc.empty()) {
      // The first Setloc names LBA 0, which makes the second one's distance equal to its own LBA.
      exec(0x02, {0x00, 0x02, 0x00});
      exec(0x02, {c.setloc[0], c.setloc[1], c.setloc[2]});
    }
    command(c.cmd);
    const uint64_t t0 = psx_cycle_count;
    wait_irq();
    response();
    ack();
    wait_irq();
    EXPECT_EQ(static_cast<int64_t>(psx_cycle_count - t0), c.delay) << c.name;
    EXPECT_EQ(irq_flag(), 2) << c.name;
    ack();
  }
}

TEST(CdromRead, ReadNTimingAndSectorsThroughTheDataRegister) {
  reset(game_cue().c_str());
  exec(0x0E, {0x80});
  exec(0x02, {0x00, 0x02, 0x16});
  command(0x06);
  EXPECT_EQ(irq_flag(), 3);
  EXPECT_EQ(response(), Bytes({0x22}));
  const uint64_t t0 = psx_cycle_count;
  ack();
  for (uint32_t i = 0; i < 4; ++i) {
    wait_irq();
    // Measured from the command rather than from the previous sector, so a drift would add up: the
    // fourth is due at 451,584 + 3 * 225,792 = 1,128,960. Register reads take no cycles here, so
    // emptying the sector does not shift the schedule.
    EXPECT_EQ(psx_cycle_count - t0, 451584u + 225792u * i) << i;
    EXPECT_EQ(irq_flag(), 1);
    EXPECT_EQ(response(), Bytes({0x22}));
    // Bit 7 of the request register opens the sector to the data register; status bit 6 then stays
    // set until its last byte is read.
    wr(3, 0x80);
    EXPECT_EQ(rd(0) & 0x40, 0x40);
    EXPECT_EQ(read_data(2048), image_user(16 + i)) << i;
    EXPECT_EQ(rd(0) & 0x40, 0);
    EXPECT_EQ(rd(2), 0);  // exhausted
    wr(3, 0x00);  // rewinds: the sector can be read again
    wr(3, 0x80);
    const Bytes user = image_user(16 + i);
    EXPECT_EQ(read_data(4), Bytes(user.begin(), user.begin() + 4));
    wr(3, 0x00);
    ack();
  }
  // Pause answers with its own change made; at double speed from LBA 20
  // its second response comes 20 x 42,596 / 4,500 + 1,124,584 cycles later.
  command(0x09);
  EXPECT_EQ(response(), Bytes({0x02}));
  const uint64_t t1 = psx_cycle_count;
  ack();
  auto done = second_response();
  EXPECT_EQ(done, std::make_pair(2, Bytes({0x02})));
  // In integer arithmetic 851,920 / 4,500 is 189, so the whole wait is 1,124,773 cycles.
  EXPECT_EQ(psx_cycle_count - t1, 20u * 42596 / 4500 + 1124584);
}

TEST(CdromCommands, GetlocPWhileReadingGivesRelativeAndAbsolutePositions) {
  reset(game_cue().c_str());
  // The answer holds track 1, index 1, the position within the track and the absolute one. Track 1
  // starts at 00:02:00, so 00:15:25 is 00:13:25 into it.
  exec(0x02, {0x00, 0x15, 0x25});  // absolute 00:15:25 = LBA 1000
  exec(0x06);
  // Before the first sector: the next read position.
  EXPECT_EQ(exec(0x11).second, Bytes({0x01, 0x01, 0x00, 0x13, 0x25, 0x00, 0x15, 0x25}));
}

TEST(CdromCommands, AnAcknowledgeDeliversTheDueSecondResponseBeforeTheQueuedCommand) {
  reset(game_cue().c_str());
  command(0x1A);  // GetID: INT3 now, INT2 33,868 cycles later
  EXPECT_EQ(irq_flag(), 3);
  EXPECT_EQ(response(), Bytes({0x02}));
  command(0x01);  // Getstat, written under the INT3: queued
  // GetID's INT2 falls due on exactly this cycle with the INT3 still set, so the ack below finds
  // both it and the queued Getstat waiting.
  step(33868);
  EXPECT_EQ(irq_flag(), 3) << "nothing is delivered over an unacknowledged interrupt";
  ack();
  EXPECT_EQ(irq_flag(), 2) << "GetID's identification first";
  EXPECT_EQ(response(), Bytes({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
  ack();
  EXPECT_EQ(irq_flag(), 3) << "then the queued Getstat";
  EXPECT_EQ(response(), Bytes({0x02}));
  ack();
}

TEST(CdromRead, SlotSizesByModeAndImage) {
  struct Case {
    const char* image;
    uint8_t mode;
    uint32_t words;
  };
  // The slot size follows from mode bit 5 and the image: 512 words are the 2,048 user bytes, 585
  // are 2,340 bytes, and the ISO image gives 515, or 2,060 bytes, 12 more than the user data.
  const Case cases[] = {{"game.cue", 0x80, 512}, {"game.cue", 0xA0, 585}, {"vol.iso", 0xA0, 515}};
  for (const Case& c : cases) {
    reset(fx::path(c.image).c_str());
    exec(0x0E, {c.mode});
    exec(0x02, {0x00, 0x02, 0x20});
    exec(0x06);
    wait_irq();
    response();
    EXPECT_EQ(cdrom_dma_sector_word_count(), c.words) << c.image;
    wr(3, 0x80);
    EXPECT_EQ(cdrom_dma_ready(), 1);
    uint32_t w0 = cdrom_dma_read();
    if (c.mode & 0x20) {
      EXPECT_EQ(w0, 0x02200200u) << c.image;  // BCD 00:02:20, mode 2
    } else {
      uint32_t expect;
      std::memcpy(&expect, image_user(20).data(), 4);
      EXPECT_EQ(w0, expect);
    }
    if (std::string(c.image) == "game.cue" && (c.mode & 0x20)) {
      Bytes rest(2336);
      // The header word is already read, so 584 words remain. They match the raw sector from byte
      // 16, behind 12 bytes of sync and 4 of header.
      for (uint32_t i = 0; i < 584; ++i) {
        uint32_t w = cdrom_dma_read();
        std::memcpy(&rest[i * 4], &w, 4);
      }
      EXPECT_EQ(rest, image_raw(20, 16, 2336));
    }
  }
}

TEST(CdromRead, DataReadyUnderAnotherInterruptIsHeldThenPresented) {
  reset(game_cue().c_str());
  exec(0x0E, {0x80});
  exec(0x02, {0x00, 0x02, 0x00});
  exec(0x06);
  wait_irq();  // INT1 for LBA 0
  response();
  ack();
  command(0x01);  // INT3 now unacknowledged
  response();
  run_for(225792);  // LBA 1 due: held
  EXPECT_EQ(irq_flag(), 3);
  CdromDebugSnapshot snap;
  cdrom_debug_snapshot(&snap);
  EXPECT_EQ(snap.int1_pending_now, 1);
  // The counter may hold losses from earlier tests, so only its growth is checked.
  const uint64_t lost0 = snap.int1_lost;
  // Only one data-ready can be held. The INT3 is still set, so the one for LBA 2 pushes out the
  // one for LBA 1 and counts as lost.
  run_for(225792);  // LBA 2 replaces it
  cdrom_debug_snapshot(&snap);
  EXPECT_EQ(snap.int1_lost, lost0 + 1);
  exec(0x09);  // keep the reading bit in the held status: queue-free ack path
  // (the held interrupt was cleared by the Pause)
  cdrom_debug_snapshot(&snap);
  EXPECT_EQ(snap.int1_pending_now, 0);

  // Again, acknowledging: the held INT1 comes 500 cycles after the ack.
  reset(game_cue().c_str());
  exec(0x0E, {0x80});
  exec(0x02, {0x00, 0x02, 0x00});
  exec(0x06);
  wait_irq();
  response();
  ack();
  command(0x01);
  run_for(225792);
  EXPECT_EQ(response(), Bytes({0x22}));
  ack();
  const uint64_t t0 = psx_cycle_count;
  wait_irq();
  EXPECT_EQ(psx_cycle_count - t0, 500u);
  EXPECT_EQ(irq_flag(), 1);
  EXPECT_EQ(response(), Bytes({0x22}));
  wr(3, 0x80);
  // The data belongs to the held interrupt: LBA 1, not the LBA 0 sector that was announced first
  // and never read.
  EXPECT_EQ(read_data(2048), image_user(1));
}

TEST(CdromLid, ReinsertOpensWithAnErrorAndClosesTwoSecondsLater) {
  reset(game_cue().c_str());
  // No interrupt is outstanding after the reset, so the lid error can be presented at once.
  debug_force_cd_reinsert();
  EXPECT_EQ(irq_flag(), 5);
  EXPECT_EQ(response(), Bytes({0x11, 0x08}));
  EXPECT_EQ(cdrom_has_disc(), 0);
  ack();
  EXPECT_EQ(exec(0x01).second, Bytes({0x11}));
  EXPECT_EQ(exec(0x06).second, Bytes({0x11}));  // no disc while open
  EXPECT_EQ(exec(0x13).second, Bytes({0x11, 0x01, 0x01}));  // one track, as without a disc
  // Two seconds at 33,868,800 cycles each.
  run_for(67737600);
  EXPECT_EQ(cdrom_has_disc(), 1);
  // The shell-open bit outlives the closing by one status read: the first Getstat still reports
  // 0x10 and clears it for the second.
  EXPECT_EQ(exec(0x01).second, Bytes({0x12}));
  EXPECT_EQ(exec(0x01).second, Bytes({0x02}));
  EXPECT_EQ(exec(0x13).second, Bytes({0x02, 0x01, 0x02}));
}

TEST(CdromLid, ErrorWaitsForTheFlagsToClear) {
  reset(game_cue().c_str());
  command(0x01);
  // Getstat's INT3 is still set, so the error has to wait: the response stays Getstat's until the
  // ack brings the INT5.
  debug_force_cd_reinsert();
  EXPECT_EQ(response(), Bytes({0x02}));
  ack();
  EXPECT_EQ(irq_flag(), 5);
  EXPECT_EQ(response(), Bytes({0x11, 0x08}));
}

}  // namespace
