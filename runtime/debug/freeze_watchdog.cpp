#include "runtime/debug/freeze_watchdog.h"

extern "C" {

// The watchdog thread comes with the diagnostics module.
void freeze_heartbeat_start(const char*) {}
void freeze_heartbeat_fatal_dump(const char*) {}

}  // extern "C"
