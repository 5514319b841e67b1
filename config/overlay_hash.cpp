#include "config/overlay_hash.h"

namespace PSXBrenmarkV4 {

// The overlay cache is not built yet: every configuration hashes alike.
uint32_t overlay_codegen_config_hash(const GameConfig&) { return 0; }

}  // namespace PSXBrenmarkV4
