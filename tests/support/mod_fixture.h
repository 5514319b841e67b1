// A mods folder for the launcher's tests: the packages a player might have
// installed, as the mod catalog reads them.
#ifndef PSX_TESTS_SUPPORT_MOD_FIXTURE_H
#define PSX_TESTS_SUPPORT_MOD_FIXTURE_H

#include <string>

namespace psx_test {

// Under root/installed: core.pack with grouped, experimental, developer and
// hidden features, integer and choice options on "wide" (Widescreen) and an
// owner file; clash.pack, whose feature writes the same bytes as core.pack's
// HUD. Both target SLUS-00001.
void write_mods(const std::string& root);

}  // namespace psx_test

#endif
