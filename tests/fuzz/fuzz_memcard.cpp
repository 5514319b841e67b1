// Memory-card images: the summary the launcher shows, the launcher's card
// check and the slot binding. Reading never writes the file: a refused
// image stays absent, an accepted one is not dirty.
#include "tests/fuzz/fuzz_common.h"

#include "frontend/launcher_callbacks.h"
#include "runtime/devices/memcard.h"

#include <cstring>
#include <filesystem>

// PSX_FUZZ_WRITE_SEEDS=<folder>: a freshly formatted card and one with a
// save in its first block, both made by the product's formatter.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = fuzz::seed_output_dir()) {
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> card(MEMCARD_SIZE);
    memcard_format(card.data());
    fuzz::write_file(std::string(dir) + "/formatted.mcd", card.data(), card.size());
    // Directory frame 1: first block of a one-block save.
    uint8_t* frame = card.data() + MEMCARD_SECTOR_SIZE;
    frame[0] = 0x51;
    frame[4] = 0x00;
    frame[5] = 0x20;
    frame[8] = 0xFF;
    frame[9] = 0xFF;
    std::memcpy(frame + 10, "BASLUS-00001SAVE", 16);
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
    std::memcpy(card.data() + 8192, "SC", 2);
    fuzz::write_file(std::string(dir) + "/one_save.mcd", card.data(), card.size());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::fresh_dir("memcard");
  const std::string path = dir + "/card1.mcd";
  fuzz::write_file(path, data, size);

  MemcardSummary summary;
  if (memcard_summary_path(path.c_str(), &summary)) {
    FUZZ_CHECK(summary.used_blocks >= 0 && summary.used_blocks <= MEMCARD_BLOCKS, "used blocks within the card");
  }
  BrenmarkLauncherCMemcard inspected{};
  (void)ae_memcard_inspect(path.c_str(), &inspected);

  const MemcardSlotConfig config = {path.c_str(), 1, nullptr, 0};
  memcard_init_slots(dir.c_str(), &config);
  if (memcard_is_present(0)) {
    FUZZ_CHECK(size == MEMCARD_SIZE, "only an image of the card's size is bound");
    uint8_t sector[MEMCARD_SECTOR_SIZE];
    for (int s = 0; s < MEMCARD_SECTOR_COUNT; s += 37) FUZZ_CHECK(memcard_read_sector(0, s, sector) == 0, "sectors read");
  }
  memcard_flush_all();
  const std::string after = fuzz::read_file(path);
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
             "reading a card never writes its file");
  const MemcardSlotConfig none = {nullptr, 0, nullptr, 0};
  memcard_init_slots(dir.c_str(), &none);
  return 0;
}
