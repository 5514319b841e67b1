/*
 * Reduces the emulated machine to CRC-32 values that two runs can compare. CPU fields, RAM and
 * VRAM are hashed where they lie; a device is first asked for its snapshot size, writes the
 * snapshot into a scratch buffer, and that buffer is hashed. Combined digests hash the finished
 * values of smaller ones as 32-bit words, so the order of those words is part of the result. The
 * buffers and the cached SPU switch are file-wide and unlocked, so calls must not overlap.
 */
#include "runtime/state/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom_snapshot.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/dma.h"
#include "platform/hash.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"

namespace {

constexpr uint32_t kRamBytes = 2097152;
// 1024 by 512 pixels of two bytes each.
constexpr uint32_t kVramBytes = 1048576;
constexpr uint32_t kScratchpadBytes = 1024;

// A running CRC: started at 0xFFFFFFFF, inverted at the end.
struct Crc {
  uint32_t v = 0xFFFFFFFFu;
  // Carries the uninverted value from call to call, so only the byte sequence counts: feeding 6
  // bytes and then 12 equals feeding the same 18 at once.
  Crc& bytes(const void* p, size_t n) {
    v = crc32_update(v, p, n);
    return *this;
  }
  // Hashes the word in host byte order; a little-endian host feeds 0x11223344 as 44 33 22 11.
  Crc& u32(uint32_t w) { return bytes(&w, 4); }
  uint32_t done() const { return ~v; }
};

// Scratch buffers that grow to the largest snapshot seen and stay.
struct Scratch {
  uint8_t* data = nullptr;
  size_t cap = 0;
  // Growth may move the block, so a pointer from an earlier call is dead after a larger request.
  // On failure the old block and cap stay valid, because the result is checked before data is
  // replaced.
  uint8_t* fit(size_t n) {
    if (n > cap) {
      void* grown = std::realloc(data, n);
      if (!grown) return nullptr;
      data = static_cast<uint8_t*>(grown);
      cap = n;
    }
    return data;
  }
};

// The SPU, MDEC and DMA digests take turns in s_shared_buf; each has its CRC before the next one
// overwrites the bytes.
Scratch s_cd_buf, s_gpu_buf, s_sio_buf, s_sio_parts_buf, s_shared_buf;

// CRC-32 of a device's snapshot; 0 when it is empty or cannot be taken.
template <class Write>
uint32_t snapshot_crc(Scratch& buf, uint32_t bytes, Write write) {
  if (bytes == 0) return 0;
  uint8_t* p = buf.fit(bytes);
  if (!p) return 0;
  // The writer must fill all the bytes it announced: any gap would keep data from an earlier
  // snapshot and change the CRC.
  write(p);
  return crc32_compute(p, bytes);
}

// Negative means not decided yet; 1 leaves SPU RAM out of the digest.
int s_spu_regs_only = -1;

bool spu_regs_only() {
  if (s_spu_regs_only < 0 &&
      psx_switch_read(&s_spu_regs_only, PSX_SW_EXACT_ONE, "PSX_RB_SPU_DIG_REGS_ONLY")) {
    std::fprintf(stderr,
                 "psxbrenmark: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    std::fflush(stderr);
  }
  return s_spu_regs_only == 1;
}

// The SIO snapshot and its part ends when they add up to its size.
const uint8_t* sio_snapshot(Scratch& buf, uint32_t* size, uint32_t ends[DIGEST_SIO_PARTS], bool* ends_ok) {
  *size = sio_snapshot_bytes();
  *ends_ok = false;
  // On a null return the ends are unwritten, so callers test the pointer first.
  if (*size == 0) return nullptr;
  uint8_t* p = buf.fit(*size);
  if (!p) return nullptr;
  sio_snapshot_write(p);
  sio_snapshot_section_ends(ends);
  bool ascending = true;
  // Ends that fell back would make a part's length wrap around in the unsigned subtraction. With
  // size 100, ends 8, 40, 60, 90, 100 pass and 8, 40, 30, 90, 100 do not; equal neighbours pass as
  // an empty part.
  for (int i = 1; i < DIGEST_SIO_PARTS; ++i) ascending = ascending && ends[i - 1] <= ends[i];
  *ends_ok = ascending && ends[DIGEST_SIO_PARTS - 1] == *size && ends[3] <= *size;
  return p;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, uint32_t parts[DIGEST_CORE_PARTS]) {
  if (!parts) return;
  std::memset(parts, 0, sizeof(uint32_t) * DIGEST_CORE_PARTS);
  if (!cpu) return;
  parts[DIGEST_CPU] = Crc()
                          .bytes(cpu->gpr, sizeof cpu->gpr)
                          .u32(cpu->pc)
                          .u32(cpu->hi)
                          .u32(cpu->lo)
                          .bytes(&cpu->cop0[12], 12)
                          .bytes(cpu->gte_data, sizeof cpu->gte_data)
                          .bytes(cpu->gte_ctrl, sizeof cpu->gte_ctrl)
                          .done();
  // The local copy gives the hash exactly eight bytes to read.
  const uint64_t cycles = psx_cycle_count;
  parts[DIGEST_CLOCK] = Crc()
                            .bytes(&cycles, 8)
                            .u32(i_stat)
                            .u32(i_mask)
                            .u32(interrupts_get_cycles_since_vblank())
                            .bytes(g_psx_icache_tv, sizeof g_psx_icache_tv)
                            .done();
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], remainders[3];
  timers_get_snapshot(counts, modes, targets, toggles, remainders);
  parts[DIGEST_TIMERS] =
      Crc().bytes(counts, 6).bytes(modes, 12).bytes(targets, 6).bytes(toggles, 12).bytes(remainders, 12).done();
  const uint8_t* ram = memory_get_ram_ptr();
  parts[DIGEST_RAM] = ram ? crc32_compute(ram, kRamBytes) : 0;
  Crc dirty;
  const int words = dirty_ram_get_bitmap_word_count();
  // With no words the CRC stays at its start value, which inverts to 0.
  for (int i = 0; i < words; ++i) dirty.u32(dirty_ram_get_bitmap_word(i));
  parts[DIGEST_DIRTY] = dirty.done();
  Crc core;
  // Runs last because it reads the five values stored above.
  for (int i = 0; i < DIGEST_CORE; ++i) core.u32(parts[i]);
  parts[DIGEST_CORE] = core.done();
}

uint32_t netplay_core_digest(const CPUState* cpu) {
  uint32_t parts[DIGEST_CORE_PARTS];
  netplay_core_digest_parts(cpu, parts);
  return parts[DIGEST_CORE];
}

uint32_t netplay_master_digest(const CPUState* cpu) {
  // Without this exit a null context would still yield a CRC over 0 and the CD-ROM value.
  if (!cpu) return 0;
  return Crc().u32(netplay_core_digest(cpu)).u32(netplay_cdrom_digest()).done();
}

uint32_t netplay_av_digest(void) {
  Crc crc;
  const uint32_t bytes = gpu_snapshot_bytes();
  // A missing snapshot adds no bytes here, not even a zero word.
  if (uint8_t* p = bytes ? s_gpu_buf.fit(bytes) : nullptr) {
    gpu_snapshot_write(p);
    crc.bytes(p, bytes);
  }
  if (const uint16_t* vram = gpu_get_vram()) crc.bytes(vram, kVramBytes);
  return crc.done();
}

uint32_t netplay_cdrom_digest(void) { return snapshot_crc(s_cd_buf, cdrom_snapshot_bytes(), cdrom_snapshot_write); }

uint32_t netplay_spu_regs_digest(void) {
  return snapshot_crc(s_shared_buf, spu_snapshot_bytes(), spu_snapshot_write);
}

uint32_t netplay_spu_digest(void) {
  Crc crc;
  crc.u32(netplay_spu_regs_digest());
  if (!spu_regs_only()) {
    if (const uint8_t* ram = spu_get_ram_ptr()) crc.bytes(ram, spu_get_ram_bytes());
  }
  return crc.done();
}

uint32_t netplay_mdec_digest(void) {
  return snapshot_crc(s_shared_buf, mdec_snapshot_bytes(), mdec_snapshot_write);
}

uint32_t netplay_aux_digest(void) { return Crc().u32(netplay_spu_digest()).u32(netplay_mdec_digest()).done(); }

uint32_t netplay_spad_digest(void) {
  const uint8_t* spad = memory_get_scratchpad_ptr();
  return spad ? crc32_compute(spad, kScratchpadBytes) : 0;
}

uint32_t netplay_dma_digest(void) {
  return snapshot_crc(s_shared_buf, dma_snapshot_bytes(), [](uint8_t* p) { dma_snapshot_write(p); });
}

uint32_t netplay_sio_digest(void) {
  uint32_t size, ends[DIGEST_SIO_PARTS];
  bool ends_ok;
  const uint8_t* p = sio_snapshot(s_sio_buf, &size, ends, &ends_ok);
  if (!p) return 0;
  // ends[3] closes the fourth part: with ends 8, 40, 60, 90, 100, bytes 0 to 89 are hashed, so a
  // change in the last ten shows only in netplay_sio_digest_parts.
  return crc32_compute(p, ends_ok ? ends[3] : size);
}

uint32_t netplay_sio_digest_parts(uint32_t parts[DIGEST_SIO_PARTS]) {
  if (!parts) return sio_snapshot_bytes();
  std::memset(parts, 0, sizeof(uint32_t) * DIGEST_SIO_PARTS);
  uint32_t size, ends[DIGEST_SIO_PARTS];
  bool ends_ok;
  const uint8_t* p = sio_snapshot(s_sio_parts_buf, &size, ends, &ends_ok);
  if (!p || !ends_ok) return size;
  uint32_t begin = 0;
  for (int i = 0; i < DIGEST_SIO_PARTS; ++i) {
    // Each part starts where the previous one ended; with the ends 8 and 40, part 1 covers bytes 8
    // to 39.
    parts[i] = crc32_compute(p + begin, ends[i] - begin);
    begin = ends[i];
  }
  return size;
}

uint32_t netplay_baseline_ext_digest(void) {
  // A device without a snapshot still contributes a zero word, so the others keep their positions.
  return Crc()
      .u32(netplay_aux_digest())
      .u32(netplay_cdrom_digest())
      .u32(netplay_spad_digest())
      .u32(netplay_dma_digest())
      .u32(netplay_sio_digest())
      .done();
}

}  // extern "C"
