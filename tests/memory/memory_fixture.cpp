/*
 * SetUp loads a patterned BIOS file through memory_init and lends the memory code the fixture's
 * own sr_ word, while the RAM helpers copy straight to and from the array and so set off no store
 * tracking.
 */
#include "memory_fixture.h"

#include <cstdlib>
#include <cstring>

#include "frontend/frontend_hooks.h"
#include "support/test_support.h"

namespace memtest {

std::vector<uint8_t> bios_image(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t w = bios_word(uint32_t(i / 4));
    std::memcpy(&v[i], &w, 4);
  }
  return v;
}

void write_ram_word(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }

uint32_t ram_word(uint32_t off) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + off, 4);
  return v;
}

bool in_fresh_process() {
  // The variable marks the child, so the rerun executes the body instead of starting yet another
  // process.
  if (std::getenv("PSX_MEMTEST_CHILD")) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  auto r = psx_test::run_process("/proc/self/exe", {filter}, {{"PSX_MEMTEST_CHILD", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return false;
}

void MemoryTest::SetUp() {
  psx_test::TempDir dir;
  auto img = bios_image(PSX_BIOS_SIZE);
  std::string path = dir.file("bios.bin");
  ASSERT_TRUE(psx_test::write_file(path, std::string(img.begin(), img.end())));
  memory_init(path.c_str());
  g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
  g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;
  sr_ = 0;
  memory_set_sr_ptr(&sr_);
}

// sr_ dies with the fixture, so the pointer lent in SetUp is withdrawn first.
void MemoryTest::TearDown() { memory_set_sr_ptr(nullptr); }

}  // namespace memtest
