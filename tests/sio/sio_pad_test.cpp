// Controller protocol: reads, IDs, configuration mode, rumble, type requests,
// legacy rules, and the front end's setters.
#include <gtest/gtest.h>

#include "runtime/devices/sio.h"
#include "sio_fixture.h"

namespace siotest {
namespace {

// Port 0 holds a digital pad with one button down: a held button is a 0 bit, so 0xFFFE shows up as
// FE FF in replies. The pad is set up after the base SetUp because that initialises the port.
class SioPad : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFE);
  }
  std::string poll(const std::vector<uint8_t>& bytes, int port = 0) { return hex(rx_bytes(transaction(port, bytes))); }
  // The reply that turns configuration mode on still carries the normal ID, and F3 appears from
  // the next transaction. Since 41 is expected, the pad must be digital when this is called. The
  // first five characters cover two bytes.
  void enter_config() { ASSERT_EQ(poll({0x01, 0x43, 0x00, 0x01, 0x00}).substr(0, 5), "FF 41"); }
};

TEST_F(SioPad, DigitalReadAcknowledgesAllButTheLastByte) {
  const auto r = transaction(0, {0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(hex(rx_bytes(r)), "FF 41 5A FE FF");
  EXPECT_EQ(acks(r), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(SioPad, AnalogReadSendsTheRightStickFirst) {
  sio_set_pad_analog(0, 1, 0x0A, 0x14, 0x1E, 0x28);
  const auto r = transaction(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(hex(rx_bytes(r)), "FF 73 5A FE FF 1E 28 0A 14");
  EXPECT_FALSE(r.back().ack);
  EXPECT_TRUE(r[7].ack);
}

TEST_F(SioPad, EmptyPortNeverAcknowledges) {
  const auto r = transaction(1, {0x01, 0x42});
  EXPECT_EQ(r, (std::vector<Reply>{{0xFF, false}, {0xFF, false}}));
}

TEST_F(SioPad, ConfigurationModeAndItsTable) {
  enter_config();
  EXPECT_EQ(poll({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), "FF F3 5A 03 00 01 02 01 00");
  // The pad is still digital here, yet configuration mode gives it the nine-byte reply with
  // centred sticks.
  EXPECT_EQ(poll({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}), "FF F3 5A FE FF 80 80 80 80") << "sticks in config mode";
  struct Case {
    uint8_t cmd;
    const char* reply;
  } cases[] = {
      {0x46, "FF F3 5A 00 00 01 02 00 0A"}, {0x47, "FF F3 5A 00 00 02 00 01 00"},
      {0x4C, "FF F3 5A 00 00 00 04 00 00"}, {0x4D, "FF F3 5A FF FF FF FF FF FF"},
      {0x4F, "FF F3 5A 00 00 00 00 00 00"}, {0x43, "FF F3 5A 00 00 00 00 00 00"},
  };
  // The fourth byte is 01 throughout so that 0x43, the last case, keeps configuration mode on; 00
  // there would leave it.
  for (const Case& c : cases) {
    EXPECT_EQ(poll({0x01, c.cmd, 0x00, 0x01, 0, 0, 0, 0, 0}), c.reply) << std::hex << int(c.cmd);
  }
  EXPECT_EQ(poll({0x01, 0x40, 0x00}), "FF FF FF") << "a command outside the table";
  // 0x44 with 01 03: analog and locked.
  EXPECT_EQ(poll({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0}), "FF F3 5A 00 00 00 00 00 00");
  EXPECT_EQ(sio_get_pad_analog(0), 1);
  // The fifth reply byte has gone from 00 to 01 because the pad is now analog.
  EXPECT_EQ(poll({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), "FF F3 5A 03 01 01 02 01 00");
  // Leaving is answered with F3 as well; the following transaction is the first to show the normal
  // ID.
  EXPECT_EQ(poll({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0}), "FF F3 5A 00 00 00 00 00 00");
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}), "FF 73 5A FE FF") << "out of config mode, analog";
  EXPECT_EQ(poll({0x01, 0x45, 0x00}), "FF FF FF") << "config commands need config mode";
}

TEST_F(SioPad, RumbleMapRoutesReadParametersToTheMotors) {
  enter_config();
  // Each map entry routes one parameter byte of a later 0x42: 00 to the small motor, 01 to the
  // large one, FF to neither. So 0x40 ends up in small and 0xC0 in large.
  poll({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  poll({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  poll({0x01, 0x42, 0x00, 0x40, 0xC0});
  uint8_t small = 0, large = 0;
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
  EXPECT_EQ(small, 0x40);
  EXPECT_EQ(large, 0xC0);
  sio_set_pad_config_capable(0, 0);
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
  EXPECT_EQ(large, 0);
  EXPECT_EQ(poll({0x01, 0x43, 0x00, 0x01}), "FF FF FF FF") << "0x43 unanswered without config capability";
}

// Requests are made in configuration mode, after 0x44 with 03 has locked the type, and after 0x44
// with 02 has unlocked it. Of these three only the last takes effect. Each stage asks again
// because 0x44 drops a waiting request.
TEST_F(SioPad, TypeRequestWaitsWhileConfiguringOrLocked) {
  enter_config();
  sio_request_pad_type(0, 1);
  poll({0x01, 0x42, 0x00});
  EXPECT_EQ(sio_get_pad_analog(0), 0) << "not applied in config mode";
  poll({0x01, 0x44, 0x00, 0x00, 0x03, 0, 0, 0, 0});  // digital, locked
  poll({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  sio_request_pad_type(0, 1);
  poll({0x01, 0x42, 0x00});
  EXPECT_EQ(sio_get_pad_analog(0), 0) << "not applied while locked";
  enter_config();
  poll({0x01, 0x44, 0x00, 0x00, 0x02, 0, 0, 0, 0});  // unlock (and digital, request dropped)
  poll({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  sio_request_pad_type(0, 1);
  // The change comes before the ID is sent, so the very transaction that applies the request
  // already answers 73.
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}).substr(0, 5), "FF 73") << "applied at the next idle byte";
  sio_request_pad_type(0, 1);
  // The pad is analog by now and another analog request is waiting; the mode given here has to
  // win, which the ID 41 shows.
  sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}).substr(0, 5), "FF 41") << "set_pad_analog drops the request";
}

TEST_F(SioPad, LegacyConfigurationRules) {
  sio_set_legacy_cfg(1);
  // Under the legacy rules 0x43 gets the long F3 reply without changing the mode. 0x46 and 0x4D
  // are likewise answered outside configuration mode, while 0x44 and 0x4F are not.
  EXPECT_EQ(poll({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}), "FF F3 5A 00 00 00 00 00 00");
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}), "FF 41 5A FE FF") << "never entered config mode";
  EXPECT_EQ(poll({0x01, 0x44, 0x00}), "FF FF FF");
  EXPECT_EQ(poll({0x01, 0x4F, 0x00}), "FF FF FF");
  EXPECT_EQ(poll({0x01, 0x46, 0, 0, 0, 0, 0, 0, 0}), "FF F3 5A 00 00 01 02 00 0A");
  EXPECT_EQ(poll({0x01, 0x4D, 0x00, 0x00, 0x01, 0, 0, 0, 0}), "FF F3 5A 00 00 00 00 00 00");
  // The map is 00 01 00 00 00 00, but a digital read has only two parameter bytes, so the trailing
  // zeros cannot overwrite small.
  poll({0x01, 0x42, 0x00, 0x33, 0x44});
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  EXPECT_EQ(small, 0x33) << "the map 0x4D stored drives the motors";
  EXPECT_EQ(large, 0x44);
}

TEST_F(SioPad, SettersAndGettersIgnoreOtherPorts) {
  // One value below the two valid ports, one just past them and one far past.
  for (int port : {-1, 2, 100}) {
    sio_set_pad_state_slot(port, 0x1234);
    sio_set_pad_connected(port, 1);
    sio_set_pad_analog(port, 1, 1, 2, 3, 4);
    sio_request_pad_type(port, 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(port), -1);
    EXPECT_EQ(sio_get_pad_connected(port), 0);
    EXPECT_EQ(sio_get_pad_analog(port), 0);
    uint8_t s[4] = {};
    sio_get_pad_sticks(port, s);
    EXPECT_EQ(s[0], 0x80);
    // Starting from 9 proves that the getter writes zeros even for a port it rejects.
    uint8_t small = 9, large = 9;
    EXPECT_EQ(sio_get_pad_rumble(port, &small, &large), 0);
    EXPECT_EQ(small | large, 0);
  }
  // These last checks show that 0x1234 and the connect calls reached neither real port.
  EXPECT_EQ(sio_get_pad_buttons(), 0xFFFE);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
  EXPECT_EQ(sio_get_pad_connected(1), 0);
}

TEST_F(SioPad, UnpluggingStopsTheMotors) {
  enter_config();
  poll({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  poll({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
  poll({0x01, 0x42, 0x00, 0x40, 0xC0});
  sio_set_pad_connected(0, 0);
  // Plugging the pad back in must not bring back the old strengths, 0x40 and 0xC0.
  sio_set_pad_connected(0, 1);
  uint8_t small = 9, large = 9;
  sio_get_pad_rumble(0, &small, &large);
  EXPECT_EQ(small | large, 0);
}

TEST_F(SioPad, NetplayCanonicalState) {
  sio_set_pad_analog(0, 1, 1, 2, 3, 4);
  // Port 0 is analog with every button held and port 1 is empty, so both must change to become
  // connected digital pads with nothing pressed.
  sio_set_pad_state_slot(0, 0x0000);
  sio_netplay_canonicalize_session_pads();
  EXPECT_EQ(sio_get_pad_connected(1), 1);
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}, 1), "FF 41 5A FF FF");
  EXPECT_EQ(poll({0x01, 0x42, 0x00, 0x00, 0x00}, 0), "FF 41 5A FF FF");
}

TEST_F(SioPad, MultitapIsAbsent) {
  sio_set_multitap(1);
  EXPECT_EQ(sio_get_multitap(), 0);
  EXPECT_EQ(sio_pad_on_multitap(0), 0);
  // The multitap cannot be switched on, yet its analog setting is kept, and any nonzero value such
  // as 5 is stored as 1.
  EXPECT_EQ(sio_set_multitap_analog(5), 1);
  EXPECT_EQ(sio_get_multitap_analog(), 1);
}

}  // namespace
}  // namespace siotest
