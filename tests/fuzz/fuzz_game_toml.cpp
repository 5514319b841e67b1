// game.toml: the loader and its validation; a bad file throws with a reason
// and returns nothing partial. The loader is the oracle of the file's other
// readers: the setup host's disc list reads the discs it reads, and the
// launcher's [controller] edit (the multitap flag, set to the input's size
// parity) leaves a file the loader takes again, with that flag and
// everything else as before.
#include "tests/fuzz/fuzz_common.h"

#include "config/game_config.h"
#include "config/game_toml_edit.h"
#include "config/toml_read.h"
#include "launcher/codegen_apply.h"

#include <optional>
#include <tuple>

namespace {

using PSXBrenmarkV4::GameConfig;

std::optional<GameConfig> load(const std::string& path) {
  try {
    return PSXBrenmarkV4::load_game_config(path);
  } catch (const std::exception& e) {
    fuzz::expect_refusal(e);
    return std::nullopt;
  }
}

// What the [controller] edit must not change.
auto kept(const GameConfig& g) {
  const auto& r = g.runtime;
  return std::make_tuple(g.name, g.id, g.region, g.players, g.exe_path, g.load_address, g.entry_pc, g.text_size,
                         g.stack_base, g.discs, g.disc_serials, g.has_disc_crc, g.disc_crc, g.disc_sha1,
                         r.p1_pad_mode, r.p2_pad_mode, r.has_pad_modes, r.p1_device, r.p2_device, r.deadzone,
                         r.multitap_port, r.anti_deadzone, r.legacy_pad_config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = fuzz::fresh_dir("game_toml");
  const std::string path = dir + "/game.toml", edited = dir + "/edited.toml";
  fuzz::write_file(path, data, size);
  const std::optional<GameConfig> config = load(path);
  if (!config) return 0;

  std::vector<std::string> discs;
  FUZZ_CHECK(read_game_discs(path, &discs), "the setup host reads the discs of a file the game takes");
  FUZZ_CHECK(discs.size() == config->discs.size(), "the setup host reads as many discs as the game");
  for (size_t i = 0; i < discs.size(); ++i) {
    FUZZ_CHECK(PSXBrenmarkV4::cfg::resolve(config->project_root, discs[i]) == config->discs[i],
               "the setup host reads the discs the game reads");
  }

  const bool flag = size & 1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(edited, PSXBrenmarkV4::upsert_controller_bool_text(text, "multitap_analog", flag));
  const std::optional<GameConfig> after = load(edited);
  FUZZ_CHECK(after.has_value(), "the [controller] edit leaves a file the game takes");
  FUZZ_CHECK(after->runtime.has_multitap_analog && after->runtime.multitap_analog == flag,
             "the [controller] edit sets its flag");
  FUZZ_CHECK(kept(*after) == kept(*config), "the [controller] edit changes nothing else");
  return 0;
}
