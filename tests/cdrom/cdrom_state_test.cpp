// CD-ROM speed control, state section and diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_drive.h"
#include "disc_fixtures.h"
#include "frontend/frontend_hooks.h"
#include "platform/clock.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/core/psx_switch.h"
#include "support/test_support.h"

namespace fx = disc_fixtures;
using namespace cdrive;

namespace {

using Bytes = std::vector<uint8_t>;

// Starts a read at LBA 0 and returns the cycles to its first INT1.
uint64_t start_read(uint8_t mode) {
  // No cycles pass between the ReadN and its ack, so the wait's count is also the delay from the
  // command. The INT1 is left unacknowledged and its sector unread for the caller to deal with.
  reset(fx::path("game.cue").c_str());
  exec(0x0E, {mode});
  exec(0x02, {0x00, 0x02, 0x00});
  command(0x06);
  response();
  ack();
  return wait_irq();
}

// Acknowledges the interrupt at hand and waits for the next one. The sector's data is not taken,
// which matters only when a sped-up read waits for it.
uint64_t next_int1() {
  response();
  ack();
  return wait_irq();
}

// Two saves can be compared byte by byte, which the tests below use to show that a drive's state
// is unchanged.
Bytes save() {
  Bytes b(cdrom_snapshot_bytes());
  cdrom_snapshot_write(b.data());
  return b;
}

// ---- speed ----------------------------------------------------------------------

TEST(CdromSpeed, SectorPeriodsByDivisorBudgetAndMode) {
  struct Case {
    const char* name;
    int32_t divisor, budget;
    uint8_t mode;
    uint64_t first, period;
  };
  // At real speed the first sector takes two periods, and a divisor shortens both: 225,792 / 2 =
  // 112,896. Divisor 0 gives 564,480 / budget for either, so 17,640 at 32, while 4,096 would give
  // 137 and comes out at the floor of 500. The modes with bit 0x40, 0x08 or 0x20 set keep real
  // speed at whatever divisor.
  const Case cases[] = {
      {"real 2x", 1, 32, 0x80, 451584, 225792},
      {"real 1x", 1, 32, 0x00, 903168, 451584},
      {"divisor 2 at 2x", 2, 32, 0x80, 225792, 112896},
      {"instant budget 32", 0, 32, 0x80, 17640, 17640},
      {"instant budget 4096", 0, 4096, 0x80, 500, 500},
      {"divisor 4 with XA-ADPCM", 4, 32, 0xC0, 451584, 225792},
      {"divisor 4 with the filter", 4, 32, 0x88, 451584, 225792},
      {"divisor 4 with 2,340-byte sectors", 4, 32, 0xA0, 451584, 225792},
      {"instant with 2,340-byte sectors", 0, 32, 0xA0, 451584, 225792},
  };
  for (const Case& c : cases) {
    reset(fx::path("game.cue").c_str());
    cdrom_set_game_speed(c.divisor);
    cdrom_set_instant_rate(c.budget);
    // The game divisor takes effect only with this call; until then the drive runs at the divisor
    // of 1 that reset has set.
    EXPECT_EQ(cdrom_notify_game_started(), c.divisor);
    exec(0x0E, {c.mode});
    exec(0x02, {0x00, 0x02, 0x00});
    command(0x06);
    response();
    ack();
    // The guest takes each sector at once: sped-up reads wait for that.
    auto take_then_next = [] {
      response();
      ack();
      wr(3, 0x80);
      // For the 2,340-byte modes this leaves the end of the sector unread. Those run at real
      // speed, where nothing waits for the guest.
      read_data(2048);
      wr(3, 0x00);
      return wait_irq();
    };
    EXPECT_EQ(wait_irq(), c.first) << c.name;
    EXPECT_EQ(take_then_next(), c.period) << c.name;
    EXPECT_EQ(take_then_next(), c.period) << c.name;
  }
}

TEST(CdromSpeed, InstantReadsWaitForTheSectorToBeTaken) {
  reset(fx::path("game.cue").c_str());
  cdrom_set_speed(0);
  exec(0x0E, {0x80});
  exec(0x02, {0x00, 0x02, 0x00});
  exec(0x06);
  EXPECT_EQ(wait_irq(), 17640u);
  response();
  ack();
  wr(3, 0x80);
  read_data(1024);  // half of it: held
  // More than five periods of 17,640 cycles, so a countdown that was still running would have
  // brought an INT1 by now.
  run_for(100000);
  EXPECT_EQ(irq_flag(), 0);
  read_data(1024);  // the rest: the countdown goes on
  EXPECT_EQ(wait_irq(), 17640u);
  response();
  ack();
  // Never taken: held one real sector period (counted in device steps of a
  // sector period), then read anyway.
  const uint64_t held = wait_irq();
  // The hold is counted in steps of 17,640 cycles, so the next INT1 falls between 243,432 and
  // 261,072.
  EXPECT_GE(held, 225792u + 17640u);
  EXPECT_LE(held, 225792u + 2 * 17640u);

  // A sector read to its end and rewound by a data-request reset stays taken
  // across a state load.
  response();
  ack();
  wr(3, 0x80);
  read_data(2048);
  wr(3, 0x00);
  Bytes s = save();
  // This byte tells a load whether the slot still has data to be taken. The rewind put the
  // position back to 0, so the position alone could not.
  EXPECT_EQ(s[2409], 0) << "no unread bytes";
  ASSERT_EQ(cdrom_snapshot_read(s.data(), 4935), 1);
  // Had the load brought the sector back as untaken, the next one would have been held for a real
  // sector period.
  EXPECT_EQ(wait_irq(), 17640u);
}

// A guest that acknowledges each INT1, then takes its sector through the data
// register in chunks at 64 cycles a byte: 131,072 cycles a 2,048-byte sector
// and 149,760 a 2,340-byte one, slower than every sped-up period at double
// speed, faster than the real one. Sped-up or not (2,340-byte sectors keep
// real speed), every sector arrives whole.
TEST(CdromSpeed, AGuestReadingTheDataRegisterGetsEverySectorWhole) {
  for (const uint8_t mode : {0x80, 0xA0}) {
    for (const int32_t divisor : {1, 2, 4, 8, 0}) {
      // Chunks of 1, 13 and 390 bytes place the device steps differently. 13 and 390 divide 2,340
      // but not 2,048, so in the smaller mode the last chunk is a short one: 7 or 98 bytes.
      for (const size_t chunk : {1, 13, 390}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " divisor " + std::to_string(divisor) + " chunk " +
                     std::to_string(chunk));
        reset(fx::path("game.cue").c_str());
        cdrom_set_speed(divisor);
        exec(0x0E, {mode});
        exec(0x02, {0x00, 0x02, 0x16});  // LBA 16: the volume's own sectors
        command(0x06);
        response();
        ack();
        for (uint32_t lba = 16; lba < 24; ++lba) {
          ASSERT_NE(wait_irq(), ~uint64_t{0}) << "LBA " << lba;
          ASSERT_EQ(irq_flag(), 1) << "LBA " << lba;
          response();
          ack();
          const Bytes want = fx::mode2_sector(lba, mode);
          ASSERT_NE(want, fx::mode2_sector(lba + 1, mode)) << "neighbours that differ show a torn copy";
          wr(3, 0x80);
          Bytes got(want.size());
          for (size_t at = 0; at < got.size(); at += chunk) {
            const size_t n = std::min(chunk, got.size() - at);
            for (size_t i = 0; i < n; ++i) got[at + i] = rd(2);
            // Time passes only after a chunk is read, so the next sector may fall due halfway
            // through this one and must not overwrite it.
            step(64 * n);
          }
          wr(3, 0x00);
          // When all bytes agree, the first difference lies at the end, so the check compares a
          // position with the size and a failure names the first wrong byte.
          const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
          EXPECT_EQ(size_t(diff.first - got.begin()), want.size())
              << "LBA " << lba << ": the sector's bytes from there on differ";
        }
      }
    }
  }
}

TEST(CdromSpeed, InitKeepsTheGameSettingsAndBootsAtRealSpeed) {
  reset(fx::path("game.cue").c_str());
  cdrom_set_game_speed(0);
  cdrom_set_instant_rate(5000);
  // The budget is clamped to its highest value, 4,096, rather than refused.
  EXPECT_EQ(cdrom_get_instant_rate(), 4096);
  static const uint8_t kScee[4] = {'S', 'C', 'E', 'E'};
  cdrom_set_disc_scex(kScee);
  cdrom_init(fx::path("game.cue").c_str());
  EXPECT_EQ(start_read(0x80) , 451584u);  // reset sets the divisor back to 1 ...
  // The reset inside start_read put the game divisor, the budget and the region string back to
  // their defaults, so all three are set again before the second init.
  cdrom_set_game_speed(0);
  cdrom_set_instant_rate(4096);
  cdrom_set_disc_scex(kScee);
  cdrom_init(fx::path("game.cue").c_str());
  EXPECT_EQ(cdrom_notify_game_started(), 0);  // ... the game divisor stays for the game
  EXPECT_EQ(cdrom_get_instant_rate(), 4096);
  command(0x1A);
  response();
  ack();
  wait_irq();
  // The last four bytes of GetID's answer are the string given to cdrom_set_disc_scex, kept
  // through the init.
  EXPECT_EQ(response(), Bytes({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'E'}));
  ack();
}

TEST(CdromSpeed, AcceleratedReadsWaitOneRealPeriodForTheGuest) {
  EXPECT_EQ(start_read(0x80), 451584u);  // at divisor 1 nothing is held
  reset(fx::path("game.cue").c_str());
  cdrom_set_speed(0);
  exec(0x0E, {0x80});
  exec(0x02, {0x00, 0x02, 0x00});
  exec(0x06);
  wait_irq();  // INT1 for LBA 0, never acknowledged
  const uint64_t t0 = psx_cycle_count;
  CdromDebugSnapshot before;
  cdrom_debug_snapshot(&before);
  run_for(225792);
  // At divisor 0 the next sector would have come after 17,640 cycles, but the unacknowledged INT1
  // keeps LBA 0 the last one delivered.
  EXPECT_EQ(cdrom_get_delivered_lba(), 0);  // held back a whole real period
  run_for(300000 - 225792);
  CdromDebugSnapshot after;
  cdrom_debug_snapshot(&after);
  EXPECT_GT(after.accel_consumer_waits, before.accel_consumer_waits);
  EXPECT_GE(after.accel_consumer_wait_cycles - before.accel_consumer_wait_cycles, 225792u);
  // Then it was read anyway, its data-ready held under the first.
  EXPECT_EQ(after.int1_pending_now, 1);
  // The first hold has run out by now, and a second full period for LBA 2 does not fit into the
  // 300,000 cycles.
  EXPECT_EQ(cdrom_get_delivered_lba(), 1);
  EXPECT_EQ(psx_cycle_count - t0, 300000u);
}

TEST(CdromSpeed, WarmRoutesArmActivateAdvanceAndEnd) {
  reset(fx::path("game.cue").c_str());
  const int32_t a[] = {200, 300};
  const int32_t b[] = {250};
  // Both routes start at LBA 100, so a Setloc there arms them together and the one after it
  // decides: 200 picks the first route, 250 the second.
  cdrom_register_warm_route(100, a, 2, 64);
  cdrom_register_warm_route(100, b, 1, 8);
  // The four registrations below are ignored: no entries, more than 64 entries, a negative start
  // and a null list. The count stays at two.
  const int32_t bad[65] = {};
  cdrom_register_warm_route(100, bad, 0, 8);
  cdrom_register_warm_route(100, bad, 65, 8);
  cdrom_register_warm_route(-1, bad, 1, 8);
  cdrom_register_warm_route(100, nullptr, 1, 8);
  char json[512];
  auto stats = [&json] {
    cdrom_warm_route_stats_json(json, sizeof json);
    return std::string(json);
  };
  EXPECT_NE(stats().find("\"routes\":2,"), std::string::npos);
  // Turns an LBA into the BCD address Setloc takes: LBA 250 is frame 400, so 00:05:25, sent as
  // 0x00, 0x05, 0x25.
  auto setloc = [](int32_t lba) {
    const int32_t f = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
    exec(0x02, {bcd(f / 4500), bcd(f / 75 % 60), bcd(f % 75)});
  };
  setloc(100);
  EXPECT_NE(stats().find("\"armed\":1,\"active\":0"), std::string::npos);
  setloc(250);
  EXPECT_EQ(stats(),
            "\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":1,\"routes\":2,\"active_route\":1,"
            "\"arm_lba\":100,\"route_entries\":1,\"next_entry\":1,\"rate\":8,\"matches\":1,\"mismatches\":0,"
            "\"sectors\":0,\"consumer_waits\":0,\"consumer_wait_cycles\":0");
  // The route's own rate paces the read: 564,480 / 8.
  command(0x06);
  response();
  ack();
  EXPECT_EQ(wait_irq(), 70560u);
  setloc(250);  // a repeated Setloc changes nothing
  EXPECT_NE(stats().find("\"active\":1"), std::string::npos);
  // The active route has no entry left, so another address ends it and counts as a mismatch. The
  // one sector delivered before stays in the count.
  setloc(300);
  EXPECT_NE(stats().find("\"active\":0,\"routes\":2,\"active_route\":-1"), std::string::npos);
  EXPECT_NE(stats().find("\"mismatches\":1,\"sectors\":1"), std::string::npos);

  // A route is followed entry by entry, and disabling forgets it.
  setloc(100);
  setloc(200);
  setloc(300);
  EXPECT_NE(stats().find("\"active_route\":0,\"arm_lba\":100,\"route_entries\":2,\"next_entry\":2"),
            std::string::npos);
  EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
  EXPECT_NE(stats().find("\"enabled\":0,\"armed\":0,\"active\":0"), std::string::npos);
  // An init drops the registered routes as well, where disabling only forgot the progress along
  // them.
  cdrom_init(nullptr);
  EXPECT_NE(stats().find("\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0"), std::string::npos);
  EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 10), 0);
}

TEST(CdromSpeed, LoadInProgressLastsThirtyFramesAfterTheLastBurst) {
  s_frame_count = 100;
  start_read(0x80);
  EXPECT_EQ(cdrom_load_in_progress(), 1);
  // The Pause ends the stream, so no later sector can move the last burst's frame on from 100.
  // Frame 130 is then still inside the 30 frames and 131 is outside.
  exec(0x09);
  s_frame_count = 130;
  EXPECT_EQ(cdrom_load_in_progress(), 1);
  s_frame_count = 131;
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  // The frame counter is global, so it goes back to 0 for the tests that follow.
  s_frame_count = 0;
}

TEST(CdromSpeed, PostLoadBoostCapsOutstandingDelays) {
  reset(fx::path("game.cue").c_str());
  command(0x1A);
  response();
  ack();
  // This switch only turns on the log lines; the delays are capped without it, as the second half
  // shows.
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  ::testing::internal::CaptureStderr();
  cdrom_accelerate_after_savestate();
  const std::string log = ::testing::internal::GetCapturedStderr();
  unsetenv("PSX_POST_LOAD_PROBE");
  EXPECT_EQ(log,
            "cdrom: savestate clamped pending cmd=0x1A delay 33868 -> 4096\n"
            "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
  // Counted from the boost call: GetID had 33,868 cycles left, and the cap cut them to 4,096.
  EXPECT_EQ(wait_irq(), 4096u);
  EXPECT_EQ(irq_flag(), 2);
  ack();
  // The wait counts as active only while a drive delay is outstanding. With GetID answered, just
  // the vblank count of the boost remains.
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
  cdrom_savestate_boost_vblank();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);

  start_read(0x80);
  response();
  ack();
  ::testing::internal::CaptureStderr();
  cdrom_accelerate_after_savestate();  // the switch is read at every call
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A running read is capped too: the 225,792 cycles to the next sector become 4,096.
  EXPECT_EQ(wait_irq(), 4096u);
}

// ---- state section -------------------------------------------------------------

TEST(CdromSnapshot, RoundTripAtAnotherCycleKeepsRemainingCycles) {
  EXPECT_EQ(cdrom_snapshot_bytes(), 4935u);
  start_read(0x80);
  EXPECT_EQ(response(), Bytes({0x22}));
  ack();
  command(0x01);  // INT3, 5,000 cycles to its presentation
  // Of the 5,000 cycles to presentation 3,000 are left at the save, and the load has to bring back
  // that remainder, not the absolute cycle.
  step(2000);
  const Bytes a = save();
  // Moves the drive on after the save, so a load that restored nothing would leave other deadlines
  // behind.
  step(1);
  psx_cycle_count += 123456789;  // load far later
  ASSERT_EQ(cdrom_snapshot_read(a.data(), static_cast<uint32_t>(a.size())), 1);
  EXPECT_EQ(save(), a);
  // Cleared so that a raise seen below can only come from the restored deadline, 2,999 + 1 cycles
  // after the load.
  clear_line();
  step(2999);
  EXPECT_FALSE(line_raised());
  step(1);
  EXPECT_TRUE(line_raised());
  EXPECT_EQ(response(), Bytes({0x22}));
  ack();
  // The read goes on: 225,792 - 2,000 - 3,000 cycles to the next sector.
  EXPECT_EQ(wait_irq(), 225792u - 5000);
  wr(3, 0x80);
  Bytes first(4);
  for (auto& b : first) b = rd(2);
  const Bytes image = fx::read("mode2.bin");
  // The sector after the load is LBA 1, whose user data starts one raw sector of 2,352 bytes and
  // 24 more into the image.
  EXPECT_EQ(first, Bytes(image.begin() + 2352 + 24, image.begin() + 2352 + 28));
}

TEST(CdromSnapshot, HostSlotSizeAndLidComeBackSanely) {
  start_read(0x80);
  Bytes s = save();
  const int32_t big = 5000;
  // The bytes at 2413 hold the size of the sector the host is reading. A size the slot cannot hold
  // does not refuse the section: it loads, with the slot empty.
  std::memcpy(&s[2413], &big, 4);
  ASSERT_EQ(cdrom_snapshot_read(s.data(), 4935), 1);
  wr(3, 0x80);
  EXPECT_EQ(rd(0) & 0x40, 0);  // loaded empty
  // The length has to be exact: one byte short is refused, and so is a null pointer.
  EXPECT_EQ(cdrom_snapshot_read(s.data(), 4934), 0);
  EXPECT_EQ(cdrom_snapshot_read(nullptr, 4935), 0);

  reset(fx::path("game.cue").c_str());
  debug_force_cd_reinsert();
  const Bytes open = save();
  reset(fx::path("game.cue").c_str());
  ASSERT_EQ(cdrom_snapshot_read(open.data(), 4935), 1);
  EXPECT_EQ(cdrom_has_disc(), 0);
  // No cycles passed between the lid opening and the save, so the loaded drive still has the full
  // two seconds before it closes.
  run_for(67737599);
  EXPECT_EQ(cdrom_has_disc(), 0);
  run_for(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST(CdromSnapshot, HostileSectionsAreRefusedWhole) {
  struct Case {
    const char* name;
    uint32_t offset;
    int64_t value;
    int width;
    uint32_t offset2 = 0;  // a second field, when not 0
    int64_t value2 = 0;
  };
  // Several values lie just past a limit: 17 for the 16-byte FIFOs, 2,341 for a sector, 903,169
  // for a delay, 166 for a BCD-decoded byte. The pair of fields hides an overflow: 35,791,395 * 60
  // is 2,147,483,700 seconds, and adding INT32_MIN leaves a harmless 52 in 64 bits, while the
  // product does not fit in 32.
  const Case cases[] = {
      {"param_count", 37, 17, 4},          {"param_count negative", 37, -1, 4},
      {"response_read", 57, 17, 4},        {"response_count", 61, 200, 4},
      {"queued count", 4925, 17, 4},       {"index_reg", 0, 4, 1},
      {"host pos negative", 2405, -4, 4},  {"last_sector_size", 4761, 2341, 4},
      {"instant budget 0", 4891, 0, 4},    {"instant budget 4097", 4891, 4097, 4},
      {"xa history", 4864, 40000, 4},      {"xa history low", 4868, -40000, 4},
      {"read_delay", 4821, 903169, 4},     {"read_delay negative", 4821, -1, 4},
      {"cdda_delay", 4840, 903169, 4},     {"last_sector_lba", 4757, -151, 4},
      {"setloc lba", 4795, (1 << 30) + 1, 4}, {"cdda_lba", 4836, 0x7FFFFFFF, 4},
      {"read minute", 4807, 0x7FFFFFFF, 4},
      // A read position whose 64-bit LBA looks sane but overflows the drive's own.
      {"read minute with read second INT32_MIN", 4807, 35791395, 4, 4811, INT32_MIN},
      {"read minute negative", 4807, -1, 4},
      {"read second 166", 4811, 166, 4},       {"read sector 166", 4815, 166, 4},
      {"seek second 166", 4793, 166, 1},       {"seek sector 166", 4794, 166, 1},
      {"irq_flag beyond its three bits", 4, 0xE3, 1},
      {"irq_enable 0x20", 3, 0x20, 1},
      {"divisor negative", 4883, -1, 4},       {"game divisor negative", 4887, -2, 4},
  };
  start_read(0x80);
  const Bytes good = save();
  for (const Case& c : cases) {
    Bytes bad = good;
    // Copies the low bytes of the value, which relies on a little-endian host: -1 in a four-byte
    // field becomes four bytes of 0xFF.
    std::memcpy(&bad[c.offset], &c.value, static_cast<size_t>(c.width));
    if (c.offset2) std::memcpy(&bad[c.offset2], &c.value2, 4);
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), 4935), 0) << c.name;
    // A refusal must come before anything is changed: the drive still saves exactly the good
    // section.
    EXPECT_EQ(save(), good) << c.name;
  }
  EXPECT_EQ(cdrom_snapshot_read(good.data(), 4935), 1);
  // What the drive can hold loads: Setloc's largest BCD-decoded bytes.
  Bytes edge = good;
  // A BCD byte of 0xFF decodes to 15 * 10 + 15 = 165, the highest value Setloc can leave behind.
  edge[4793] = edge[4794] = 165;
  const int32_t sector = 165;
  std::memcpy(&edge[4815], &sector, 4);
  EXPECT_EQ(cdrom_snapshot_read(edge.data(), 4935), 1);
}

TEST(CdromSnapshot, HeldDataReadySavedInsideItsWindowIsStillPresented) {
  start_read(0x80);
  response();
  ack();
  command(0x01);
  run_for(225792);  // LBA 1 held under the INT3
  response();
  ack();  // arms the held INT1 500 cycles ahead
  step(200);
  const Bytes inside = save();
  reset(fx::path("game.cue").c_str());
  ASSERT_EQ(cdrom_snapshot_read(inside.data(), 4935), 1);
  // 300 cycles of the window were left at the save, yet the load arms the held INT1 a full 500
  // ahead.
  EXPECT_EQ(wait_irq(1000), 500u);
  EXPECT_EQ(irq_flag(), 1);
  EXPECT_EQ(response(), Bytes({0x22}));
}

// Every field of the section set to a value of its own that a load accepts;
// the slot the host reads is not slot 0, and two deadlines are pending.
constexpr uint64_t kPatternCycle = 5000000;

// Writes straight into the global drive state instead of going through the registers. Deadlines
// are absolute cycles, so they are set relative to the cycle the reset has just established.
void set_every_field() {
  reset(nullptr, kPatternCycle);
  CdromState& c = g_cd;
  uint8_t next = 1;
  // Each byte is the one before times 5 plus 3, modulo 256: 8, 43, 218, 69 and on, repeating only
  // after 256 bytes. The sequence runs on from one buffer to the next, so swapped or shifted
  // fields show.
  auto fill = [&next](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = next = static_cast<uint8_t>(next * 5 + 3);
  };
  c.index_reg = 2;
  c.stat_reg = 0x22;
  c.request_reg = 0x80;
  c.irq_enable = 0x1F;
  c.irq_flag = 3;
  c.cdrom_intc_request_latched = 1;
  c.cdrom_irq_generation = 0x01020304;
  c.cdrom_intc_latched_generation = 0x01020303;
  c.cdrom_irq_present_due = kPatternCycle + 3000;
  fill(c.param_fifo, sizeof c.param_fifo);
  c.param_count = 5;
  fill(c.response_fifo, sizeof c.response_fifo);
  c.response_read = 2;
  c.response_count = 9;
  // The read counter runs on past the ring's length: 13 modulo 8 is slot 5. A save has to follow
  // it there.
  c.s_ring_read = 13;  // slot 5
  CdromSectorSlot& slot = c.s_sector_ring[5];
  fill(slot.data, sizeof slot.data);
  slot.size = 2048;
  slot.pos = 100;
  slot.drained = 0;
  fill(c.last_sector_buffer, sizeof c.last_sector_buffer);
  c.last_sector_lba = 4660;
  c.last_sector_size = 2340;
  c.last_sector_frame = 777;  // written as 0
  c.last_sector_mode = 0xA0;
  c.last_sector_have_raw = 1;
  c.last_sector_raw_mode = 2;
  c.last_sector_xa_file = 1;
  c.last_sector_xa_channel = 3;
  c.last_sector_xa_submode = 0x64;
  c.last_sector_xa_coding = 0x05;
  c.seek_min = 1;
  c.seek_sec = 2;
  c.seek_sect = 3;
  c.s_setloc_lba = 4650;
  c.setloc_seek_far = 1;
  c.reading = 1;
  c.read_min = 1;
  c.read_sec = 2;
  c.read_sect = 10;
  c.mode_reg = 0xA0;
  c.read_cmd = 0x06;
  c.read_delay = 3000;
  c.filter_file = 1;
  c.filter_channel = 2;
  c.cd_muted = 1;
  c.cdda_playing = 1;
  c.cdda_track = 2;
  c.cdda_lba = 9000;
  c.cdda_delay = 4000;
  c.cdda_data_end_pending = 1;
  c.xa_data_end_pending = 1;
  c.cdda_sectors_played = 0x0102030405060708ull;
  c.xa_hist_l[0] = -123;
  c.xa_hist_l[1] = 456;
  c.xa_hist_r[0] = 789;
  c.xa_hist_r[1] = -1011;
  c.xa_stream_file = 1;
  c.xa_stream_channel = 2;
  c.xa_stream_coding = 4;
  c.xa_stream_active = 1;
  // The two divisors and the budget live outside g_cd, but the section carries them too.
  g_disc_speed_divisor = 3;
  g_game_divisor = 5;
  g_instant_max_per_frame = 77;
  c.pending.cmd = 0x1A;
  c.pending.active = 1;
  c.pending.due = kPatternCycle + 7777;
  c.pending.phase = 2;
  c.queued_cmd.cmd = 0x0E;
  fill(c.queued_cmd.params, sizeof c.queued_cmd.params);
  c.queued_cmd.count = 1;
  c.queued_cmd.active = 1;
  c.pending_dataready = 1;
  c.pending_dataready_stat = 0x22;
}

// The section of set_every_field() as an earlier build wrote it.
Bytes stored_section() {
  // A stored file, so a change of layout that writing and reading share still shows.
  const std::string s = psx_test::read_file(psx_test::source_dir() + "/tests/cdrom/fixtures/cdrom_section.bin");
  return Bytes(s.begin(), s.end());
}

TEST(CdromSnapshot, TheSectionsBytesStayThoseOfEarlierBuilds) {
  set_every_field();
  const Bytes stored = stored_section();
  ASSERT_EQ(stored.size(), 4935u);
  EXPECT_EQ(save(), stored) << "written";

  // Read into a drive in another state, at another cycle: what it writes
  // back is the same section, with the deadlines as far ahead.
  reset(nullptr, 9000000);
  ASSERT_EQ(cdrom_snapshot_read(stored.data(), 4935), 1);
  EXPECT_EQ(save(), stored) << "read back";
  // The section holds distances, not cycles: saved 3,000 and 7,777 ahead of one counter, the
  // deadlines land that far ahead of another.
  EXPECT_EQ(g_cd.cdrom_irq_present_due, 9000000u + 3000);
  EXPECT_EQ(g_cd.pending.due, 9000000u + 7777);
  // A load puts the saved sector into slot 0 whatever slot it came from, and the save after it
  // still gives the same bytes.
  EXPECT_EQ(g_cd.s_ring_read, 0u);
  EXPECT_EQ(g_cd.s_sector_ring[0].size, 2048);
  EXPECT_EQ(g_cd.last_sector_frame, 0u);

  // The fields a load reads but no save fills: the last-sector frame is
  // taken, the reserved bytes are not, and a slot without unread bytes is
  // drained.
  Bytes edited = stored;
  const uint32_t frame = 0x12345678;
  std::memcpy(&edited[4781], &frame, 4);
  std::memset(&edited[4765], 0xAA, 16);
  edited[2409] = 0;
  reset(nullptr, 9000000);
  ASSERT_EQ(cdrom_snapshot_read(edited.data(), 4935), 1);
  EXPECT_EQ(g_cd.last_sector_frame, frame);
  EXPECT_EQ(g_cd.s_sector_ring[0].drained, 1);
  // Only the slot's unread marker stays changed: the save writes the frame as 0 again and the
  // reserved bytes as they were in the stored section.
  Bytes expected = stored;
  expected[2409] = 0;
  EXPECT_EQ(save(), expected);
}

// ---- diagnostics ----------------------------------------------------------------

TEST(CdromDiag, TraceKeepsEveryAccessBySequence) {
  reset(nullptr);
  for (int i = 0; i < 70000; ++i) rd(0);
  const CdromTraceEntry* ring = nullptr;
  const uint64_t seq = cdrom_debug_get_trace(&ring);
  ASSERT_NE(ring, nullptr);
  EXPECT_GE(seq, 70000u);
  // An entry's slot is its sequence number modulo the ring size. The counter names the next entry,
  // so the newest is one below it.
  const CdromTraceEntry& e = ring[(seq - 1) % CDROM_TRACE_SIZE];
  EXPECT_EQ(e.seq, seq - 1);
  EXPECT_EQ(e.kind, 'R');
  EXPECT_EQ(e.addr, 0x1F801800u);
  EXPECT_EQ(e.val, 0x18u);
  // Samples the ring from its oldest kept entry on: each slot has to hold the sequence number that
  // maps to it.
  for (uint64_t s = seq - CDROM_TRACE_SIZE; s < seq; s += 4099) EXPECT_EQ(ring[s % CDROM_TRACE_SIZE].seq, s);
}

TEST(CdromDiag, SwitchesTraceDmaWordsAndLogReadStarts) {
  setenv("PSX_CD_DMA_TRACE", "1", 1);
  setenv("PSX_RB_CD_BISECT", "yes", 1);
  // The switches keep the value they first read, so they have to be reset once the environment is
  // set, and again after it is cleared.
  psx_switch_reset_for_tests();
  ::testing::internal::CaptureStderr();
  start_read(0x80);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("psxbrenmark: rb cd-bisect ReadN-arm cyc=", 0), 0u) << log;
  // (the Setloc before the read set its interrupt in this same cycle)
  EXPECT_NE(log.find(" rd0=451584 mode=80 div=1 cmd=06 lba=0 seek=00:02:00 irq_f=00 present_d=5000\n"),
            std::string::npos)
      << log;
  // The DMA word is read straight after the request, so the newest trace entry must be that word,
  // logged as kind D and four bytes wide.
  wr(3, 0x80);
  const uint32_t w = cdrom_dma_read();
  const CdromTraceEntry* ring = nullptr;
  const uint64_t seq = cdrom_debug_get_trace(&ring);
  const CdromTraceEntry& e = ring[(seq - 1) % CDROM_TRACE_SIZE];
  EXPECT_EQ(e.kind, 'D');
  EXPECT_EQ(e.val, w);
  EXPECT_EQ(e.w, 4);
  unsetenv("PSX_CD_DMA_TRACE");
  unsetenv("PSX_RB_CD_BISECT");
  psx_switch_reset_for_tests();
}

TEST(CdromDiag, TimingRecordsStatisticsAndBursts) {
  // Static, so the lambda given to the clock can read it without a capture.
  static uint64_t now_ns = 0;
  platform_clock_set_source([] { return now_ns; });
  s_frame_count = 1000;
  cdrom_timing_reset();
  char json[2048];
  cdrom_timing_stats_json(json, sizeof json);
  EXPECT_EQ(std::string(json).find("\"stream_starts\":0,\"records\":0,\"dropped\":0,\"data_sectors\":0"), 0u);
  EXPECT_NE(std::string(json).find("\"latency_upper_cycles\":0"), std::string::npos);

  // The burst total is not taken to start at zero, so later checks count from here.
  const uint32_t bursts0 = cdrom_get_burst_total();
  now_ns = 5000000;
  start_read(0x80);  // LBA 0 at frame 1000
  uint8_t buf[128];
  CdromLastSectorInfo info;
  // Only 8 bytes lie between offset 2,040 and the end of the 2,048-byte sector, so the copy is cut
  // to those. At the end itself nothing is copied.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 100, buf, &info), 8u);
  EXPECT_EQ(info.last_size, 2048);
  EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, buf, nullptr), 0u);
  s_frame_count = 1030;  // 30 frames later: the same burst
  now_ns = 9000000;
  next_int1();
  s_frame_count = 1061;  // 31 frames later: a new one
  next_int1();
  EXPECT_EQ(cdrom_get_burst_total(), bursts0 + 2);
  CdromBurst b[4];
  ASSERT_EQ(cdrom_get_bursts(b, 4), std::min(4, static_cast<int>(bursts0 + 2)));
  // The newest burst comes first, so the one with two sectors is at index 1. Its times are the
  // clock at its first and last sector in milliseconds: 5,000,000 ns is 5.
  EXPECT_EQ(b[0].start_frame, 1061u);
  EXPECT_EQ(b[1].start_frame, 1000u);
  EXPECT_EQ(b[1].end_frame, 1030u);
  EXPECT_EQ(b[1].sectors, 2u);
  EXPECT_EQ(b[1].start_ms, 5u);
  EXPECT_EQ(b[1].end_ms, 9u);
  EXPECT_EQ(b[1].divisor, 1u);

  cdrom_timing_stats_json(json, sizeof json);
  EXPECT_NE(std::string(json).find("\"stream_starts\":1,\"records\":3,\"dropped\":0,\"data_sectors\":3,"
                                   "\"schedule_exact\":3"),
            std::string::npos)
      << json;
  const uint64_t total = cdrom_timing_total();
  CdromTimingRecord r;
  // The newest record has index total - 1. It is the third sector read, so LBA 2, and the total
  // itself is not yet a record.
  ASSERT_EQ(cdrom_timing_record(total - 1, &r), 1);
  EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_IRQ_ARMED);
  EXPECT_EQ(r.lba, 2);
  EXPECT_EQ(cdrom_timing_record(total, &r), 0);

  // 4,097 more records: the oldest of them falls out.
  response();
  // The last INT1 stays unacknowledged, so each new sector's data-ready is held and pushes out the
  // one before; the record checked below carries both flags for that.
  run_for(uint64_t{225792} * 4097);
  EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() - 4097, &r), 0);
  EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() - 4096, &r), 1);
  EXPECT_EQ(r.flags & (CDROM_TIMING_PENDED | CDROM_TIMING_LOST), CDROM_TIMING_PENDED | CDROM_TIMING_LOST);
  // The frame counter and the clock source are global and have to go back before another test
  // runs.
  s_frame_count = 0;
  platform_clock_set_source(nullptr);
}

}  // namespace
