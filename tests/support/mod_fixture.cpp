/*
 * Writes two mod packages to disk, each as a manifest.toml in a folder named by its id and
 * version.
 */
#include "support/mod_fixture.h"

#include <filesystem>

#include "support/test_support.h"

namespace psx_test {

void write_mods(const std::string& root) {
  const std::string core = root + "/installed/core.pack/1.0.0";
  const std::string clash = root + "/installed/clash.pack/1.0.0";
  // Both folders are made first, since write_file only opens the file and creates no directories.
  std::filesystem::create_directories(core);
  std::filesystem::create_directories(clash);
  // Of the five features only hud states default_enabled. The integer option's numbers fit
  // together: steps of 3 from 0 pass through the default 6 and end on 12.
  psx_test::write_file(core + "/manifest.toml", R"(format_version = 6
id = "core.pack"
version = "1.0.0"
name = "Core Pack"
author = "Ann"

[[target]]
game_id = "SLUS-00001"

[[feature]]
id = "wide"
name = "Widescreen"
group = "Video"
description = "Sixteen by nine."

[[feature]]
id = "fast"
name = "Fast loads"
group = "Video"
channel = "experimental"

[[feature]]
id = "meter"
name = "Frame meter"
group = "Tools"
channel = "developer"

[[feature]]
id = "secret"
name = "Secret"
group = "Tools"
hidden = true

[[feature]]
id = "hud"
name = "HUD"
group = "Video"
default_enabled = true

[[option]]
feature = "wide"
id = "cells"
label = "Cells"
type = "integer"
min = 0
max = 12
step = 3
default = 6

[[option]]
feature = "wide"
id = "mode"
label = "Mode"
type = "choice"
default = "fit"
choice = [{ value = "fit", label = "Fit" }, { value = "fill", label = "Fill" }]

[[resource]]
feature = "wide"
id = "art"
label = "Cover art"
file_patterns = "*.png"
file_description = "PNG images"

[[patch]]
feature = "hud"
target = "main_exe"
address = 0x80010000
expected = "00000000"
replace = "01010101"
)");
  // The patch has the target, address and expected bytes of core.pack's hud but another
  // replacement, and both features are enabled by default. Moving the address in one manifest
  // alone would end the clash.
  psx_test::write_file(clash + "/manifest.toml", R"(format_version = 6
id = "clash.pack"
version = "1.0.0"
name = "Clash Pack"

[[target]]
game_id = "SLUS-00001"

[[feature]]
id = "other"
name = "Other HUD"
group = "Video"
default_enabled = true

[[patch]]
feature = "other"
target = "main_exe"
address = 0x80010000
expected = "00000000"
replace = "02020202"
)");
}

}  // namespace psx_test
