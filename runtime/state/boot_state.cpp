/*
 * Saves the emulated machine as one blob and loads it back. A save writes a nine-word header and
 * then sections, each a 16-byte head (id, flags, length) and a payload, through one growing
 * writer; raw saves can take VRAM from a mirror that is patched row by row. A load checks the
 * header, stages and checks the sections without touching the machine, then applies them. Applying
 * starts with the clock words and the devices, which may refuse and are then undone, and ends with
 * the plain copies. The C functions at the end wrap this for buffers, files and a one-shot
 * capture. The mirror, its counters and the pending capture are file-wide state with no locking
 * here.
 */
#include "runtime/state/boot_state.h"

#include <sys/stat.h>
#include <zlib.h>

#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"

// Words go in and out by memcpy with no byte swapping, so the file layout is little-endian only as
// long as the host is.
static_assert(std::endian::native == std::endian::little, "the blob is written in host order");
// The CPU section is a plain copy of the start of CPUState up to the end of gte_ctrl's 32 words. A
// field added before that end moves the offset and stops the build here instead of shifting the
// saved words.
static_assert(offsetof(CPUState, gte_ctrl) + 32 * 4 == BOOT_STATE_CPU_WORDS * 4, "CPU section = first 131 words");
static_assert(sizeof g_psx_icache_tv == BOOT_STATE_ICACHE_BYTES, "instruction-cache tags");

namespace {

constexpr uint32_t kRamBytes = 2097152;
constexpr uint32_t kScratchpadBytes = 1024;
// Sum of the packed timer fields: 6 + 12 + 6 + 12 + 12 bytes, as laid out in pack_timers.
constexpr uint32_t kTimerBytes = 48;
// Shorter payloads are stored as they are.
constexpr size_t kCompressMin = 256;
// First capacity of a writer that arrives with none; the buffer entry points below allocate their
// own first block instead.
constexpr size_t kGrowFirst = 262144;
constexpr size_t kBufferFirst = 2097152;
// A raw blob carries 2 MiB of RAM and 1 MiB of VRAM uncompressed, so its buffer starts larger than
// the compressed one and needs fewer reallocations.
constexpr size_t kRawBufferFirst = 5242880;
// 1024 pixels of two bytes; 512 such rows make the 1 MiB picture.
constexpr uint32_t kVramRowBytes = 2048;
constexpr uint32_t kVramRows = 512;
// Bits 0-10; a saved i_stat or i_mask with a higher bit set is refused.
constexpr uint32_t kIrqBits = 0x7FFu;
constexpr uint32_t kTimerModeBits = 0x1FFFu;

// Reads through memcpy because blob offsets need not be aligned: a payload may have any length,
// and the next head follows it directly.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// ---- VRAM mirror (raw saves with dirty tracking on) -----------------------

uint8_t* s_vram_mirror = nullptr;  // allocated on first use
// True while the mirror holds a full picture that lacks at most the rows marked dirty since the
// last clear. When false, the next sync has to copy everything.
bool s_vram_mirror_valid = false;
// Figures about the latest VRAM save, kept for the two accessors at the end; nothing here decides
// by them.
uint32_t s_last_vram_dirty_rows = kVramRows;
bool s_last_vram_incremental = false;

// Null when the allocation fails, and then the next call tries again. The contents mean nothing
// until s_vram_mirror_valid is set.
uint8_t* vram_mirror() {
  if (!s_vram_mirror) s_vram_mirror = static_cast<uint8_t*>(std::malloc(BOOT_STATE_VRAM_BYTES));
  return s_vram_mirror;
}

// Fills the full 1024 x 512 halfwords, so dst must have room for 1,048,576 bytes.
void read_whole_vram(uint8_t* dst) { gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(dst)); }

// Brings the mirror level with VRAM by the cheapest route open to it: dirty rows alone, a full
// copy, or a full read through the renderer call when there is no VRAM array to copy from. False
// means a buffer could not be allocated, and the save then fails.
bool sync_vram_mirror_for_save() {
  uint8_t* mirror = vram_mirror();
  if (!mirror) return false;
  const int rows = gpu_vram_dirty_row_count();
  s_last_vram_dirty_rows = static_cast<uint32_t>(rows);
  s_last_vram_incremental = false;
  if (const uint16_t* vram = gpu_get_vram()) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(vram);
    // The dirty mask tells only what changed since the last clear. Patching a mirror that was not
    // valid at that point would leave old rows in it, so that case takes the full copy.
    if (rows >= static_cast<int>(kVramRows) || !s_vram_mirror_valid) {
      std::memcpy(mirror, src, BOOT_STATE_VRAM_BYTES);
      s_vram_mirror_valid = true;
    } else {
      const uint64_t* mask = gpu_vram_dirty_mask();
      // One bit per row, 64 rows to a word: row 70 is bit 6 of mask[1], and its bytes start at 70
      // * 2048 = 143,360 in both pictures.
      for (uint32_t r = 0; r < kVramRows; ++r)
        if (mask[r / 64] >> (r % 64) & 1) std::memcpy(mirror + r * kVramRowBytes, src + r * kVramRowBytes, kVramRowBytes);
      s_last_vram_incremental = true;
    }
    // The optional check reads VRAM out afresh and compares all of it. On a difference the fresh
    // copy replaces the mirror, and the figures are set back to those of a full save.
    if (gpu_vram_dirty_verify_enabled()) {
      uint8_t* check = static_cast<uint8_t*>(std::malloc(BOOT_STATE_VRAM_BYTES));
      if (!check) return false;
      read_whole_vram(check);
      if (std::memcmp(check, mirror, BOOT_STATE_VRAM_BYTES) != 0) {
        std::fprintf(stderr, "psxbrenmark: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                     s_last_vram_dirty_rows, s_last_vram_incremental ? 1 : 0);
        std::fflush(stderr);
        std::memcpy(mirror, check, BOOT_STATE_VRAM_BYTES);
        s_last_vram_incremental = false;
        s_last_vram_dirty_rows = kVramRows;
      }
      std::free(check);
    }
  } else {
    read_whole_vram(mirror);
    s_vram_mirror_valid = true;
    s_last_vram_dirty_rows = kVramRows;
  }
  // Cleared only once the mirror holds the marked rows. The early returns above keep the marks, so
  // a later save copies those rows again.
  gpu_vram_dirty_clear();
  return true;
}

// ---- Writer ------------------------------------------------------------------

bool reserve(BootStateWriter& w, size_t add) {
  // This test comes first so that cap - len below cannot wrap. Comparing add with the free space
  // also keeps the sum len + add, which could overflow, out of the common path.
  if (w.len > w.cap) return false;
  if (add <= w.cap - w.len) return true;
  if (add > SIZE_MAX - w.len) return false;
  const size_t need = w.len + add;
  // Capacity doubles until it fits. An empty writer asked for 300,000 bytes starts at 262,144 and
  // ends at 524,288; one that already has a buffer doubles at least once.
  size_t cap = w.cap ? w.cap : kGrowFirst;
  if (w.cap) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  while (cap < need) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  // On failure realloc leaves the old block valid and w.data still points to it, so the owner can
  // free it. On success the block may have moved: pointers into w.data taken before a reserve must
  // not be used after it.
  void* grown = std::realloc(w.data, cap);
  if (!grown) return false;
  w.data = static_cast<uint8_t*>(grown);
  w.cap = cap;
  return true;
}

// Head layout: id at byte 0, flags at 4, payload length at 8. Flags 0 is a plain payload; flags 1
// is a zlib stream preceded by its inflated length as four bytes, which the payload length
// includes.
void put_head(uint8_t* p, uint32_t id, uint32_t flags, uint64_t len) {
  std::memcpy(p, &id, 4);
  std::memcpy(p + 4, &flags, 4);
  std::memcpy(p + 8, &len, 8);
}

// Head and room for an uncompressed payload; null when the sink cannot grow.
uint8_t* reserve_raw_section(BootStateWriter& w, uint32_t id, size_t len) {
  // The head pointer is taken after the reserve because growing may move the buffer. The writer's
  // length already counts the payload on return, so the caller must fill all len bytes before the
  // next section.
  if (!reserve(w, BOOT_STATE_SECTION_HEAD_BYTES + len)) return nullptr;
  uint8_t* head = w.data + w.len;
  put_head(head, id, 0, len);
  w.len += BOOT_STATE_SECTION_HEAD_BYTES + len;
  return head + BOOT_STATE_SECTION_HEAD_BYTES;
}

// Compressed in place when allowed and possible, else as is.
bool write_section(BootStateWriter& w, uint32_t id, const void* payload, size_t len) {
  // A null payload is accepted for an empty section only.
  if (!payload && len) return false;
  // The ids from INTERRUPTS through CYCLES are stored plain whatever their size.
  const bool compressible = id < BOOT_STATE_SEC_INTERRUPTS || id > BOOT_STATE_SEC_CYCLES;
  if (!w.raw && compressible && len >= kCompressMin && len <= UINT32_MAX) {
    const uLong bound = compressBound(static_cast<uLong>(len));
    // compressBound is zlib's worst case, so the output cannot run out of room. The writer's
    // length moves only after success and by the real size: a stream of 600,000 bytes adds 16 + 4
    // + 600,000, and the unused slack serves the next section. If the reserve or the compression
    // fails nothing has been committed, and the plain path below starts from the same place.
    if (reserve(w, BOOT_STATE_SECTION_HEAD_BYTES + 4 + bound)) {
      uint8_t* head = w.data + w.len;
      uLongf out = bound;
      if (compress2(head + BOOT_STATE_SECTION_HEAD_BYTES + 4, &out, static_cast<const Bytef*>(payload),
                    static_cast<uLong>(len), 1) == Z_OK) {
        put_head(head, id, 1, uint64_t{out} + 4);
        const uint32_t inflated = static_cast<uint32_t>(len);
        std::memcpy(head + BOOT_STATE_SECTION_HEAD_BYTES, &inflated, 4);
        w.len += BOOT_STATE_SECTION_HEAD_BYTES + 4 + out;
        return true;
      }
    }
  }
  uint8_t* dst = reserve_raw_section(w, id, len);
  if (!dst) return false;
  if (len) std::memcpy(dst, payload, len);
  return true;
}

// A payload produced by fill(len bytes): straight into a raw sink, through a
// scratch buffer (at least one byte) into a compressing one.
template <class Fill>
bool write_generated(BootStateWriter& w, uint32_t id, size_t len, Fill fill) {
  // A raw sink lets fill write into the blob itself, which saves a second buffer and a copy.
  if (w.raw) {
    uint8_t* dst = reserve_raw_section(w, id, len);
    if (!dst) return false;
    if (len) fill(dst);
    return true;
  }
  // malloc(0) may return null, which the next line would take for a failure; an empty payload
  // therefore still asks for one byte.
  uint8_t* scratch = static_cast<uint8_t*>(std::malloc(len ? len : 1));
  if (!scratch) return false;
  if (len) fill(scratch);
  const bool ok = write_section(w, id, scratch, len);
  std::free(scratch);
  return ok;
}

struct TimerSnapshot {
  uint16_t counts[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t toggles[3];
  uint32_t remainders[3];
};

// Packs field by field because the struct has padding: with the usual alignment it takes 52 bytes
// in memory, while the file holds 48 with the modes at the unaligned offset 6. Offsets here and in
// unpack_timers must change together.
void pack_timers(const TimerSnapshot& t, uint8_t* out) {
  std::memcpy(out + 0, t.counts, 6);
  std::memcpy(out + 6, t.modes, 12);
  std::memcpy(out + 18, t.targets, 6);
  std::memcpy(out + 24, t.toggles, 12);
  std::memcpy(out + 36, t.remainders, 12);
}

// Reads exactly kTimerBytes; the loader has checked the section's length before it calls this.
TimerSnapshot unpack_timers(const uint8_t* in) {
  TimerSnapshot t;
  std::memcpy(t.counts, in + 0, 6);
  std::memcpy(t.modes, in + 6, 12);
  std::memcpy(t.targets, in + 18, 6);
  std::memcpy(t.toggles, in + 24, 12);
  std::memcpy(t.remainders, in + 36, 12);
  return t;
}

TimerSnapshot current_timers() {
  TimerSnapshot t;
  timers_get_snapshot(t.counts, t.modes, t.targets, t.toggles, t.remainders);
  return t;
}

// The device sections: id, name, size, writer and reader.
struct DeviceSection {
  uint32_t id;
  const char* name;
  // The exact size that write will fill; the caller allocates by it just before writing.
  uint32_t (*bytes)();
  void (*write)(uint8_t*);
  // Returns 0 to refuse the data, which makes the load undo the devices applied before this one.
  int (*read)(const uint8_t*, size_t);
};

// The order matters. Saving picks entries 0 and 1 by index to put VRAM after the GPU and SPU RAM
// after the SPU, then writes the rest from entry 2. The lambdas test the length before narrowing
// it, so an oversized value cannot be cut down to one that looks valid.
const DeviceSection kDevices[] = {
    {BOOT_STATE_SEC_GPU, "GPU", gpu_snapshot_bytes, gpu_snapshot_write,
     [](const uint8_t* p, size_t n) { return n <= UINT32_MAX ? gpu_snapshot_read(p, static_cast<uint32_t>(n)) : 0; }},
    {BOOT_STATE_SEC_SPU, "SPU", spu_snapshot_bytes, spu_snapshot_write,
     [](const uint8_t* p, size_t n) { return n <= INT32_MAX ? spu_snapshot_read(p, static_cast<int32_t>(n)) : 0; }},
    {BOOT_STATE_SEC_CDROM, "CD-ROM", cdrom_snapshot_bytes, cdrom_snapshot_write,
     [](const uint8_t* p, size_t n) { return n <= UINT32_MAX ? cdrom_snapshot_read(p, static_cast<uint32_t>(n)) : 0; }},
    {BOOT_STATE_SEC_DMA, "DMA", dma_snapshot_bytes, [](uint8_t* p) { dma_snapshot_write(p); },
     [](const uint8_t* p, size_t n) { return n <= UINT32_MAX ? dma_snapshot_read(p, static_cast<uint32_t>(n)) : 0; }},
    {BOOT_STATE_SEC_SIO, "SIO", sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read},
    {BOOT_STATE_SEC_MDEC, "MDEC", mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read},
};

bool write_device(BootStateWriter& w, const DeviceSection& d) {
  return write_generated(w, d.id, d.bytes(), d.write);
}

// ---- Loader: walk and check everything first --------------------------------

double now_ms() {
  // The frequency is read once, on the first call; later calls reuse it.
  static const double freq = static_cast<double>(platform_perf_frequency());
  return static_cast<double>(platform_perf_counter()) * 1000.0 / freq;
}

// Returns 0 so that a failed check can be a single return statement in bool and int functions
// alike. Text beyond 319 characters is cut, and the attribute lets the compiler check the
// arguments against the format.
__attribute__((format(printf, 1, 2))) int reject(const char* fmt, ...) {
  char text[320];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "boot_state: reject — %s\n", text);
  return 0;
}

// The largest payload a fixed-size id may hold (0: no fixed size).
uint64_t fixed_max(uint32_t id) {
  switch (id) {
    case BOOT_STATE_SEC_CPU: return BOOT_STATE_CPU_WORDS * 4;
    case BOOT_STATE_SEC_RAM: return kRamBytes;
    case BOOT_STATE_SEC_SCRATCHPAD: return kScratchpadBytes;
    // The longer of the two lengths that length_accepted allows for this section.
    case BOOT_STATE_SEC_INTERRUPTS: return 12;
    case BOOT_STATE_SEC_TIMERS: return kTimerBytes;
    case BOOT_STATE_SEC_CYCLES: return 8;
    case BOOT_STATE_SEC_VRAM: return BOOT_STATE_VRAM_BYTES;
    case BOOT_STATE_SEC_SPU_RAM: return spu_get_ram_bytes();
    case BOOT_STATE_SEC_ICACHE: return BOOT_STATE_ICACHE_BYTES;
    default: return 0;
  }
}

// Interrupts come as 12 bytes, or as 8 without the count since vblank, which then loads as 0. The
// bitmap must be whole 32-bit words. Other ids with a fixed size must match it exactly, and a
// device section passes here because its own reader judges it.
bool length_accepted(uint32_t id, size_t len) {
  switch (id) {
    case BOOT_STATE_SEC_INTERRUPTS: return len == 12 || len == 8;
    case BOOT_STATE_SEC_DIRTY_BITMAP: return len % 4 == 0;
    default: {
      const uint64_t want = fixed_max(id);
      return want == 0 || len == want;
    }
  }
}

// Inflates a skipped section only to prove it whole; nothing is kept.
bool inflate_counts(const uint8_t* src, size_t n, uint32_t want) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  uint8_t window[65536];
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = static_cast<uInt>(n);
  uint64_t produced = 0;
  int rc;
  // Each turn overwrites the same 64 KiB window. For want = 100,000 the first turn yields 65,536
  // bytes and the second 34,464 with the end of the stream. Passing want ends the loop early, and
  // a stream that is cut off ends it with an error code, so both return false.
  do {
    z.next_out = window;
    z.avail_out = sizeof window;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += sizeof window - z.avail_out;
  } while (rc == Z_OK && produced <= want);
  inflateEnd(&z);
  return rc == Z_STREAM_END && produced == want;
}

// Does not own its data, which points either into the caller's blob or into a buffer held by
// Staging.
struct Section {
  const uint8_t* data = nullptr;
  size_t len = 0;
  bool present = false;
};

// Sections indexed by id, with slot 0 unused, plus the inflated buffers behind some of them. Both
// this object and the blob must outlive every use of the section pointers.
struct Staging {
  Section sec[BOOT_STATE_SEC_ICACHE + 1];
  std::vector<uint8_t*> owned;
  double inflate_ms = 0;
  ~Staging() {
    for (uint8_t* p : owned) std::free(p);
  }
};

// Takes a word-aligned, non-null address that the dispatcher knows. The three fixed addresses are
// refused even if it knows them.
bool resume_pc_ok(uint32_t pc) {
  return pc != 0 && (pc & 3u) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
         psx_is_dispatchable(pc);
}

// Walks every head, inflates, checks lengths, the id set and the value
// ranges the machine's own setters would take on trust.
bool stage_blob(const uint8_t* buf, size_t len, const CPUState* cpu, Staging& st) {
  // The eighth header word. The caller has already checked that the blob is at least a header
  // long, so this read and the first len - off stay in range.
  const uint32_t count = rd32(buf + 28);
  if (count == 0) return reject("section count 0");
  size_t off = BOOT_STATE_HEADER_BYTES;
  uint64_t variable_total = 0;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Cannot wrap: off moves only after the bytes it skips were found to be there, so it stays at
    // or below len.
    const size_t left = len - off;
    if (left < BOOT_STATE_SECTION_HEAD_BYTES)
      return reject("section %u of %u: head cut off at byte %zu (%zu bytes left)", i + 1, count, off, left);
    const uint32_t id = rd32(buf + off);
    const uint32_t flags = rd32(buf + off + 4);
    const uint64_t stored = rd64(buf + off + 8);
    off += BOOT_STATE_SECTION_HEAD_BYTES;
    if (stored > BOOT_STATE_MAX_BYTES) return reject("section id %u: stored length %llu too large", id, (unsigned long long)stored);
    if (stored > len - off)
      return reject("section id %u: stored length %llu past the end (%zu bytes left)", id, (unsigned long long)stored,
                    len - off);
    const uint8_t* payload = buf + off;
    off += stored;
    if (flags > 1) return reject("section id %u: unknown flags %u", id, flags);
    // Unknown ids are walked over rather than refused, but their lengths, flags and compressed
    // streams must still hold up.
    const bool kept = id >= 1 && id <= BOOT_STATE_SEC_ICACHE;
    // Sections are looked up by id later, so a second copy would replace the first unnoticed.
    if (kept && st.sec[id].present) return reject("section id %u: repeated", id);
    const uint64_t fixed = kept ? fixed_max(id) : 0;
    Section s{payload, static_cast<size_t>(stored), true};
    if (flags == 1) {
      if (stored < 4) return reject("section id %u: compressed payload of %llu bytes too short", id, (unsigned long long)stored);
      const uint32_t want = rd32(payload);
      // Sections of no fixed size, kept or skipped, share one inflation
      // budget: a file of many skipped streams cannot inflate without end.
      const bool variable = fixed == 0;
      // The claimed size is judged before anything is allocated. A fixed section that claims too
      // little passes here and fails in length_accepted once inflated.
      if (want == 0 || want > BOOT_STATE_MAX_BYTES || (fixed && want > fixed) ||
          (variable && variable_total + want > BOOT_STATE_MAX_BYTES))
        return reject("section id %u: inflated length %u out of range", id, want);
      // Kept sections are added further down with their final length, plain or inflated, so none
      // is counted twice.
      if (!kept) variable_total += want;
      const double t0 = now_ms();
      if (!kept) {
        const bool whole = inflate_counts(payload + 4, stored - 4, want);
        st.inflate_ms += now_ms() - t0;
        if (!whole) return reject("section id %u: zlib stream broken or not %u bytes", id, want);
      } else {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(want));
        if (!out) return reject("section id %u: no memory for %u bytes", id, want);
        // Handed to Staging before inflating, so the error return below frees it too.
        st.owned.push_back(out);
        uLongf got = want;
        const int rc = uncompress(out, &got, payload + 4, static_cast<uLong>(stored - 4));
        st.inflate_ms += now_ms() - t0;
        if (rc != Z_OK || got != want) return reject("section id %u: zlib stream broken or not %u bytes", id, want);
        s.data = out;
        s.len = want;
      }
    }
    // Ids from 32 up are left out because a shift that wide is undefined on a 32-bit value.
    if (id < 32) seen |= 1u << id;
    if (!kept) continue;
    if (!length_accepted(id, s.len)) return reject("section id %u: length %zu refused", id, s.len);
    if (fixed == 0) variable_total += s.len;
    st.sec[id] = s;
  }
  // Applying uses these sections without asking whether they are present. The instruction-cache
  // tags are tested there and may be absent.
  for (uint32_t id = 1; id <= BOOT_STATE_SEC_MDEC; ++id)
    if (!(seen >> id & 1)) return reject("section id %u missing", id);

  // Values the setters apply as they come.
  const Section& c = st.sec[BOOT_STATE_SEC_CPU];
  if (!cpu) return reject("section id 1: no CPU context to load into");
  // Register 0 reads as zero on a MIPS CPU, so any other value cannot be a real machine state.
  if (rd32(c.data) != 0) return reject("section id 1: r0=%08X, not zero", rd32(c.data));
  // The resume address is the word right after the 32 general registers, at byte 128.
  const uint32_t pc = rd32(c.data + 32 * 4);
  if (!resume_pc_ok(pc)) return reject("section id 1: resume pc=0x%08X (null/undispatchable)", pc);
  const Section& irq = st.sec[BOOT_STATE_SEC_INTERRUPTS];
  const uint32_t stat = rd32(irq.data), mask = rd32(irq.data + 4);
  if ((stat | mask) & ~kIrqBits) return reject("section id 4: i_stat=%08X i_mask=%08X beyond bits 0-10", stat, mask);
  const TimerSnapshot t = unpack_timers(st.sec[BOOT_STATE_SEC_TIMERS].data);
  for (int n = 0; n < 3; ++n) {
    if (t.modes[n] & ~kTimerModeBits) return reject("section id 5: counter %d mode=%08X beyond bits 0-12", n, t.modes[n]);
    if (t.toggles[n] > 1) return reject("section id 5: counter %d toggle=%u", n, t.toggles[n]);
    const uint32_t p = timers_prescaler_of(n, t.modes[n]);
    // The remainder counts cycles short of the next tick, so with a prescaler of 8 only 0 to 7 can
    // occur.
    if (t.remainders[n] >= p)
      return reject("section id 5: counter %d remainder %u not below its prescaler %u", n, t.remainders[n], p);
  }
  return true;
}

// What the fallible part of a load changes, to put back when a device
// refuses its section.
struct Undo {
  uint64_t cycles;
  uint32_t i_stat, i_mask, since_vblank;
  TimerSnapshot timers;
  std::vector<uint8_t> device[std::size(kDevices)];
};

// The clock words go back first because the device snapshots were taken against that clock. Only
// the first applied devices are read again; the one that refused is not among them, so a reader
// must leave its state alone when it returns 0.
void undo_devices(const Undo& u, size_t applied) {
  psx_cycle_count = u.cycles;
  i_stat = u.i_stat;
  i_mask = u.i_mask;
  interrupts_set_cycles_since_vblank(u.since_vblank);
  timers_set_snapshot(u.timers.counts, u.timers.modes, u.timers.targets, u.timers.toggles, u.timers.remainders);
  for (size_t k = 0; k < applied; ++k) kDevices[k].read(u.device[k].data(), u.device[k].size());
}

struct ApplyTimes {
  double ram = 0, vram = 0, spuram = 0, other = 0;
};

void apply_vram(const uint8_t* data) {
  gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(data));
  // The loaded picture is also the newest mirror, so the next raw save can start from it and copy
  // just the rows changed since. Without tracking or a buffer the mirror is marked stale instead.
  if (gpu_vram_dirty_tracking() && vram_mirror()) {
    std::memcpy(s_vram_mirror, data, BOOT_STATE_VRAM_BYTES);
    s_vram_mirror_valid = true;
    gpu_vram_dirty_clear();
  } else {
    s_vram_mirror_valid = false;
  }
}

// Applies a staged blob: the clock words and the devices first (a device may
// still refuse: then everything goes back), then the plain copies.
bool apply_staged(const Staging& st, CPUState* cpu, ApplyTimes& times) {
  double t0 = now_ms();
  Undo u;
  u.cycles = psx_cycle_count;
  u.i_stat = i_stat;
  u.i_mask = i_mask;
  u.since_vblank = interrupts_get_cycles_since_vblank();
  u.timers = current_timers();
  // Device snapshots are relative to the clock: all taken before it moves.
  for (size_t k = 0; k < std::size(kDevices); ++k) {
    u.device[k].resize(kDevices[k].bytes());
    // An empty vector may have a null data pointer, so a device with nothing to save is not asked
    // to write.
    if (!u.device[k].empty()) kDevices[k].write(u.device[k].data());
  }

  const Section& irq = st.sec[BOOT_STATE_SEC_INTERRUPTS];
  i_stat = rd32(irq.data);
  i_mask = rd32(irq.data + 4);
  interrupts_set_cycles_since_vblank(irq.len == 12 ? rd32(irq.data + 8) : 0);
  const TimerSnapshot t = unpack_timers(st.sec[BOOT_STATE_SEC_TIMERS].data);
  timers_set_snapshot(t.counts, t.modes, t.targets, t.toggles, t.remainders);
  // Set before the readers run, since they anchor the devices at the current count.
  psx_cycle_count = rd64(st.sec[BOOT_STATE_SEC_CYCLES].data);

  for (size_t k = 0; k < std::size(kDevices); ++k) {
    const DeviceSection& d = kDevices[k];
    const Section& s = st.sec[d.id];
    if (!d.read(s.data, s.len)) {
      // Index k is also the number of devices already applied: a refusal at k = 2 puts back
      // entries 0 and 1.
      undo_devices(u, k);
      return reject("section id %u: the %s refused its %zu bytes", d.id, d.name, s.len);
    }
  }
  times.other += now_ms() - t0;

  t0 = now_ms();
  // No step from here on reports a failure, so CPU, memory and VRAM change only after every device
  // has accepted its section. The copy covers the saved words alone; the rest of CPUState keeps
  // its values.
  std::memcpy(cpu, st.sec[BOOT_STATE_SEC_CPU].data, BOOT_STATE_CPU_WORDS * 4);
  gte_canonicalize_cpu_state(cpu);
  std::memcpy(memory_get_scratchpad_ptr(), st.sec[BOOT_STATE_SEC_SCRATCHPAD].data, kScratchpadBytes);
  times.other += now_ms() - t0;

  t0 = now_ms();
  std::memcpy(memory_get_ram_ptr(), st.sec[BOOT_STATE_SEC_RAM].data, kRamBytes);
  psx_kernel_bless_note_range(0, kRamBytes);
  times.ram += now_ms() - t0;

  t0 = now_ms();
  apply_vram(st.sec[BOOT_STATE_SEC_VRAM].data);
  times.vram += now_ms() - t0;

  t0 = now_ms();
  std::memcpy(spu_get_ram_ptr(), st.sec[BOOT_STATE_SEC_SPU_RAM].data, spu_get_ram_bytes());
  times.spuram += now_ms() - t0;

  t0 = now_ms();
  // Without this section the current tags stay in place.
  if (const Section& ic = st.sec[BOOT_STATE_SEC_ICACHE]; ic.present)
    std::memcpy(g_psx_icache_tv, ic.data, BOOT_STATE_ICACHE_BYTES);
  const Section& bits = st.sec[BOOT_STATE_SEC_DIRTY_BITMAP];
  // The payload may lie unaligned in the blob, so it is copied into real words before being passed
  // on. An empty section passes a count of 0.
  std::vector<uint32_t> words(bits.len / 4);
  if (!words.empty()) std::memcpy(words.data(), bits.data, bits.len);
  dirty_ram_set_bitmap_words(words.data(), static_cast<int>(words.size()));
  times.other += now_ms() - t0;
  return true;
}

// ---- Game-start capture ------------------------------------------------------

std::string s_capture_path;
// Header words for the pending capture, set together with the path; an empty path means none is
// pending.
uint32_t s_capture_checksum = 0;
uint32_t s_capture_entry_pc = 0;

}  // namespace

extern "C" {

int boot_state_write_section(BootStateWriter* writer, uint32_t id, const void* payload, size_t len) {
  return writer && write_section(*writer, id, payload, len) ? 1 : 0;
}

// Appends to the writer, which must start out empty for the result to load as a blob of its own.
// After a 0 the writer may hold a partial blob that its owner has to discard.
int boot_state_save_to(BootStateWriter* writer, const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
  if (!writer || !cpu) return 0;
  BootStateWriter& w = *writer;
  // Devices run behind the count until their next event: bring them up to
  // it, or a load (which anchors them at the saved count) would drop the
  // cycles in between.
  psx_devices_mmio_sync();
  // The check and the loader read these words by byte offset, the section count at 28. That count
  // must equal the sixteen sections written below: the loader walks exactly that many.
  const uint32_t header[9] = {BOOT_STATE_MAGIC,        BOOT_STATE_VERSION,
                              bios_checksum,           entry_pc,
                              BOOT_STATE_CODEGEN_HASH, static_cast<uint32_t>(BOOT_STATE_ABI_TAG),
                              BOOT_STATE_CODEGEN_VERSION, BOOT_STATE_SECTION_COUNT,
                              0};
  if (!reserve(w, sizeof header)) return 0;
  std::memcpy(w.data + w.len, header, sizeof header);
  w.len += sizeof header;

  if (!write_section(w, BOOT_STATE_SEC_CPU, cpu, BOOT_STATE_CPU_WORDS * 4)) return 0;
  if (!write_section(w, BOOT_STATE_SEC_RAM, memory_get_ram_ptr(), kRamBytes)) return 0;
  if (!write_section(w, BOOT_STATE_SEC_SCRATCHPAD, memory_get_scratchpad_ptr(), kScratchpadBytes)) return 0;
  const uint32_t irq[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
  if (!write_section(w, BOOT_STATE_SEC_INTERRUPTS, irq, sizeof irq)) return 0;
  uint8_t timers[kTimerBytes];
  pack_timers(current_timers(), timers);
  if (!write_section(w, BOOT_STATE_SEC_TIMERS, timers, sizeof timers)) return 0;
  const uint64_t cycles = psx_cycle_count;
  if (!write_section(w, BOOT_STATE_SEC_CYCLES, &cycles, sizeof cycles)) return 0;
  if (!write_device(w, kDevices[0])) return 0;

  // Repeated raw saves gain from the mirror, since few rows may have changed between them. The
  // other branch reads all of VRAM and leaves the mirror and the dirty marks as they are, so a
  // later raw save still sees every changed row.
  if (w.raw && gpu_vram_dirty_tracking()) {
    if (!sync_vram_mirror_for_save()) return 0;
    if (!write_section(w, BOOT_STATE_SEC_VRAM, s_vram_mirror, BOOT_STATE_VRAM_BYTES)) return 0;
  } else {
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = false;
    if (!write_generated(w, BOOT_STATE_SEC_VRAM, BOOT_STATE_VRAM_BYTES, read_whole_vram)) return 0;
  }

  if (!write_device(w, kDevices[1])) return 0;
  if (!write_section(w, BOOT_STATE_SEC_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes())) return 0;
  for (size_t k = 2; k < std::size(kDevices); ++k)
    if (!write_device(w, kDevices[k])) return 0;
  if (!write_section(w, BOOT_STATE_SEC_ICACHE, g_psx_icache_tv, BOOT_STATE_ICACHE_BYTES)) return 0;
  const int words = dirty_ram_get_bitmap_word_count();
  return write_generated(w, BOOT_STATE_SEC_DIRTY_BITMAP, static_cast<size_t>(words) * 4, [words](uint8_t* p) {
    for (int i = 0; i < words; ++i) {
      const uint32_t v = dirty_ram_get_bitmap_word(i);
      std::memcpy(p + 4 * i, &v, 4);
    }
  });
}

static int save_into_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buf,
                            size_t* len, int raw, size_t first_cap) {
  // The outputs are cleared before any work, so a failed save leaves null and 0. On success the
  // caller owns the block and releases it with free.
  if (!buf || !len) return 0;
  *buf = nullptr;
  *len = 0;
  BootStateWriter w{static_cast<uint8_t*>(std::malloc(first_cap)), 0, first_cap, raw};
  if (!w.data) return 0;
  if (!boot_state_save_to(&w, cpu, bios_checksum, entry_pc)) {
    // Frees w.data rather than the first pointer because growing may have moved the block.
    std::free(w.data);
    return 0;
  }
  *buf = w.data;
  *len = w.len;
  return 1;
}

int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buf,
                           size_t* len) {
  return save_into_buffer(cpu, bios_checksum, entry_pc, buf, len, 0, kBufferFirst);
}

// Every section is stored plain, trading size for speed; the loader takes both forms because each
// head tells which it is.
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** buf,
                               size_t* len) {
  return save_into_buffer(cpu, bios_checksum, entry_pc, buf, len, 1, kRawBufferFirst);
}

// The blob is built completely in memory first, so a save that fails before that point does not
// touch the file. A null or empty path returns 0.
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
  if (!path || !*path) return 0;
  uint8_t* blob = nullptr;
  size_t len = 0;
  if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &blob, &len)) return 0;
  std::string error;
  const bool ok = platform::write_file_atomic(path, blob, len, &error);
  std::free(blob);
  if (!ok) std::fprintf(stderr, "boot_state: save to '%s' failed: %s\n", path, error.c_str());
  return ok ? 1 : 0;
}

// Judges the header alone and goes through all seven compared words instead of stopping at the
// first mismatch, so why can list several reasons joined by commas. The sections are left to
// stage_blob.
int boot_state_check_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc, char* why,
                            size_t why_size) {
  if (why && why_size) why[0] = '\0';
  auto add = [why, why_size](const char* reason) {
    if (!why || !why_size) return;
    const size_t n = std::strlen(why);
    // Needs room for the old text, a comma if there is any, the terminator and at least one new
    // character; otherwise the reason is dropped whole. A longer reason is cut by snprintf.
    if (n + 1 + (n ? 1 : 0) >= why_size) return;
    size_t at = n;
    if (n) why[at++] = ',';
    std::snprintf(why + at, why_size - at, "%s", reason);
  };
  if (!buf || len < BOOT_STATE_HEADER_BYTES) {
    add("missing_or_truncated");
    return 0;
  }
  if (len > BOOT_STATE_MAX_BYTES) {
    add("too_large");
    return 0;
  }
  int mismatches = 0;
  char r[96];
  // Reports whatever r holds, so each message must be formatted before its check is called.
  auto check = [&](bool ok) {
    if (ok) return;
    ++mismatches;
    add(r);
  };
  const uint32_t magic = rd32(buf), version = rd32(buf + 4), bios = rd32(buf + 8), entry = rd32(buf + 12),
                 hash = rd32(buf + 16), codegen = rd32(buf + 24);
  const int32_t abi = static_cast<int32_t>(rd32(buf + 20));
  std::snprintf(r, sizeof r, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
  check(magic == BOOT_STATE_MAGIC);
  std::snprintf(r, sizeof r, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION, BOOT_STATE_VERSION);
  check(version == BOOT_STATE_VERSION);
  std::snprintf(r, sizeof r, "bios=%08X(want %08X)", bios, bios_checksum);
  check(bios == bios_checksum);
  std::snprintf(r, sizeof r, "entry=%08X(want %08X)", entry, entry_pc);
  check(entry == entry_pc);
  std::snprintf(r, sizeof r, "codegen_hash=%08X(want %08X)", hash, BOOT_STATE_CODEGEN_HASH);
  check(hash == BOOT_STATE_CODEGEN_HASH);
  std::snprintf(r, sizeof r, "abi_tag=%d(want %d)", abi, BOOT_STATE_ABI_TAG);
  check(abi == BOOT_STATE_ABI_TAG);
  std::snprintf(r, sizeof r, "codegen_ver=%u(want %u)", codegen, BOOT_STATE_CODEGEN_VERSION);
  check(codegen == BOOT_STATE_CODEGEN_VERSION);
  return mismatches == 0;
}

int boot_state_load_buffer(const uint8_t* buf, size_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu) {
  const double start = now_ms();
  char why[256];
  if (!boot_state_check_buffer(buf, len, bios_checksum, entry_pc, why, sizeof why))
    return reject("%s", why[0] ? why : "unknown");
  // Must stay alive until apply_staged returns, because the sections point into its buffers.
  Staging st;
  if (!stage_blob(buf, len, cpu, st)) return 0;
  ApplyTimes times;
  if (!apply_staged(st, cpu, times)) return 0;
  // Runs only after a load that went through; the earlier returns leave RAM as it was.
  overlay_watch_invalidate_after_ram_restore();
  // The read time is a constant 0.0 since the blob is already in memory here, and file is the
  // blob's size before inflating.
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
               "apply_other=%.1f total=%.1f ms (file=%zu)\n",
               st.inflate_ms, times.ram, times.vram, times.spuram, times.other, now_ms() - start, len);
  return 1;
}

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
  struct stat sb;
  // Directories, pipes and devices are turned away before anything is opened.
  if (!path || stat(path, &sb) != 0 || !S_ISREG(sb.st_mode)) return reject("missing %s", path ? path : "(null)");
  // Tested ahead of the read so that a file of impossible size is not loaded; read_file is given
  // the same upper limit.
  if (sb.st_size < static_cast<off_t>(BOOT_STATE_HEADER_BYTES) || sb.st_size > static_cast<off_t>(BOOT_STATE_MAX_BYTES))
    return reject("bad size %ld for %s", static_cast<long>(sb.st_size), path);
  std::vector<uint8_t> blob;
  std::string error;
  if (!platform::read_file(path, &blob, BOOT_STATE_MAX_BYTES, &error))
    return reject("unreadable %s (%s)", path, error.c_str());
  return boot_state_load_buffer(blob.data(), blob.size(), bios_checksum, entry_pc, cpu);
}

double boot_state_mono_ms(void) { return now_ms(); }

// Replaces any capture still pending; a null or empty path cancels it.
void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
  s_capture_path = path ? path : "";
  s_capture_checksum = bios_checksum;
  s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState* cpu) {
  if (s_capture_path.empty()) return;
  boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path.c_str());
  // Cleared whether or not the save worked, so one request leads to at most one attempt.
  s_capture_path.clear();
}

// Keeps the buffer but marks it stale, so the next save through the mirror copies the whole
// picture.
void boot_state_vram_mirror_reset(void) {
  s_vram_mirror_valid = false;
  s_last_vram_dirty_rows = kVramRows;
  s_last_vram_incremental = false;
}

// 512 until a save goes through the mirror with fewer dirty rows; loading a state does not change
// it.
uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental ? 1 : 0; }

}  // extern "C"
