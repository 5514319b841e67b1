/*
 * Selects the active BIOS backend from the registry and decides when compiled kernel code may
 * stand in for the guest's RAM copy. The first blessing query takes the window and switch from the
 * active image, so activation has to come before it, and a later activation changes the window
 * only after a boot reset. Each body is compared with ROM once and the verdict kept in an array
 * parallel to the body table. Writes reported by the note functions drop verdicts, which forces a
 * new comparison at the next query.
 */
#include "runtime/core/bios_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hle_bios.h"
#include "runtime/core/psx_switch.h"
#include "runtime/memory/memory.h"

extern "C" {
const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
}

namespace {

constexpr uint32_t kMaxBodies = 4096;
constexpr uint32_t kRomSize = 0x80000;
constexpr uint32_t kRamSize = 0x200000;

// Negative until decide() has run; 0 refuses each kernel key, and psx_dispatch_impl then tries
// dirty_ram_dispatch.
int kbless_enabled = -1;
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
uint8_t kbless_state[kMaxBodies];  // 0 unchecked, 1 intact, 2 modified
uint64_t kbless_native_hits = 0;
uint64_t kbless_verifies = 0;
uint64_t kbless_mismatches = 0;
uint64_t kbless_invalidations = 0;
int s_kbless_switch = -1;

// Unchecked has to be 0, because clearing kbless_state with memset is how verdicts are forgotten.
enum : uint8_t { kUnchecked = 0, kIntact = 1, kModified = 2 };

bool rows_usable() { return psx_bios_kernel_body_count > 0 && psx_bios_kernel_body_count <= kMaxBodies; }

void decide() {
  kbless_enabled = psx_switch(&s_kbless_switch, PSX_SW_DEFAULT_ON, "PSX_KERNEL_BLESS");
  if (psx_bios_kernel_body_count > kMaxBodies) kbless_enabled = 0;
  s_kb_lo = psx_bios_image.kbless_ram_lo;
  s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
  s_kb_rom_off = psx_bios_image.kbless_rom_off;
  if (s_kb_span == 0) {
    kbless_enabled = 0;
    return;
  }
  // Summed in 64 bits, since a 32-bit sum could wrap and pass the check.
  if (static_cast<uint64_t>(s_kb_rom_off) + s_kb_span > kRomSize) {
    std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                 s_kb_rom_off, s_kb_span, kRomSize);
    std::fflush(stderr);
    std::exit(1);
  }
}

// RAM [start, end) against the ROM bytes it was copied from. A span outside
// the window or RAM cannot be verified and counts as modified.
bool body_matches_rom(uint32_t start, uint32_t end) {
  // The order matters: once start is known to be at or above the window and end not below start,
  // end - s_kb_lo cannot wrap.
  if (start > end || start < s_kb_lo || end - s_kb_lo > s_kb_span || end > kRamSize) return false;
  const uint8_t* ram = memory_get_ram_ptr();
  // With a window at 0x500 and ROM offset 0x10000, a body starting at 0x540 is compared from ROM
  // offset 0x10040.
  const uint8_t* rom = memory_get_bios_ptr() + s_kb_rom_off + (start - s_kb_lo);
  return std::memcmp(ram + start, rom, end - start) == 0;
}

}  // namespace

extern "C" const PsxBiosBackend* psx_bios_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->image_id && std::strcmp(b->image->image_id, id) == 0) return b;
  }
  return nullptr;
}

extern "C" const PsxBiosBackend* psx_bios_bundled(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->bundled) return b;
  }
  return nullptr;
}

extern "C" int psx_bios_has_selectable(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && !b->image->bundled) return 1;
  }
  return 0;
}

extern "C" int psx_bios_activate(const PsxBiosBackend* backend) {
  if (!backend || !backend->image) return 0;
  psx_bios_active = backend;
  psx_bios_image = PsxBiosImage{};
  std::memcpy(&psx_bios_image, backend->image, offsetof(PsxBiosImage, hle_hook_slot));
  psx_bios_kernel_bodies = backend->kernel_bodies;
  // Without a table the count becomes 0, so the search and scans never touch the null pointer.
  psx_bios_kernel_body_count = backend->kernel_bodies ? backend->kernel_body_count : 0;
  psx_bios_hle_configure(0, 0);
  return 1;
}

extern "C" int psx_kernel_bless_dispatchable(uint32_t key) {
  if (kbless_enabled < 0) decide();
  if (kbless_enabled == 0) return 0;
  // Unsigned subtraction tests both bounds: a key below the window wraps to a huge value.
  if (key - s_kb_lo >= s_kb_span) return 0;

  const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
  uint32_t lo = 0, hi = psx_bios_kernel_body_count;
  // Finds the first row whose entry is not below key, which needs the rows sorted by ascending
  // entry.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].entry < key) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= psx_bios_kernel_body_count || rows[lo].entry != key) return 0;

  uint8_t& verdict = kbless_state[lo];
  // A modified verdict sticks, without comparing again, until a write or reset clears it.
  if (verdict == kModified) return 0;
  if (verdict == kUnchecked) {
    ++kbless_verifies;
    if (!body_matches_rom(rows[lo].body_start, rows[lo].body_end)) {
      verdict = kModified;
      ++kbless_mismatches;
      return 0;
    }
    verdict = kIntact;
  }
  ++kbless_native_hits;
  return 1;
}

extern "C" void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) {
  if (len == 0 || kbless_enabled <= 0) return;
  // The end saturates instead of wrapping: 0xFFFFFFF0 plus 0x20 would give 0x10 and miss the
  // overlap.
  const uint32_t end = addr > UINT32_MAX - len ? UINT32_MAX : addr + len;
  if (end <= s_kb_lo || static_cast<uint64_t>(addr) >= static_cast<uint64_t>(s_kb_lo) + s_kb_span) return;
  if (!rows_usable()) return;
  for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
    if (kbless_state[i] != kUnchecked) {
      kbless_state[i] = kUnchecked;
      ++kbless_invalidations;
    }
  }
}

extern "C" void psx_kernel_bless_note_store(uint32_t off) {
  if (kbless_enabled <= 0 || off - s_kb_lo >= s_kb_span || !rows_usable()) return;
  const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
  for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i) {
    // For a body [0x500, 0x540), offset 0x53C gives 0x3C < 0x40 and hits, while 0x4FC wraps and
    // misses. The scan continues after a hit because bodies may overlap.
    if (kbless_state[i] != kUnchecked && off - rows[i].body_start < rows[i].body_end - rows[i].body_start) {
      kbless_state[i] = kUnchecked;
      ++kbless_invalidations;
    }
  }
}

extern "C" void psx_kernel_bless_stats(KernelBlessStats* out) {
  if (!out) return;
  KernelBlessStats s{};
  s.entries = psx_bios_kernel_body_count;
  // Clamped because an oversized table has more rows than kbless_state has slots.
  const uint32_t n = psx_bios_kernel_body_count < kMaxBodies ? psx_bios_kernel_body_count : kMaxBodies;
  for (uint32_t i = 0; i < n; ++i) {
    if (kbless_state[i] == kIntact) ++s.clean;
    else if (kbless_state[i] == kModified) ++s.mismatch;
  }
  s.native_hits = kbless_native_hits;
  s.verifies = kbless_verifies;
  s.invalidations = kbless_invalidations;
  *out = s;
}

// Restored RAM may differ from what was verified; the window and counters stay.
extern "C" void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

extern "C" void psx_kernel_bless_reset_for_boot(void) {
  // Makes the next query run decide() again; the statistics counters carry on across boots.
  kbless_enabled = -1;
  s_kb_lo = 0;
  s_kb_span = 0;
  s_kb_rom_off = 0;
  std::memset(kbless_state, 0, sizeof kbless_state);
}
