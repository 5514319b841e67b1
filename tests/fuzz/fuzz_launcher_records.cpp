// The launcher's settings record as the model takes it from its host: any
// bytes (texts without their NUL, values out of range). The model's commit
// gives a record that a second pass through the model leaves unchanged.
#include "tests/fuzz/fuzz_common.h"

#include "launcher/launcher_model.h"
#include "launcher/launcher_records.h"

#include <cstring>
#include <filesystem>
#include <memory>

// PSX_FUZZ_WRITE_SEEDS=<folder>: the record of a model started without one,
// and an empty record.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = fuzz::seed_output_dir()) {
    std::filesystem::create_directories(dir);
    std::unique_ptr<LauncherModel> model(new LauncherModel);
    BrenmarkLauncherCSettings record;
    std::memset(&record, 0, sizeof record);
    fuzz::write_file(std::string(dir) + "/empty", reinterpret_cast<const uint8_t*>(&record), sizeof record);
    launcher_model_init(model.get(), nullptr, nullptr, nullptr);
    launcher_model_commit(model.get(), &record);
    fuzz::write_file(std::string(dir) + "/defaults", reinterpret_cast<const uint8_t*>(&record), sizeof record);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<LauncherModel> model(new LauncherModel);
  BrenmarkLauncherCSettings settings;
  std::memset(&settings, 0, sizeof settings);
  std::memcpy(&settings, data, size < sizeof settings ? size : sizeof settings);

  BrenmarkLauncherCSettings once, twice;
  std::memset(&once, 0, sizeof once);
  std::memset(&twice, 0, sizeof twice);
  launcher_model_init(model.get(), &settings, nullptr, nullptr);
  launcher_model_commit(model.get(), &once);
  // The host hands card switches as 1 (on) or -1 (off); the model keeps 0
  // for off.
  BrenmarkLauncherCSettings handed = once;
  for (int& on : handed.memcard_enabled) on = on > 0 ? 1 : -1;
  launcher_model_init(model.get(), &handed, nullptr, nullptr);
  launcher_model_commit(model.get(), &twice);
  FUZZ_CHECK(std::memcmp(&once, &twice, sizeof once) == 0, "the model's record passes through it unchanged");
  return 0;
}
