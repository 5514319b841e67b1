#include "runtime/core/fntrace.h"

// Game-start detection is not built yet: the game never counts as started.

extern "C" int fntrace_is_game_started(void) { return 0; }
