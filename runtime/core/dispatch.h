/* Dispatch loop: guest addresses to generated host functions. */
#ifndef PSX_CORE_DISPATCH_H
#define PSX_CORE_DISPATCH_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_dispatch_depth;            /* dispatcher nesting */
extern int g_psx_call_bail;                 /* a dispatched call left its frame */
extern uint32_t g_debug_current_func_addr;  /* key of the BIOS entry being run */

#ifdef __cplusplus
}
#endif

#endif
