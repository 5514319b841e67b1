/*
 * Routes each guest load and store to a host array, a device register or nowhere. The accessors
 * first test for pending overlay cycles, recording or replay, then run load_raw or store_raw,
 * which drop the segment bits and separate RAM from everything else. RAM stores split again into a
 * short common path and write_ram_slow, and both compare or trace the old bytes before overwriting
 * them. The mod areas are filled by bump allocators whose used counts double as the upper bounds
 * of the decode. memory_init must succeed before BIOS reads return the image.
 */
#include "runtime/memory/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/core/bios_registry.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/interp/data_shards.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/io_router.h"
#include "runtime/overlay/overlay_loader.h"

#define PSX_COLD __attribute__((noinline, cold))
#define PSX_NOINLINE __attribute__((noinline))
#define PSX_INLINE __attribute__((always_inline)) inline

namespace {

// Works as a mask because the RAM size is a power of two; it also folds the mirrors, so 0x00200010
// becomes offset 0x10.
constexpr uint32_t kRamMask = PSX_RAM_SIZE - 1;
// Drops the top three address bits, so 0x80001000 and 0xA0001000 both decode as 0x00001000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kKseg2 = 0xC0000000u;
constexpr uint32_t kSrIsolateCache = 0x10000u;

alignas(64) uint8_t ram[PSX_RAM_SIZE];
alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
alignas(64) uint8_t bios_rom[PSX_BIOS_SIZE];
alignas(64) uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
alignas(64) uint8_t mod_gpu_dma_memory[PSX_MOD_MEMORY_SIZE];
// Bytes handed out so far, alignment gaps included. The decode treats anything past this count as
// not part of the area, so at 0 the area is not mapped at all.
uint32_t mod_memory_used = 0;
uint32_t mod_gpu_dma_memory_used = 0;
uint32_t cache_ctrl = 0;
// Until the front end hands over the CPU context's SR, it reads as 0 (so the
// store path needs no null test).
const uint32_t kNoSr = 0;
// Never null, and read again on every store, so a change of SR takes effect at the next store.
const uint32_t* sr_ptr = &kNoSr;
uint32_t s_bios_checksum = 0;

int s_drav_evcb_protect = -1;
// Set around the decode of a recorded access, so an access made from inside it, say by a device
// handler, is not logged as one of its own.
int s_ls_op_active = 0;

template <typename T>
inline T load(const uint8_t* p) {
  // The copy avoids alignment and aliasing trouble: a mod area access is not aligned down before
  // it gets here.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <uint32_t Size>
using Word = std::conditional_t<Size == 4, uint32_t, std::conditional_t<Size == 2, uint16_t, uint8_t>>;

inline bool sr_isolated() { return (*sr_ptr & kSrIsolateCache) != 0; }

// The two mod areas, in decode order: the GPU-DMA area answers any non-RAM
// address whose low 24 bits are 0xF00000 + offset, the mod area
// 0x1F000000 + offset; both only over bytes already handed out.
inline uint8_t* mod_gpu_dma_at(uint32_t a, uint32_t size) {
  // Only 24 bits count, so 0x80F00010 and 0x00F00010 both give offset 0x10.
  uint32_t low = a & 0xFFFFFFu;
  if (low < 0xF00000u) return nullptr;
  uint32_t off = low - 0xF00000u;
  // off is at most 0xFFFFF, so the sum cannot wrap. An access that straddles the end of the used
  // bytes is refused whole and falls through to the next decode step.
  return off + size <= mod_gpu_dma_memory_used ? mod_gpu_dma_memory + off : nullptr;
}

inline uint8_t* mod_memory_at(uint32_t phys, uint32_t size) {
  if (phys < 0x1F000000u) return nullptr;
  uint32_t off = phys - 0x1F000000u;
  // Scratchpad, I/O and BIOS addresses also reach this test, but their offsets start at 0x800000,
  // beyond the 1 MiB area, so they never match.
  return off + size <= mod_memory_used ? mod_memory + off : nullptr;
}

inline bool in_expansion1(uint32_t a) { return (a & 0x1F800000u) == 0x1F000000u; }
inline bool in_scratchpad(uint32_t a) { return (a & 0x1FFFFC00u) == 0x1F800000u; }
inline bool in_io(uint32_t phys) { return phys >= 0x1F801000u && phys <= 0x1F803FFFu; }
inline bool in_bios(uint32_t a) { return (a & 0x1FF80000u) == 0x1FC00000u; }

// Reads outside RAM, by width (Size = 4, 2 or 1).
template <uint32_t Size>
PSX_NOINLINE uint32_t read_outside_ram(uint32_t a, uint32_t phys) {
  using T = Word<Size>;
  // Clears the low address bits for the width: a word at scratchpad offset 0x3FF is read at 0x3FC,
  // the last word of the array.
  constexpr uint32_t kAlign = ~(Size - 1);
  if (const uint8_t* p = mod_gpu_dma_at(a, Size)) return load<T>(p);
  // Must come before the expansion test: the mod area lies inside expansion region 1, which would
  // otherwise answer with all ones.
  if (const uint8_t* p = mod_memory_at(phys, Size)) return load<T>(p);
  // The inner complement is promoted to int for the narrow types; the outer cast cuts it back, so
  // a byte read gives 0xFF and not 0xFFFFFFFF.
  if (in_expansion1(a)) return T(~T(0));
  if (in_scratchpad(a)) return load<T>(scratchpad + ((phys - 0x1F800000u) & kAlign));
  if (in_io(phys)) {
    // Devices get the address as it came; the alignment mask is applied only to the arrays.
    if constexpr (Size == 4) return mmio_read32(phys);
    if constexpr (Size == 2) return mmio_read16(phys);
    if constexpr (Size == 1) return mmio_read8(phys);
  }
  if (in_bios(a)) return load<T>(bios_rom + ((phys - 0x1FC00000u) & kAlign));
  return 0;
}

// Stores outside RAM, by width; the value holds the low Size bytes.
template <uint32_t Size>
PSX_NOINLINE void write_outside_ram(uint32_t a, uint32_t phys, uint32_t value) {
  using T = Word<Size>;
  constexpr uint32_t kAlign = ~(Size - 1);
  if (uint8_t* p = mod_gpu_dma_at(a, Size)) {
    // Mod area stores return here, so they reach neither the write trace nor the code-page
    // tracking.
    store<T>(p, T(value));
    return;
  }
  if (uint8_t* p = mod_memory_at(phys, Size)) {
    store<T>(p, T(value));
    return;
  }
  if (in_expansion1(a)) return;
  if (in_scratchpad(a)) {
    uint8_t* p = scratchpad + ((phys - 0x1F800000u) & kAlign);
    // Runs before the store, while the array still holds the old value. The trace gets the offset
    // within the scratchpad, not a guest address.
    debug_server_trace_write_check(uint32_t(p - scratchpad), load<T>(p), T(value), Size);
    store<T>(p, T(value));
    return;
  }
  if (in_io(phys)) {
    if constexpr (Size == 4) mmio_write32(phys, value);
    if constexpr (Size == 2) mmio_write16(phys, value & 0xFFFFu);
    if constexpr (Size == 1) mmio_write8(phys, value & 0xFFu);
  }
  // BIOS ROM and everything unmapped: dropped.
}

// Word stores the BIOS makes to the low boot scratch words after the game
// started: they would clobber what the game keeps there.
bool drop_low_boot_store(uint32_t off) {
  if (!fntrace_is_game_started()) return false;
  uint32_t pc = g_debug_last_store_pc;
  // This store is dropped at all four low words; the ones listed below only at offset 0.
  if (pc == 0xBFC10A00u) return true;
  if (off != 0) return false;
  switch (pc) {
    case 0xBFC04E90u: case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
    case 0xBFC3EEB4u: case 0xBFC405E4u: case 0xBFC40788u: case 0xBFC41C50u:
    case 0x80012434u: case 0x800125ACu:
      return true;
    default:
      return false;
  }
}

// The BIOS must not put a ready memory-card event (class 0xF0000011,
// status 0x4000) back to waiting.
bool drop_card_event_rearm(uint32_t off) {
  if (g_debug_last_store_pc != 0xBFC117E4u) return false;
  if (!psx_switch(&s_drav_evcb_protect, PSX_SW_EXPERIMENTAL, "PSX_DRAV_CARD_EVCB_PROTECT"))
    return false;
  // Keeps the reads around off inside RAM. off is word aligned, so the largest that passes is
  // 0x1FFFF4, and off + 8 = 0x1FFFFC is the last word.
  if (!fntrace_is_game_started() || off < 4 || off > 0x1FFFF7u) return false;
  // off is the status word of the event: the class sits one word before it, and the two words
  // after it must match as well before the store is dropped.
  if (load<uint32_t>(ram + off - 4) != 0xF0000011u) return false;
  if (load<uint32_t>(ram + off) != 0x4000u) return false;
  uint32_t spec = load<uint32_t>(ram + off + 4);
  if (spec != 4 && spec != 0x100 && spec != 0x200 && spec != 0x2000 && spec != 0x8000) return false;
  return load<uint32_t>(ram + off + 8) == 0x2000u;
}

void d44_note(uint32_t old_value, uint32_t new_value) {
  // seq is the running total and the slot is seq modulo 32, so entry 32 overwrites slot 0 and seq
  // still gives the order.
  D44RingEntry& e = g_d44_ring[g_d44_seq % PSX_D44_RING_SIZE];
  e.seq = g_d44_seq++;
  e.new_value = new_value;
  e.old_value = old_value;
  e.store_pc = g_debug_last_store_pc;
  e.dma_exec_depth = g_dma_exec_depth;
  e.dma_channel = g_dma_cur_ch;
  e.dma_madr = g_dma_cur_madr;
  e.dma_bcr = g_dma_cur_bcr;
  e.frame = uint32_t(s_frame_count);
}

// The RAM store path in its fixed order, for every store that meets one of
// the rare cases (first 64 KiB, watched words, armed traces, executed or
// overlay pages); off is aligned to the width and value holds its bytes.
template <uint32_t Size>
PSX_COLD void write_ram_slow(uint32_t off, uint32_t value) {
  using T = Word<Size>;
  if constexpr (Size == 4) {
    // The two drops come first, so a dropped store leaves no trace entry, marks no page and is
    // missing from the ring.
    if (off <= 15 && drop_low_boot_store(off)) return;
    if (value == 0x2000u && drop_card_event_rearm(off)) return;
    if (off == PSX_D44_RAM_OFFSET) d44_note(load<uint32_t>(ram + off), value);
  }
  uint8_t* p = ram + off;
  debug_server_trace_write_check(off, load<T>(p), T(value), Size);
  if (g_parity_trace_live) {
    // During a DMA the write is put down to the code that started the transfer, when that is
    // known, and not to the last CPU store.
    uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc
                                                                : g_debug_last_store_pc;
    parity_trace_note_write(off, Size, pc);
  }
  if (g_card_data_watch_armed) card_data_writes_check(off, value, Size);

  uint32_t page = off >> DIRTY_RAM_PAGE_SHIFT;
  // One bit per page, 32 pages to a word: page 37 is bit 5 of word 1.
  uint32_t word = page >> 5, bit = 1u << (page & 31);
  if (off <= 0xFFFFu) {
    // The generation moves only when a page turns dirty, so repeated stores to it do not bump it
    // again. Using word 0 relies on the first 64 KiB spanning at most 32 pages.
    if (!(dirty_ram_bitmap[0] & bit)) {
      dirty_ram_bitmap[0] |= bit;
      ++g_dirty_ram_code_gen;
    }
    psx_kernel_bless_note_store(off);
  }
  // A page is marked only when the stored value differs from the reference image; writing the same
  // bytes back leaves it unmarked.
  if (text_ref_image && off >= text_ref_lo && off + Size <= text_ref_hi &&
      load<T>(text_ref_image + (off - text_ref_lo)) != T(value))
    text_modified_bitmap[word] |= bit;
  // The tracking calls run before the bytes change, so they still find the old contents in RAM.
  if (g_dirty_ram_exec_page_bitmap[word] & bit) dirty_ram_forget_executed_page(page);
  if (overlay_watch_bitmap[word] & bit) dirty_ram_note_overlay_page_write(off, Size);
  store<T>(p, T(value));
}

// The common RAM store: above 64 KiB, nothing armed, page neither executed
// nor watched (by overlays or the parity trace). Only the text-image comparison remains.
template <uint32_t Size>
PSX_INLINE void write_ram(uint32_t off, uint32_t value) {
  using T = Word<Size>;
  uint32_t page = off >> DIRTY_RAM_PAGE_SHIFT;
  uint32_t word = page >> 5, bit = 1u << (page & 31);
  // Must cover every case write_ram_slow acts on. A new check added there without a matching
  // condition here would be skipped for most stores.
  bool rare = off <= 0xFFFFu || g_card_data_watch_armed != 0 ||
              ((g_dirty_ram_exec_page_bitmap[word] | overlay_watch_bitmap[word] | g_parity_watch_pages[word]) & bit) != 0;
  if constexpr (Size == 4) rare = rare || value == 0x2000u || off == PSX_D44_RAM_OFFSET;
  if (__builtin_expect(rare, 0)) return write_ram_slow<Size>(off, value);
  uint8_t* p = ram + off;
  debug_server_trace_write_check(off, load<T>(p), T(value), Size);
  if (text_ref_image && off >= text_ref_lo && off + Size <= text_ref_hi &&
      load<T>(text_ref_image + (off - text_ref_lo)) != T(value))
    text_modified_bitmap[word] |= bit;
  store<T>(p, T(value));
}

PSX_COLD void write_kseg2_word(uint32_t a, uint32_t v) {
  if (a == PSX_CACHE_CTRL_ADDR)
    cache_ctrl = v;
  else
    ++g_kseg2_ignored_writes;
}

// The store decode. Words test KSEG2 (and the cache-control register) before
// cache isolation; halves and bytes test isolation first.
template <uint32_t Size>
PSX_INLINE void store_raw(uint32_t a, uint32_t v) {
  // Counted before any decode, so stores that are later dropped count too.
  ++g_guest_store_count;
  if constexpr (Size == 4) {
    if (__builtin_expect(a >= kKseg2, 0)) return write_kseg2_word(a, v);
    // Isolation drops the store whatever it targets, I/O registers included; only the KSEG2 words
    // handled above get past it.
    if (__builtin_expect(sr_isolated(), 0)) return;
  } else {
    if (__builtin_expect(sr_isolated(), 0)) return;
    if (__builtin_expect(a >= kKseg2, 0)) {
      ++g_kseg2_ignored_writes;
      return;
    }
  }
  uint32_t phys = a & kPhysMask;
  if (__builtin_expect(phys > 0x7FFFFFu, 0)) return write_outside_ram<Size>(a, phys, v);
  // The word case is separate because shifting a 32-bit 1 by 32 is undefined. For halves this
  // gives 0xFFFF.
  constexpr uint32_t kValueMask = Size == 4 ? 0xFFFFFFFFu : (1u << (8 * Size)) - 1;
  // One mask folds the mirrors and aligns: a word store to 0x80600006 is masked with 0x1FFFFC and
  // lands at offset 4.
  write_ram<Size>(a & (kRamMask & ~(Size - 1)), v & kValueMask);
}

template <uint32_t Size>
PSX_COLD uint32_t read_kseg2(uint32_t a) {
  if (Size == 4 && a == PSX_CACHE_CTRL_ADDR) return cache_ctrl;
  ++g_kseg2_ignored_reads;
  return 0;
}

PSX_COLD uint32_t report_ram_read(uint32_t off, uint32_t v) {
  debug_server_trace_ram_read_watch(off, v);
  return v;
}

// The read decode; only word reads answer the cache-control register and
// report to the RAM read watch.
template <uint32_t Size>
PSX_INLINE uint32_t load_raw(uint32_t a) {
  if (__builtin_expect(a >= kKseg2, 0)) return read_kseg2<Size>(a);
  uint32_t phys = a & kPhysMask;
  if (__builtin_expect(phys <= 0x7FFFFFu, 1)) {
    uint32_t off = a & (kRamMask & ~(Size - 1));
    uint32_t v = load<Word<Size>>(ram + off);
    if constexpr (Size == 4)
      if (__builtin_expect(g_ram_read_watch_active, 0)) return report_ram_read(off, v);
    return v;
  }
  return read_outside_ram<Size>(a, phys);
}

inline bool in_exception() { return psx_get_in_exception() != 0; }

// The accessors' rare path: lockstep replay serves the access alone; the
// data-shard recorder notes it (bytes too: a shard missing a byte store
// would replay wrong); lockstep record logs it.
template <uint32_t Size>
PSX_COLD uint32_t read_hooked(uint32_t a) {
  // In replay the hook supplies the value, and neither RAM nor a device is touched from here.
  if (g_ls_mode == 2) return ls_read_hook(a, Size, 0);
  if (g_ds_recording && g_dma_exec_depth <= 0 && !in_exception()) ds_note_read(a, Size);
  if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
    s_ls_op_active = 1;
    // A load runs before it is logged because the log needs its value; a store is logged first,
    // while memory still holds the old contents.
    uint32_t v = load_raw<Size>(a);
    s_ls_op_active = 0;
    if (!in_exception()) ls_read_hook(a, Size, v);
    return v;
  }
  return load_raw<Size>(a);
}

template <uint32_t Size>
PSX_COLD void write_hooked(uint32_t a, uint32_t v) {
  // Pending cycles are charged before the store takes effect, and before replay or recording sees
  // it.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  if (g_ls_mode == 2) {
    ls_write_hook(a, Size, v);
    return;
  }
  if (g_ds_recording) {
    if (g_dma_exec_depth > 0)
      ds_note_dma_write();
    else if (!in_exception())
      ds_note_write(a, Size);
  }
  if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && g_dma_exec_depth <= 0) {
    if (!in_exception()) ls_write_hook(a, Size, v);
    s_ls_op_active = 1;
    store_raw<Size>(a, v);
    s_ls_op_active = 0;
    return;
  }
  store_raw<Size>(a, v);
}

inline bool read_hooks_active() { return (g_ls_mode | g_ds_recording) != 0; }

// A store while overlay code runs or a recorder watches. With no recorder,
// the overlay code's cycles are flushed first, as write_hooked does, then
// the decode runs.
template <uint32_t Size>
PSX_NOINLINE void write_flushed(uint32_t a, uint32_t v) {
  if ((g_ls_mode | g_ds_recording) != 0) return write_hooked<Size>(a, v);
  // Needs no null test: write comes here for a recorder or a non-null pointer, and the recorder
  // case has just returned.
  g_overlay_flush_pending_cycles();
  store_raw<Size>(a, v);
}

template <uint32_t Size>
PSX_INLINE void write(uint32_t a, uint32_t v) {
  if (__builtin_expect(g_overlay_flush_pending_cycles != nullptr || (g_ls_mode | g_ds_recording) != 0, 0))
    return write_flushed<Size>(a, v);
  store_raw<Size>(a, v);
}

}  // namespace

uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint64_t g_guest_store_count = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
D44RingEntry g_d44_ring[PSX_D44_RING_SIZE];
uint64_t g_d44_seq = 0;
uint8_t* g_psx_ram = ram;
uint8_t* const g_psx_scratchpad = scratchpad;
uint32_t g_debug_last_store_pc = 0;

extern "C" {

uint32_t psx_read_word_raw(uint32_t a) { return load_raw<4>(a); }
uint32_t psx_read_half_raw(uint32_t a) { return load_raw<2>(a); }
void psx_write_word_raw(uint32_t a, uint32_t v) { store_raw<4>(a, v); }
void psx_write_half_raw(uint32_t a, uint32_t v) { store_raw<2>(a, v); }
void psx_write_byte_raw(uint32_t a, uint32_t v) { store_raw<1>(a, v); }

int psx_ram_reads_plain(void) { return !read_hooks_active() && !g_ram_read_watch_active; }

uint32_t psx_read_word(uint32_t a) {
  if (__builtin_expect(read_hooks_active(), 0)) return read_hooked<4>(a);
  return load_raw<4>(a);
}

uint32_t psx_read_half(uint32_t a) {
  if (__builtin_expect(read_hooks_active(), 0)) return read_hooked<2>(a);
  return load_raw<2>(a);
}

uint32_t psx_read_byte(uint32_t a) {
  if (__builtin_expect(read_hooks_active(), 0)) return read_hooked<1>(a);
  return load_raw<1>(a);
}

void psx_write_word(uint32_t a, uint32_t v) { write<4>(a, v); }

void psx_write_half(uint32_t a, uint32_t v) { write<2>(a, v); }

void psx_write_byte(uint32_t a, uint32_t v) { write<1>(a, v); }

uint32_t psx_guest_read_word(uint32_t a) { return psx_read_word(a); }
uint32_t psx_guest_read_half(uint32_t a) { return psx_read_half(a); }
uint32_t psx_guest_read_byte(uint32_t a) { return psx_read_byte(a); }

void memory_init(const char* bios_path) {
  // The mod areas and their used counts are left alone, so addresses handed out earlier stay valid
  // after another init.
  std::memset(ram, 0, sizeof ram);
  std::memset(scratchpad, 0, sizeof scratchpad);
  i_stat = 0;
  i_mask = 0;
  io_router_reset();
  dirty_ram_reset_for_memory_init();
  psx_kernel_bless_reset_for_boot();

  if (!bios_path) bios_path = "";
  FILE* f = std::fopen(bios_path, "rb");
  if (!f) {
    std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
    std::fflush(stderr);
    std::exit(1);
  }
  size_t got = std::fread(bios_rom, 1, sizeof bios_rom, f);
  std::fclose(f);
  if (got < sizeof bios_rom) {
    std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                 int(PSX_BIOS_SIZE));
    std::fflush(stderr);
    std::exit(1);
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < PSX_BIOS_SIZE; i += 4) sum += load<uint32_t>(bios_rom + i);
  s_bios_checksum = sum;
}

uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
const uint8_t* memory_get_bios_ptr(void) { return bios_rom; }

void memory_clear_low_boot_scratch(void) { std::memset(ram, 0, 16); }

// Keeps the pointer itself, so the SR word must outlive every later store. Null goes back to the
// constant 0.
void memory_set_sr_ptr(uint32_t* sr) { sr_ptr = sr ? sr : &kNoSr; }
uint32_t memory_get_sr(void) { return *sr_ptr; }

}  // extern "C"

namespace {

// Hands out length zeroed bytes at the next multiple of alignment; false
// when the request is refused or does not fit.
bool bump_alloc(uint8_t* area, uint32_t* used, uint32_t length, uint32_t alignment,
                uint32_t* offset) {
  // The bit test refuses values that are not powers of two (12 & 11 is 8) and lets 0 through,
  // which then counts as 1.
  if (length == 0 || alignment > 4096 || (alignment & (alignment - 1)) != 0) return false;
  uint32_t align = alignment ? alignment : 1;
  // Rounds up: with 0x105 bytes used and alignment 0x10, 0x114 is cut to 0x110.
  uint32_t off = (*used + align - 1) & ~(align - 1);  // used <= 1 MiB: no wrap
  // Compares by subtraction so a huge length cannot wrap the sum; off is tested first because the
  // subtraction itself would wrap otherwise. A refusal leaves the used count unchanged.
  if (off > PSX_MOD_MEMORY_SIZE || length > PSX_MOD_MEMORY_SIZE - off) return false;
  std::memset(area + off, 0, length);
  *used = off + length;
  *offset = off;
  return true;
}

}  // namespace

extern "C" {

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
  uint32_t off;
  if (!bump_alloc(mod_memory, &mod_memory_used, length, alignment, &off)) return 0;
  // The cached view of physical 0x1F000000, where mod_memory_at looks. Offsets stay below 1 MiB,
  // so the OR acts as an addition.
  return 0x9F000000u | off;
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
  uint32_t off;
  if (!bump_alloc(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, length, alignment, &off)) return 0;
  return 0x80F00000u + off;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t a) {
  // With at least 0x14 bytes handed out, 0x80F00010 gives 0xF00010, base included. With fewer it
  // is taken as a RAM mirror and gives 0x100010.
  uint32_t p = a & 0xFFFFFCu;
  if (p >= 0xF00000u && (p - 0xF00000u) + 4 <= mod_gpu_dma_memory_used) return p;
  return a & 0x1FFFFCu;
}

}  // extern "C"
