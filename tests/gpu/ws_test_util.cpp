#include "ws_test_util.h"

namespace ws_test {

void WsTest::SetUp() {
  GpuTest::SetUp();
  gpu_write_gp1(0x03000000u);  // display on
  reset_widescreen();
}

void WsTest::TearDown() {
  reset_widescreen();
  GpuTest::TearDown();
}

}  // namespace ws_test
