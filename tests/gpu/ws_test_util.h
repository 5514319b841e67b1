// Fixture of the widescreen tests: a fresh GPU with its display on and every
// widescreen setting back at its start value.
#ifndef PSX_TESTS_GPU_WS_TEST_UTIL_H
#define PSX_TESTS_GPU_WS_TEST_UTIL_H

#include <initializer_list>

#include "gpu_test_util.h"
#include "support/ws_support.h"

namespace ws_test {

class WsTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A 320 x 240 display (the drawing tests' screen), every frame gameplay,
  // in widescreen mode `mode` at 16:9.
  static void wide_320x240(int mode);
};

// A JSON writer given buffers of each size: it returns the length written,
// ends it with a NUL, and never touches a byte at or past size.
void expect_writes_within(int (*writer)(char* buf, int size), std::initializer_list<int> sizes);

}  // namespace ws_test

#endif
