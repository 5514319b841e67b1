// The widescreen census: one record per drawing command, its CSV dump, and
// the paths the dump accepts.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "platform/fileio.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;

namespace {

// Sends GP0 words to the GPU and compares the census's running count and its CSV dump with exact
// expected text. The frame counter is set to a fixed number so that a dump can select this test's
// rows by frame range. Dump paths are relative, so each test makes a temporary folder its current
// directory, and teardown returns to the old one before deleting it.
constexpr uint32_t kFrame = 777777;
const char* kHeader = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";

// Runs each test in a fresh folder: the dump writes relative to it.
class WsCensus : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    char tmpl[] = "/tmp/ws_census_XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Saved before the chdir, since teardown needs the old folder to get back.
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    gpu_ws_census_set(1);
    s_frame_count = kFrame;
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    WsTest::TearDown();
  }
  static std::string read(const char* path) {
    // The marker keeps a file that could not be read apart from an empty one.
    std::string text;
    return platform::read_text_file(path, &text, 1 << 20) ? text : "<missing>";
  }
  std::string dir_;
  char old_cwd_[4096];
};

void set_camera(int16_t x, int16_t y) {
  std::memcpy(memory_get_scratchpad_ptr() + 0x176, &x, 2);
  std::memcpy(memory_get_scratchpad_ptr() + 0x186, &y, 2);
}

TEST_F(WsCensus, OneRecordPerDrawingCommand) {
  set_camera(-5, 300);
  // The low ten bits of the first word put the drawing area's left edge at 16, which both rows
  // below show as base_x.
  send({0xE3000010u, 0xE4000000u | (239u << 10) | 319u});  // not recorded
  const uint64_t before = gpu_ws_census_seq();
  gpu_set_gp0_source(0x1000);
  // Vertex x is an 11-bit signed field: 0x7FD is 2045 - 2048 = -3. The row takes x and y from the
  // first vertex and xmin and xmax, -3 and 40, from all three.
  send({0x20808080u, 0x0014000Au, 0x000507FDu, 0x00070028u});  // (10, 20) (-3, 5) (40, 7)
  gpu_set_gp0_source(0xFFFFFFFFu);
  // The sprite's width does not enter its range: xmin and xmax are both 100.
  send({0x70808080u, 0x00320064u});  // 8 x 8 at (100, 50)
  send({0x02000000u, 0, 0x00100010u});  // a fill is not a drawing command
  EXPECT_EQ(gpu_ws_census_seq(), before + 2);
  EXPECT_EQ(gpu_ws_census_dump(kFrame, kFrame, "psx_census.csv"), 2);
  EXPECT_EQ(read("psx_census.csv"), std::string(kHeader) +
                                        "777777,0x00001000,-5,300,10,20,-3,40,16,0x20,0\n"
                                        "777777,0xFFFFFFFF,-5,300,100,50,100,100,16,0x70,0\n");
  // An empty frame range writes the header alone.
  EXPECT_EQ(gpu_ws_census_dump(kFrame + 1, kFrame + 5, "empty.csv"), 0);
  EXPECT_EQ(read("empty.csv"), kHeader);
  // Switched off, nothing is recorded.
  EXPECT_EQ(gpu_ws_census_set(0), 0);
  send({0x70808080u, 0x00320064u});
  EXPECT_EQ(gpu_ws_census_seq(), before + 2);
  EXPECT_EQ(gpu_ws_census_set(3), 1);
}

TEST_F(WsCensus, DumpPathsStayInsideTheRunFolder) {
  // Gives the accepted dumps further down a row to write.
  send({0x70808080u, 0x00320064u});
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("/tmp", "out"), 0);
  ASSERT_EQ(symlink("/tmp/ws_census_elsewhere.csv", "link.csv"), 0);
  for (const char* bad : {"", "/tmp/census.csv", "../census.csv", "sub/../../census.csv", "..", "missing/c.csv",
                          "out/census.csv", "link.csv", "sub/"}) {
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, bad), -1) << bad;
  }
  EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, nullptr), -1);
  // A refused dump must not have created the link's target either.
  struct stat st;
  EXPECT_NE(stat("/tmp/ws_census_elsewhere.csv", &st), 0);
  EXPECT_GE(gpu_ws_census_dump(kFrame, kFrame, "sub/census.csv"), 1);
  EXPECT_GE(gpu_ws_census_dump(kFrame, kFrame, "./sub/census.csv"), 1);
  EXPECT_EQ(read("sub/census.csv").rfind(kHeader, 0), 0u);
}

}  // namespace
