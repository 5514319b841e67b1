#include "launcher/launcher_sidecars.h"

#include <string>
#include <vector>

#include "launcher/codegen_host_sidecars.h"
#include "launcher/launcher_model_internal.h"
#include "platform/paths.h"

namespace {

constexpr size_t kSidecarPathLimit = 1100;  // a joined path this long is skipped
constexpr size_t kDiscTextLimit = 4160;     // the joined disc text must fit in this many bytes

struct SidecarTexts {
  std::vector<const char*> rom, disc, bios;  // lines; none removes the file
};

// dir/name ("" the working folder); beside an executable, a path inside
// its folder is stored relative to it (the install may move).
void write_in(const char* dir, const char* name, const char* const* lines, int count, bool beside_exe) {
  if (!name || !*name) return;
  std::string path;
  if (dir && *dir) {
    path = dir;
    if (path.back() != '/') path += '/';
  }
  path += name;
  if (path.size() >= kSidecarPathLimit) return;
  if (beside_exe) {
    write_sidecar_lines(path.c_str(), lines, count);
  } else {
    write_lines_file(path.c_str(), lines, count);
  }
}

void write_three(const char* dir, const SidecarTexts& t, bool beside_exe) {
  write_in(dir, "rom.cfg", t.rom.data(), int(t.rom.size()), beside_exe);
  write_in(dir, "disc.cfg", t.disc.data(), int(t.disc.size()), beside_exe);
  write_in(dir, "bios.cfg", t.bios.data(), int(t.bios.size()), beside_exe);
}

}  // namespace

extern "C" {

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* const* lines, int count) {
  write_in(dir, name, lines, count, false);
}

int lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return 0;
  const char* game = m->rom_path[0] ? m->rom_path : nullptr;
  const char* bios = m->bios_choice_offered && m->settings.bios_path[0] ? m->settings.bios_path : nullptr;
  SidecarTexts t;
  if (game) t.rom.push_back(game);
  // The built-in open BIOS chosen is an empty line: a missing bios.cfg
  // would let the next start adopt a retail image instead.
  if (m->bios_choice_offered) t.bios.push_back(bios ? bios : "");
  std::vector<const char*> discs;
  const bool set = m->disc_count > 1;
  if (set) {
    size_t joined = 0;
    for (int i = 0; i < m->disc_count; ++i) {
      discs.push_back(launcher_model_disc_path(m, i));
      joined += std::char_traits<char>::length(discs.back()) + (i ? 1 : 0);
    }
    if (joined < kDiscTextLimit && launcher_model_discs_ready_count(m) > 0) t.disc = discs;
  }
  if (t.disc.empty() && game) t.disc.push_back(game);

  write_three("", t, false);
  write_three(platform::executable_dir().c_str(), t, true);
  if (m->built_exe_path[0]) write_three(platform::parent_dir(m->built_exe_path).c_str(), t, true);

  if (set && m->persist_setup_discs) {
    const int n = m->disc_count < 8 ? m->disc_count : 8;
    return m->persist_setup_discs(m->host_user_data, discs.data(), n, bios ? bios : "");
  }
  if (m->persist_setup) return m->persist_setup(m->host_user_data, game ? game : "", bios ? bios : "");
  return 0;
}

}  // extern "C"
