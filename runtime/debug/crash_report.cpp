#include "runtime/debug/crash_report.h"

const char* volatile g_psx_fatal_reason = nullptr;

extern "C" {

// The report writer and the handlers come with the diagnostics module.
void psx_crash_trace_set_exit_origin(const char*) {}
void psx_crash_trace_dump(const char*, const struct PlatformFault*) {}
void psx_crash_trace_install_handlers(void) {}

}  // extern "C"
