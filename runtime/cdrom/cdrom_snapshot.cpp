// The CD-ROM state section. One walk over the live controller state, in
// section order, serves counting, writing and reading, so the size, the
// layout and the loader cannot disagree. A section is read into a copy of
// the state and checked whole; only then does the copy replace the live
// state, so a refused section changes nothing.
#include "runtime/cdrom/cdrom_snapshot.h"

#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_state.h"

namespace {

// The speed settings the section carries beside the controller.
struct CdSpeed {
  int32_t disc_divisor, game_divisor, instant_max_per_frame;
};

constexpr uint32_t kReservedBytes = 16;

// Visits every field in section order. A plain field goes through v(field);
// the others say how the section holds them:
//   v.deadline(due)            cycles remaining to an absolute deadline
//   v.deadline_while(on, due)  the same, 0 while `on` is clear
//   v.host_slot(c)             the slot the host reads: data, pos, unread, size
//   v.reserved()               16 zero bytes, skipped on load
//   v.load_only(x)             written as 0, read into x
template <class State, class Speed, class V>
void walk(State& c, Speed& sp, V& v) {
  v(c.index_reg); v(c.stat_reg); v(c.request_reg); v(c.irq_enable); v(c.irq_flag);
  v(c.cdrom_intc_request_latched); v(c.cdrom_irq_generation); v(c.cdrom_intc_latched_generation);
  v.deadline(c.cdrom_irq_present_due);
  v(c.param_fifo); v(c.param_count); v(c.response_fifo); v(c.response_read); v(c.response_count);
  v.host_slot(c);
  v(c.last_sector_buffer); v(c.last_sector_lba); v(c.last_sector_size);
  v.reserved();
  v.load_only(c.last_sector_frame);
  v(c.last_sector_mode); v(c.last_sector_have_raw); v(c.last_sector_raw_mode);
  v(c.last_sector_xa_file); v(c.last_sector_xa_channel); v(c.last_sector_xa_submode); v(c.last_sector_xa_coding);
  v(c.seek_min); v(c.seek_sec); v(c.seek_sect); v(c.s_setloc_lba); v(c.setloc_seek_far); v(c.reading);
  v(c.read_min); v(c.read_sec); v(c.read_sect); v(c.mode_reg); v(c.read_cmd); v(c.read_delay);
  v(c.filter_file); v(c.filter_channel); v(c.cd_muted);
  v(c.cdda_playing); v(c.cdda_track); v(c.cdda_lba); v(c.cdda_delay); v(c.cdda_data_end_pending);
  v(c.xa_data_end_pending); v(c.cdda_sectors_played);
  v(c.xa_hist_l); v(c.xa_hist_r);
  v(c.xa_stream_file); v(c.xa_stream_channel); v(c.xa_stream_coding); v(c.xa_stream_active);
  v(sp.disc_divisor); v(sp.game_divisor); v(sp.instant_max_per_frame);
  v(c.pending.cmd); v(c.pending.active); v.deadline_while(c.pending.active, c.pending.due); v(c.pending.phase);
  v(c.queued_cmd.cmd); v(c.queued_cmd.params); v(c.queued_cmd.count); v(c.queued_cmd.active);
  v(c.pending_dataready); v(c.pending_dataready_stat);
}

// The serializer cursor: counts with a null `cur`, else writes while the
// field fits before `end` and stops at the first one that does not.
struct cdrom_snap_emit {
  uint8_t* cur;
  uint8_t* end;
  uint64_t written;
  bool stopped = false;

  void put(const void* src, uint32_t n) {
    if (stopped) return;
    if (!cur) {
      written += n;
      return;
    }
    if (!end || static_cast<size_t>(end - cur) < n) {
      stopped = true;
      return;
    }
    std::memcpy(cur, src, n);  // little-endian host
    cur += n;
    written += n;
  }
  template <class T>
  void operator()(const T& field) {
    put(&field, sizeof field);
  }
  void deadline(uint64_t due) { (*this)(cd_remaining(due)); }
  void deadline_while(uint32_t on, uint64_t due) { (*this)(on ? cd_remaining(due) : 0u); }
  void host_slot(const CdromState& c) {
    const CdromSectorSlot& slot = c.s_sector_ring[c.s_ring_read & 7];
    // Bytes the guest has not read yet: a slot read to its end and rewound
    // by a data-request reset has none.
    const uint32_t unread = slot.size > 0 && slot.pos < slot.size && !slot.drained;
    (*this)(slot.data);
    (*this)(slot.pos);
    (*this)(unread);
    (*this)(slot.size);
  }
  void reserved() {
    static const uint8_t kZeros[kReservedBytes] = {};
    put(kZeros, kReservedBytes);
  }
  void load_only(uint32_t) { (*this)(uint32_t{0}); }
};

// Reads a section whose length was checked into a copy of the state,
// deadlines rebased on `now`. The host slot comes back as slot 0 with the
// others empty; its sanity and its drained flag wait for settle().
struct SnapParse {
  const uint8_t* cur;
  uint64_t now;
  uint32_t slot_unread = 0;

  void get(void* dst, uint32_t n) {
    std::memcpy(dst, cur, n);
    cur += n;
  }
  template <class T>
  void operator()(T& field) {
    get(&field, sizeof field);
  }
  void deadline(uint64_t& due) {
    int32_t left;
    (*this)(left);
    due = left > 0 ? now + static_cast<uint64_t>(left) : 0;
  }
  void deadline_while(uint32_t on, uint64_t& due) {
    int32_t left;
    (*this)(left);
    due = on ? now + static_cast<uint64_t>(left > 0 ? left : 0) : 0;
  }
  void host_slot(CdromState& c) {
    std::memset(c.s_sector_ring, 0, sizeof c.s_sector_ring);
    c.s_ring_read = c.s_ring_write = 0;
    CdromSectorSlot& slot = c.s_sector_ring[0];
    (*this)(slot.data);
    (*this)(slot.pos);
    (*this)(slot_unread);
    (*this)(slot.size);
  }
  void reserved() { cur += kReservedBytes; }
  void load_only(uint32_t& field) { (*this)(field); }
};

inline bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Fields that index buffers, divide, feed position arithmetic, or hold
// what the drive itself could not: a flag beyond the three interrupt bits
// no acknowledge clears, a position Setloc could not store (BCD-decoded
// bytes reach 165).
bool valid(const CdromState& c, const CdSpeed& sp) {
  const int64_t kLbaMax = int64_t{1} << 30;
  constexpr int64_t kSetlocMax = 165;
  const int64_t read_lba = (int64_t{c.read_min} * 60 + c.read_sec) * 75 + c.read_sect - 150;
  return in(c.param_count, 0, 16) && in(c.response_read, 0, 16) && in(c.response_count, 0, 16) &&
         in(c.queued_cmd.count, 0, 16) && c.index_reg <= 3 && c.s_sector_ring[0].pos >= 0 &&
         (c.irq_flag & ~7u) == 0 && c.irq_enable <= 0x1F && sp.disc_divisor >= 0 && sp.game_divisor >= 0 &&
         c.seek_sec <= kSetlocMax && c.seek_sect <= kSetlocMax && in(c.read_sec, 0, kSetlocMax) &&
         in(c.read_sect, 0, kSetlocMax) && in(c.read_min, 0, (kLbaMax + 150) / 4500) &&
         in(c.last_sector_size, 0, CD_SLOT_BYTES) && in(sp.instant_max_per_frame, 1, 4096) &&
         in(c.xa_hist_l[0], -32768, 32767) && in(c.xa_hist_l[1], -32768, 32767) &&
         in(c.xa_hist_r[0], -32768, 32767) && in(c.xa_hist_r[1], -32768, 32767) &&
         in(c.read_delay, 0, kCdFirstSectorCycles1x) && in(c.cdda_delay, 0, kCdFirstSectorCycles1x) &&
         in(c.last_sector_lba, -150, kLbaMax) && in(c.s_setloc_lba, -150, kLbaMax) &&
         in(c.cdda_lba, -150, kLbaMax) && in(read_lba, -150, kLbaMax);
}

// What a load derives from the fields read rather than restores.
void settle(CdromState& c, uint32_t slot_unread, uint64_t now) {
  CdromSectorSlot& slot = c.s_sector_ring[0];
  if (static_cast<uint32_t>(slot.size) > CD_SLOT_BYTES) {
    slot.size = 0;
    slot.pos = 0;
  } else if (slot.pos > slot.size) {
    slot.pos = 0;
  }
  slot.drained = slot.size > 0 && (slot.pos >= slot.size || !slot_unread);
  c.pending_dataready_slot = 0;
  c.pending_present_due = 0;
  c.setloc_pending = 0;

  if (c.reading && c.read_delay >= 1) c.s_cd_timing_next_due = now + static_cast<uint64_t>(c.read_delay);
  else if (!c.reading) c.s_cd_timing_next_due = 0;

  c.s_lid = CdromLidState{};
  c.s_lid_irq_pending = 0;
  if (c.iso_handle) {
    if ((c.stat_reg & 0x11) == 0x11) {
      c.s_lid.open = 1;
      c.s_lid.close_cycle = now + kCdLidOpenCycles;
      c.s_lid.report_open = 1;
    } else if (c.stat_reg & 0x10) {
      c.s_lid.report_open = 1;
    }
  }

  // A held data-ready saved after its acknowledge armed it has nothing left
  // to acknowledge: arm it again so it is still presented.
  if (c.pending_dataready && c.irq_flag == 0) c.pending_present_due = now + kCdHeldIrqDelay;
}

CdSpeed live_speed() { return CdSpeed{g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame}; }

// The copy a section is read into, kept off the stack (some 21 KiB).
CdromState s_loaded;

}  // namespace

extern "C" {

uint32_t cdrom_snapshot_bytes(void) {
  const CdSpeed sp = live_speed();
  cdrom_snap_emit e{nullptr, nullptr, 0};
  walk(static_cast<const CdromState&>(g_cd), sp, e);
  return static_cast<uint32_t>(e.written);
}

void cdrom_snapshot_write(uint8_t* buffer) {
  if (!buffer) return;
  const uint32_t size = cdrom_snapshot_bytes();
  const CdSpeed sp = live_speed();
  cdrom_snap_emit e{buffer, buffer + size, 0};
  walk(static_cast<const CdromState&>(g_cd), sp, e);
}

int cdrom_snapshot_read(const uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || length != cdrom_snapshot_bytes()) return 0;
  const uint64_t now = psx_cycle_count;
  s_loaded = g_cd;
  CdSpeed sp = live_speed();
  SnapParse p{buffer, now};
  walk(s_loaded, sp, p);
  if (!valid(s_loaded, sp)) return 0;
  settle(s_loaded, p.slot_unread, now);
  g_cd = s_loaded;
  g_disc_speed_divisor = sp.disc_divisor;
  g_game_divisor = sp.game_divisor;
  g_instant_max_per_frame = sp.instant_max_per_frame;
  return 1;
}

}  // extern "C"
