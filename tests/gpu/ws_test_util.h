// Fixture of the widescreen tests: a fresh GPU with its display on and every
// widescreen setting back at its start value.
#ifndef PSX_TESTS_GPU_WS_TEST_UTIL_H
#define PSX_TESTS_GPU_WS_TEST_UTIL_H

#include "gpu_test_util.h"
#include "support/ws_support.h"

namespace ws_test {

class WsTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace ws_test

#endif
