// TESTBIOS as the hand-written unit registers it: a BIOS table holding only
// the reset, no kernel bodies, and the identity of the canonical fixture ROM.
#include "psx_runtime.h"
#include "testbios.h"
#include "testbios_canonical.h"

extern "C" const int testbios_unit_translated = 0;

namespace {

const PsxBiosDispatchEntry kTestBiosTable[] = {
    {0x1FC00000u, TESTBIOS_func_1FC00000},
};

const PsxBiosDispatchLayout kTestBiosLayout = {
    kTestBiosTable, sizeof kTestBiosTable / sizeof kTestBiosTable[0], 0, 0, 0, 0, 0, 0, 0, 0,
};

void TESTBIOS_psx_dispatch(CPUState* ctx, uint32_t addr) { psx_dispatch_impl(&kTestBiosLayout, ctx, addr, 0); }

void TESTBIOS_psx_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) {
  psx_dispatch_impl(&kTestBiosLayout, ctx, addr, ret);
}

const PsxBiosImage kTestBiosImage = {
    0,                          // kbless_ram_lo: no kernel bodies, blessing off
    0,                          // kbless_ram_hi
    0,                          // kbless_rom_off
    0,                          // shell_entry_phys
    0,                          // deliver_event_ret
    TESTBIOS_CANONICAL_SIZE,    // size
    TESTBIOS_CANONICAL_CRC32,   // crc32
    TESTBIOS_CANONICAL_WORDSUM, // image_wordsum
    TESTBIOS_CANONICAL_SHA256,  // sha256
    "TESTBIOS",                 // image_id
    0,                          // bundled: the user (test) supplies the ROM
    &g_psx_bios_hle_hook,
};

const PsxBiosBackend kTestBiosBackend = {
    &kTestBiosImage, TESTBIOS_psx_dispatch, TESTBIOS_psx_dispatch_call, nullptr, 0,
};

__attribute__((constructor)) void psx_cps_mark_bios_ctor() { g_psx_cps_mode = 1; }

}  // namespace

extern "C" {
const PsxBiosBackend* const psx_bios_registry[1] = {&kTestBiosBackend};
const uint32_t psx_bios_registry_count = 1;
}
