// Generated-code unit of a build without translated code: the BIOS backend
// registry and the game dispatch table are empty.
#include "generated/codegen_values.h"
#include "psx_codegen.h"
#include "psx_runtime.h"

extern "C" {
const PsxBiosBackend* const psx_bios_registry[1] = {nullptr};
const uint32_t psx_bios_registry_count = 0;

const PsxGameDispatchEntry k_psx_game_dispatch[1] = {};
const uint32_t k_psx_game_dispatch_count = 0;
const PsxGameCodeRange k_psx_game_code_ranges[1] = {};
const uint32_t k_psx_game_code_range_count = 0;

// The product is the first-run setup executable of its project.
const CodegenConfig kCodegenConfig = {
    PSX_CODEGEN_TITLE,         PSX_CODEGEN_PROJECT_ROOT_ENV, PSX_CODEGEN_BUILD_DIR_ENV, PSX_CODEGEN_FORCE_SETUP_ENV,
    PSX_CODEGEN_CLI_SCRIPT,    PSX_CODEGEN_CONFIG_MARKER,    PSX_CODEGEN_GAME_TOML,     PSX_CODEGEN_DISPATCH_SOURCE,
    PSX_CODEGEN_BUILD_DIR,     PSX_CODEGEN_CMAKE_TARGET,     PSX_CODEGEN_EXE_BASENAME,  PSX_CODEGEN_HELP_FORWARD,
    PSX_CODEGEN_HELP_REBUILD,  PSX_CODEGEN_HELP_SOURCES_ONLY,
};
}
