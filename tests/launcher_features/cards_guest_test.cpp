// A card the launcher made, bound as the front end binds it, read by a guest
// program on TESTBIOS through the memory-card protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_cards.h"
#include "launcher_features/feature_fixture.h"
#include "runtime/devices/memcard.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"

namespace {

constexpr uint32_t kResult = 0x1F0000u;

TEST(LauncherCardsGuest, NewCardReadsAsACardInTheGuest) {
  lf::Bench b;
  b.init();
  const std::string card = b.dir.file("made.mcd");
  ASSERT_EQ(launcher_model_new_memcard(b.m, 0, card.c_str()), 1);

  psx_test::GuestMachine g(psx_test::guest_rom("card_io"));
  const std::string other = b.dir.file("other.mcd");
  const MemcardSlotConfig slots = {b.m->settings.memcard_path[0], 1, other.c_str(), 1};
  memcard_init_slots(b.dir.path().c_str(), &slots);
  g.run();

  // The program's second transaction reads sector 0: ten reply bytes, then
  // the sector.
  std::vector<uint8_t> fresh(MEMCARD_SIZE);
  memcard_format(fresh.data());
  const uint8_t* read = memory_get_ram_ptr() + kResult + 8 + 2;
  EXPECT_EQ(read[10], 'M');
  EXPECT_EQ(read[11], 'C');
  EXPECT_EQ(std::vector<uint8_t>(read + 10, read + 138), std::vector<uint8_t>(fresh.begin(), fresh.begin() + 128));
  memcard_init_slots(nullptr, nullptr);
}

}  // namespace
