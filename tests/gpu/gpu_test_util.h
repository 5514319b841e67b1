// Helpers of the GPU tests: a fresh GPU per test, packet streams, VRAM
// checksums and a renderer table that records the calls it receives.
#ifndef PSX_TESTS_GPU_TEST_UTIL_H
#define PSX_TESTS_GPU_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"

namespace gpu_test {

inline void send(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}

inline void send(const std::vector<uint32_t>& words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}

inline uint16_t vram(int x, int y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
inline void set_vram(int x, int y, uint16_t v) { gpu_get_vram()[(y & 511) * 1024 + (x & 1023)] = v; }

inline uint32_t vram_crc() { return crc32_compute(gpu_get_vram(), 1024 * 512 * 2); }

// Every call the GPU makes on the renderer, as text ("fill_rect 16 0 32 8 7fff").
std::vector<std::string>& calls();
// Makes the recording table active; it forwards every call to the software
// instance, so VRAM changes as usual.
void use_recording_renderer();
// Calls recorded since the last clear whose text starts with prefix.
std::vector<std::string> calls_of(const std::string& prefix);

// A fresh GPU on the software renderer for every test.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace gpu_test

#endif
