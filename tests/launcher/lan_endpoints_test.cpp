// LAN endpoints: endpoint texts, the UDP bind probe against ports this test
// holds on 127.0.0.1 (a held port blocks the 0.0.0.0 bind), the guest's bind
// port, and the network settings file in a temporary working folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/lan_endpoints.h"
#include "launcher/launcher_model.h"
#include "support/test_support.h"

namespace {

// UDP sockets bound to 127.0.0.1 for the test's lifetime.
class HeldPorts {
 public:
  // Closing the descriptors gives the ports back, so a later block of the same test can probe or
  // hold the same numbers again.
  ~HeldPorts() {
    for (int fd : fds_) close(fd);
  }
  // Binds one UDP socket and keeps it open. No reuse option is set, so a port that is already
  // bound makes this return false; callers assert on the result, since a probe against a port that
  // was not really held would prove nothing.
  bool hold(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      // Descriptors that fail to bind never reach fds_, so they have to be closed here.
      close(fd);
      return false;
    }
    fds_.push_back(fd);
    return true;
  }
  // Both ends are included: 7777 to 7808 is 32 ports. On a failure the ports bound so far stay
  // held until the object goes away.
  bool hold_range(int first, int last) {
    for (int p = first; p <= last; ++p) {
      if (!hold(p)) return false;
    }
    return true;
  }

 private:
  std::vector<int> fds_;
};

// The port is read after the last colon, so "a:b:9000" gives 9000. A leading blank, leading zeros
// and trailing letters are accepted, but a missing number or one outside 1 to 65535 gives the
// default 7777.
TEST(LanEndpoints, PortOfAnEndpoint) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"192.168.1.5:8000", 8000}, {"192.168.1.5", 7777},   {"host:", 7777},         {"host:70000", 7777},
      {"host:0", 7777},           {":7780", 7780},         {"h:99999999999", 7777}, {"h:-5", 7777},
      {"h:65535", 65535},         {"h:65536", 7777},       {"h:1", 1},              {"a:b:9000", 9000},
      {"h:8000x", 8000},          {"h: 8001", 8001},       {"", 7777},              {"h:x", 7777},
      {"h:000000000000000000000000000007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.want) << c.text;
  EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(LanEndpoints, SetPortRewritesOrLeavesAlone) {
  struct Case {
    const char* before;
    size_t size;
    int port;
    int result;
    const char* after;
  } cases[] = {
      {"10.0.0.2:7777", 96, 7790, 0, "10.0.0.2:7790"},
      {":7777", 96, 7790, 0, "0.0.0.0:7790"},
      {"", 96, 7790, 0, "0.0.0.0:7790"},
      {"10.0.0.2", 96, 7790, 0, "10.0.0.2:7790"},
      {"a:b:1", 96, 2, 0, "a:b:2"},
      {"10.0.0.2:7777", 96, 0, -1, "10.0.0.2:7777"},
      {"10.0.0.2:7777", 96, 65536, -1, "10.0.0.2:7777"},
      {"10.0.0.2", 10, 7790, -1, "10.0.0.2"},
      {"10.0.0.2", 3, 7790, -1, "10.0.0.2"},
      {"10.0.0.2:1", 14, 7790, 0, "10.0.0.2:7790"},
      {"10.0.0.2:1", 13, 7790, -1, "10.0.0.2:1"},
  };
  for (const Case& c : cases) {
    char text[96];
    std::snprintf(text, sizeof text, "%s", c.before);
    EXPECT_EQ(launcher_endpoint_set_port(text, c.size, c.port), c.result) << c.before << " " << c.size;
    // In the refused cases the expected text equals the input, so a half-written endpoint would
    // fail here.
    EXPECT_STREQ(text, c.after) << c.before << " " << c.size;
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 96, 7790), -1);
  // A host part longer than 63 bytes is cut.
  char text[96];
  // 80 letters plus ":1" is 82 characters, which fits the buffer; the cut seen below therefore
  // comes from the function and not from snprintf.
  std::snprintf(text, sizeof text, "%s:1", std::string(80, 'h').c_str());
  EXPECT_EQ(launcher_endpoint_set_port(text, sizeof text, 2), 0);
  EXPECT_EQ(std::string(text), std::string(63, 'h') + ":2");
}

TEST(LanEndpoints, ProbeSeesHeldPorts) {
  HeldPorts held;
  ASSERT_TRUE(held.hold(7790));
  // 1 means free and 0 means taken.
  EXPECT_EQ(launcher_udp_port_available(7790), 0);
  EXPECT_EQ(launcher_udp_port_available(7791), 1);
  EXPECT_EQ(launcher_udp_port_available(7791), 1) << "the probe does not keep the port";
  // Out-of-range numbers must be refused before they are narrowed to 16 bits: 65536 would turn
  // into 0, and binding port 0 succeeds on a port the system picks.
  for (int bad : {0, -1, 65536, INT_MAX, INT_MIN}) EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

// Returns the first free port at or after the start, or -1. Each block has its own HeldPorts, so
// its ports are released before the next block begins.
TEST(LanEndpoints, FreePortSearch) {
  {
    HeldPorts held;
    ASSERT_TRUE(held.hold(7777) && held.hold(7778));
    EXPECT_EQ(launcher_udp_find_free_port(7777, 32), 7779);
    EXPECT_EQ(launcher_udp_find_free_port(0, 32), 7779) << "a bad start means 7777";
    EXPECT_EQ(launcher_udp_find_free_port(70000, 0), 7779) << "a count of 0 means 32";
    // The count includes the start itself: two tries cover 7777 and 7778, both held.
    EXPECT_EQ(launcher_udp_find_free_port(7777, 2), -1);
  }
  {
    HeldPorts held;
    ASSERT_TRUE(held.hold_range(7777, 7808));
    EXPECT_EQ(launcher_udp_find_free_port(7777, 32), -1);
    // A negative count is treated like 0 and means 32 tries, which is exactly the held range.
    EXPECT_EQ(launcher_udp_find_free_port(7777, -3), -1);
    // The 33rd try is 7777 + 32 = 7809, the first port past the held ones.
    EXPECT_EQ(launcher_udp_find_free_port(7777, 33), 7809);
  }
  {
    HeldPorts held;
    ASSERT_TRUE(held.hold_range(65530, 65535));
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1) << "never past 65535";
    // The start plus this count does not fit an int, so the end of the search cannot rest on a
    // plain sum.
    EXPECT_EQ(launcher_udp_find_free_port(65535, INT_MAX), -1);
  }
}

TEST(LanEndpoints, GuestBind) {
  char out[64];
  {
    HeldPorts held;
    // The guest's search covers 32 ports from 7778 to 7809. Holding the first 31 leaves just the
    // last one, and holding 7809 as well further down makes the call fail.
    ASSERT_TRUE(held.hold_range(7778, 7808));
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
    EXPECT_STREQ(out, "0.0.0.0:7809");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 16), 0) << "\"0.0.0.0:7809\" needs 13 bytes";
    // 15 bytes would hold this text and are still refused, while 16 are accepted: the required
    // size is fixed and does not follow the port found.
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
    ASSERT_TRUE(held.hold(7809));
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), -1);
  }
  // The held ports are free again. 7777 is not held either, yet the answer is 7778, so the guest
  // leaves the default port alone.
  EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
  EXPECT_STREQ(out, "0.0.0.0:7778");
}

// The working folder moved into a temporary one for the test's lifetime.
class InTempFolder : public ::testing::Test {
 protected:
  // Load and save take no path and work relative to the working folder, which belongs to the whole
  // process. The old folder is recorded first because TearDown needs it to get back.
  void SetUp() override {
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    model_ = std::make_unique<LauncherModel>();
    // The model is used without launcher_model_init, so zeroing it is what makes its text fields
    // valid empty strings.
    std::memset(model_.get(), 0, sizeof *model_);
  }
  // Runs before dir_ is destroyed, so the process has already left the temporary folder by then.
  void TearDown() override { ASSERT_EQ(chdir(old_), 0); }
  std::string file() const { return dir_.file("saves/netplay/network settings"); }

  psx_test::TempDir dir_;
  char old_[4096] = {};
  std::unique_ptr<LauncherModel> model_;
};

using NetworkSettings = InTempFolder;

// Cuts the text to the field's size and terminates it, so a long test value cannot run into the
// next field.
void set(char* out, size_t n, const std::string& text) { std::snprintf(out, n, "%s", text.c_str()); }

TEST_F(NetworkSettings, RoundTrip) {
  LauncherNetplayUi& np = model_->np;
  set(np.lobby_server, sizeof np.lobby_server, "wss://lobby.example:8443/x");
  set(np.host_address, sizeof np.host_address, "192.168.1.5");
  set(np.port_text, sizeof np.port_text, "7790");
  // preferred_address is still empty, so the host address is written as preferred_ip. Once it is
  // set below, it takes precedence over the host address.
  np_save_network_settings(model_.get());
  EXPECT_EQ(psx_test::read_file(file()),
            "lobby_url=wss://lobby.example:8443/x\npreferred_ip=192.168.1.5\npreferred_port=7790\n");
  set(np.preferred_address, sizeof np.preferred_address, "10.0.0.9");
  np_save_network_settings(model_.get());
  EXPECT_EQ(psx_test::read_file(file()),
            "lobby_url=wss://lobby.example:8443/x\npreferred_ip=10.0.0.9\npreferred_port=7790\n");

  LauncherModel back;
  // A second, zeroed model makes sure that the values checked next come from the file.
  std::memset(&back, 0, sizeof back);
  np_load_network_settings(&back);
  EXPECT_STREQ(back.np.lobby_server, "wss://lobby.example:8443/x");
  EXPECT_STREQ(back.np.host_address, "10.0.0.9");
  EXPECT_STREQ(back.np.preferred_address, "10.0.0.9");
  EXPECT_STREQ(back.np.port_text, "7790");
}

// A break inside a value would start a new line that the loader could read as another key, so the
// save stops at the first \n or \r. An empty port still gets its line.
TEST_F(NetworkSettings, ValuesEndAtALineBreak) {
  LauncherNetplayUi& np = model_->np;
  set(np.lobby_server, sizeof np.lobby_server, "a.example\nlobby_url=evil");
  set(np.host_address, sizeof np.host_address, "10.0.0.1\rpreferred_port=1");
  set(np.port_text, sizeof np.port_text, "");
  np_save_network_settings(model_.get());
  EXPECT_EQ(psx_test::read_file(file()), "lobby_url=a.example\npreferred_ip=10.0.0.1\npreferred_port=\n");
}

TEST_F(NetworkSettings, ReadRules) {
  mkdir("saves", 0755);
  mkdir("saves/netplay", 0755);
  const std::string long_value(400, 'x');
  // A key must match exactly, so the lines with a blank before '=' or in capitals are ignored.
  // When a key repeats, the later line wins, which is why "first=second" is not seen after this
  // load.
  ASSERT_TRUE(psx_test::write_file(file(), "preferred_port=\n"
                                           "lobby_url =nope\n"
                                           "LOBBY_URL=nope\n"
                                           "no equals sign\n"
                                           "preferred_ip=10.1.2.3\r\n"
                                           "lobby_url=first=second\n"
                                           "lobby_url=" +
                                               long_value + "\n"));
  LauncherNetplayUi& np = model_->np;
  set(np.port_text, sizeof np.port_text, "7777");
  np_load_network_settings(model_.get());
  EXPECT_STREQ(np.port_text, "7777") << "an empty value keeps the port";
  EXPECT_STREQ(np.host_address, "10.1.2.3");
  EXPECT_STREQ(np.preferred_address, "10.1.2.3");
  // The long line is read in pieces of 319 bytes: the first piece sets the
  // address (cut to 255 bytes), the rest has no key.
  EXPECT_EQ(std::string(np.lobby_server), std::string(255, 'x'));

  ASSERT_TRUE(psx_test::write_file(file(), "lobby_url=first=second\n"));
  np_load_network_settings(model_.get());
  EXPECT_STREQ(np.lobby_server, "first=second") << "split at the first '='";
}

TEST_F(NetworkSettings, MissingFileAndAFolderInTheWay) {
  LauncherNetplayUi& np = model_->np;
  set(np.lobby_server, sizeof np.lobby_server, "kept");
  np_load_network_settings(model_.get());
  EXPECT_STREQ(np.lobby_server, "kept");

  ASSERT_EQ(mkdir("saves", 0755), 0);
  ASSERT_EQ(mkdir("saves/netplay", 0755), 0);
  // A folder with the file's own name makes the save fail even though its parent folders exist.
  // The failure must stay silent and leave the folder in place.
  ASSERT_EQ(mkdir("saves/netplay/network settings", 0755), 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  np_save_network_settings(model_.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  struct stat st;
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // On Linux a folder can be opened for reading and only the read fails, so this is a different
  // path from the missing file above.
  np_load_network_settings(model_.get());
  EXPECT_STREQ(np.lobby_server, "kept");
  np_save_network_settings(nullptr);
  np_load_network_settings(nullptr);
}

}  // namespace
