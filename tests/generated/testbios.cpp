// TESTBIOS as the hand-written unit registers it: a BIOS table holding the
// reset and the shell routine, no kernel bodies, and two images: the
// canonical fixture ROM, and the disc-boot ROM, whose EXE boots a disc and
// whose image names the shell routine as its shell entry (so the BIOS boot
// skip can return from it at once).
#include "psx_runtime.h"
#include "testbios.h"
#include "testbios_canonical.h"
#include "testbios_discboot.h"
#include "testbios_rom.h"

extern "C" const int testbios_unit_translated = 0;

namespace {

const PsxBiosDispatchEntry kTestBiosTable[] = {
    {0x1FC00000u, TESTBIOS_func_1FC00000},
    {TESTBIOS_SHELL_ENTRY_PHYS, TESTBIOS_func_1FC00080},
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

const PsxBiosImage kDiscBootImage = {
    0,                           // kbless_ram_lo
    0,                           // kbless_ram_hi
    0,                           // kbless_rom_off
    TESTBIOS_SHELL_ENTRY_PHYS,   // shell_entry_phys: the shell routine
    0,                           // deliver_event_ret: no kernel-call anchor
    TESTBIOS_DISCBOOT_SIZE,      // size
    TESTBIOS_DISCBOOT_CRC32,     // crc32
    TESTBIOS_DISCBOOT_WORDSUM,   // image_wordsum
    TESTBIOS_DISCBOOT_SHA256,    // sha256
    "TESTBIOS-CD",               // image_id
    0,                           // bundled
    &g_psx_bios_hle_hook,
};

const PsxBiosBackend kTestBiosBackend = {
    &kTestBiosImage, TESTBIOS_psx_dispatch, TESTBIOS_psx_dispatch_call, nullptr, 0,
};

const PsxBiosBackend kDiscBootBackend = {
    &kDiscBootImage, TESTBIOS_psx_dispatch, TESTBIOS_psx_dispatch_call, nullptr, 0,
};

__attribute__((constructor)) void psx_cps_mark_bios_ctor() { g_psx_cps_mode = 1; }

}  // namespace

extern "C" {
const PsxBiosBackend* const psx_bios_registry[2] = {&kTestBiosBackend, &kDiscBootBackend};
const uint32_t psx_bios_registry_count = 2;
}
