/*
 * Puts the widescreen settings back before and after each test, so none carries over, and checks
 * buffer writers for overruns.
 */
#include "ws_test_util.h"

#include <vector>

#include "runtime/gpu/widescreen.h"

namespace ws_test {

void WsTest::SetUp() {
  GpuTest::SetUp();
  gpu_write_gp1(0x03000000u);  // display on
  reset_widescreen();
}

void WsTest::wide_320x240(int mode) {
  gpu_write_gp1(0x08000001u);                               // 320 wide
  gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);  // 240 lines
  gpu_ws_set_full_2d(1);
  gpu_ws_configure(16, 9, 0, 0, mode);
}

void WsTest::TearDown() {
  reset_widescreen();
  GpuTest::TearDown();
}

void expect_writes_within(int (*writer)(char* buf, int size), std::initializer_list<int> sizes) {
  for (int size : sizes) {
    // The 64 extra bytes keep a short overrun inside the vector, where the changed 0x5A shows it.
    std::vector<char> buf(static_cast<size_t>(size) + 64, 0x5A);
    const int n = writer(buf.data(), size);
    ASSERT_LT(n, size) << size;
    EXPECT_EQ(buf[static_cast<size_t>(n)], '\0') << size;
    for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A) << "size " << size << " byte " << i;
  }
}

}  // namespace ws_test
