#include "tools/psxtrans/commands.h"

namespace psxtrans {

int compile_overlays(int, char**) { return 1; }

}  // namespace psxtrans
