#include "mods/mod_registry.h"

namespace PSXBrenmarkV4 {

const char* mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannel::experimental:
      return "experimental";
    case ModChannel::developer:
      return "developer";
    default:
      return "stable";
  }
}

bool mod_channel_from_name(const std::string& name, ModChannel& channel) {
  static constexpr ModChannel kChannels[] = {ModChannel::stable, ModChannel::experimental, ModChannel::developer};
  for (const ModChannel c : kChannels) {
    if (name == mod_channel_name(c)) {
      channel = c;
      return true;
    }
  }
  return false;
}

}  // namespace PSXBrenmarkV4
