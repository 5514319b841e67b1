// The disc a netplay session requires, as game.toml's [netplay] states it.
#ifndef CONFIG_NETPLAY_DISC_H
#define CONFIG_NETPLAY_DISC_H

#include <cstdint>
#include <string>

namespace PSXBrenmarkV4 {

struct NetplayDiscExpect {
  bool require_cue = false;         // opened from a complete cue sheet
  int32_t required_tracks = 0;      // below 1: any track count
  bool has_required_leadout_lba = false;
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;     // lower-case TOC fingerprint, empty: any
};

}  // namespace PSXBrenmarkV4

#endif
