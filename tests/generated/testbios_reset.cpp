// The TESTBIOS reset: a host function in the shape of generated code that
// copies the kernel the fixture ROM carries into RAM through the guest bus,
// loads the ROM's PS-X EXE as a disc load would, and jumps to it. And the
// shell routine a disc boot calls first, in the same shape.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/ps1_exe.h"
#include "psx_runtime.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "testbios.h"
#include "testbios_rom.h"

namespace {

constexpr uint32_t kRomBase = 0xBFC00000;
constexpr uint32_t kRamSize = 0x200000;

struct ResetResult {
  uint32_t pc0;
  uint32_t gp0;
  uint32_t sp;
};

uint32_t rom_word(CPUState* ctx, uint32_t off) { return ctx->read_word(kRomBase + off); }

// The EXE as loaded: the reference text of translated game functions.
std::vector<uint8_t> s_text_image;

// Test-only: every game instruction interpreted (no reference text).
bool interpret_only() {
  static int s_interpret = -1;
  return psx_switch(&s_interpret, PSX_SW_FLAG, "PSX_TESTBIOS_INTERPRET") != 0;
}

// Words the runtime itself writes in low RAM; the kernel keeps clear of them.
bool overlaps_runtime_words(uint32_t lo, uint32_t hi) {
  static constexpr uint32_t kReserved[][2] = {{0x0, 0x10}, {0x48, 0x4C}, {0x120, 0x128}};
  for (const auto& r : kReserved) {
    if (lo < r[1] && r[0] < hi) return true;
  }
  return false;
}

// Writes the kernel segments; returns the end of the kernel in RAM.
uint32_t load_kernel(CPUState* ctx) {
  const uint32_t dir = TESTBIOS_KERNEL_DIR;
  if (rom_word(ctx, dir) != 0x454B4254u || rom_word(ctx, dir + 4) != 0x4C454E52u) {
    psx_fatal_halt("TESTBIOS: the ROM carries no kernel directory (\"TBKERNEL\")");
  }
  const uint32_t count = rom_word(ctx, dir + 8);
  if (count > TESTBIOS_KERNEL_MAX_SEGMENTS) {
    psx_fatal_haltf("TESTBIOS: kernel directory lists %u segments (at most %u)", count,
                    TESTBIOS_KERNEL_MAX_SEGMENTS);
  }
  const uint32_t data_lo = dir + 12 + 12 * TESTBIOS_KERNEL_MAX_SEGMENTS;
  uint32_t end = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ram = rom_word(ctx, dir + 12 + 12 * i);
    const uint32_t size = rom_word(ctx, dir + 16 + 12 * i);
    const uint32_t src = rom_word(ctx, dir + 20 + 12 * i);
    const bool fits = (ram | size | src) % 4 == 0 && src >= data_lo && src <= TESTBIOS_EXE_OFFSET &&
                      size <= TESTBIOS_EXE_OFFSET - src && ram < kRamSize && size <= kRamSize - ram;
    if (!fits || overlaps_runtime_words(ram, ram + size)) {
      psx_fatal_haltf("TESTBIOS: kernel segment %u (RAM 0x%X, %u bytes, ROM 0x%X) is out of bounds", i, ram,
                      size, src);
    }
    for (uint32_t off = 0; off < size; off += 4) psx_write_word(0x80000000u | (ram + off), rom_word(ctx, src + off));
    if (ram + size > end) end = ram + size;
  }
  return end;
}

// Loads the ROM's PS-X EXE into RAM and marks it as code. Host objects live
// only in this frame, which no guest code runs under.
ResetResult load_exe(CPUState* ctx, uint32_t kernel_end) {
  constexpr uint32_t kRoom = TESTBIOS_ROM_SIZE - TESTBIOS_EXE_OFFSET;
  const uint32_t t_size = rom_word(ctx, TESTBIOS_EXE_OFFSET + 0x1C);
  if (t_size > kRoom - PSXBrenmark::kPs1ExeHeaderSize) {
    psx_fatal_haltf("TESTBIOS: the EXE's image (%u bytes) does not fit in the ROM after offset 0x%X", t_size,
                    TESTBIOS_EXE_OFFSET);
  }
  std::vector<uint8_t> bytes(PSXBrenmark::kPs1ExeHeaderSize + t_size);
  for (uint32_t off = 0; off < bytes.size(); off += 4) {
    const uint32_t w = rom_word(ctx, TESTBIOS_EXE_OFFSET + off);
    std::memcpy(&bytes[off], &w, std::min<size_t>(4, bytes.size() - off));
  }
  std::string error;
  const auto exe = PSXBrenmark::PS1ExeParser::parse_buffer(bytes, error);
  if (!exe) psx_fatal_haltf("TESTBIOS: the ROM's EXE is not usable: %s", error.c_str());

  const PSXBrenmark::PS1ExeHeader& h = exe->header;
  const uint32_t lo = h.t_addr & 0x1FFFFFFFu;
  if (lo < kernel_end || lo > kRamSize || h.t_size > kRamSize - lo) {
    psx_fatal_haltf("TESTBIOS: the EXE's load range 0x%08X+0x%X overlaps the kernel (ends 0x%X) or leaves RAM",
                    h.t_addr, h.t_size, kernel_end);
  }
  std::memcpy(static_cast<uint8_t*>(memory_get_ram_ptr()) + lo, exe->data.data(), h.t_size);
  dirty_ram_mark_executable_range(lo, h.t_size);
  if (testbios_unit_translated && !interpret_only()) {
    s_text_image.assign(exe->data.begin(), exe->data.begin() + h.t_size);
    dirty_ram_register_text_image(lo, s_text_image.data(), h.t_size);
  }

  // The parser moves small words into KSEG0; s_size is an offset, not an address.
  const uint32_t sp = h.s_addr != 0 ? h.s_addr + (h.s_size & 0x1FFFFFFFu) : TESTBIOS_DEFAULT_SP;
  return ResetResult{h.pc0, h.gp0, sp};
}

}  // namespace

extern "C" {

void (*testbios_after_reset)(void) = nullptr;

// Reset vector, in the shape of a generated BIOS function.
void TESTBIOS_func_1FC00000(CPUState* ctx) {
  g_psx_last_fn_entry = 0x1FC00000;
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;  // no interior entries
  psx_icache_fetch(ctx, 0xBFC00000);

  const uint32_t kernel_end = load_kernel(ctx);
  const ResetResult r = load_exe(ctx, kernel_end);
  ctx->cop0[PSX_COP0_SR] = 0;
  ctx->gpr[28] = r.gp0;
  ctx->gpr[29] = r.sp;
  ctx->gpr[31] = 0;
  psx_cyc_charge(TESTBIOS_RESET_CYCLES);
  if (testbios_after_reset) testbios_after_reset();

  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, r.pc0);
  ctx->pc = r.pc0;
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// The shell routine: the intro's stretch of guest time, counted in a
// kernel word the booted program can report.
void TESTBIOS_func_1FC00080(CPUState* ctx) {
  g_psx_last_fn_entry = TESTBIOS_SHELL_ENTRY_PHYS;
  ++g_psx_cyc_bb_defer;
  ctx->pc = 0;
  psx_icache_fetch(ctx, TESTBIOS_SHELL_ENTRY);

  const uint32_t runs = 0x80000000u | TESTBIOS_KVAR_SHELL_RUNS;
  psx_write_word(runs, psx_read_word(runs) + 1);
  psx_cyc_charge(TESTBIOS_SHELL_CYCLES);

  const uint32_t ra = ctx->gpr[31];
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, ra);
  ctx->pc = ra;
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

}  // extern "C"
