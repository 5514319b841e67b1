#include "runtime/core/dispatch.h"

// The dispatcher is not built yet: its shared words stay 0.

int g_psx_dispatch_depth = 0;
int g_psx_call_bail = 0;
uint32_t g_debug_current_func_addr = 0;
uint32_t g_psx_last_fn_entry = 0;
