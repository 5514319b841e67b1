// Generated-code unit of a build without translated code: the BIOS backend
// registry and the game dispatch table are empty.
#include "launcher/codegen_host.h"
#include "psx_runtime.h"

extern "C" {
const PsxBiosBackend* const psx_bios_registry[1] = {nullptr};
const uint32_t psx_bios_registry_count = 0;

const PsxGameDispatchEntry k_psx_game_dispatch[1] = {};
const uint32_t k_psx_game_dispatch_count = 0;
const PsxGameCodeRange k_psx_game_code_ranges[1] = {};
const uint32_t k_psx_game_code_range_count = 0;

const CodegenConfig kCodegenConfig = {};
}
