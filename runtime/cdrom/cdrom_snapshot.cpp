// The CD-ROM state section. One field walk serves counting, writing and
// reading, so the size and the layout cannot disagree; a loaded section is
// checked whole before any of it is applied.
#include "runtime/cdrom/cdrom_snapshot.h"

#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_state.h"

namespace {

// The section's values, as stored.
struct CdSnap {
  uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
  uint32_t intc_request_latched, irq_generation, intc_latched_generation, irq_present_remaining;
  uint8_t param_fifo[16];
  int32_t param_count;
  uint8_t response_fifo[16];
  int32_t response_read, response_count;
  uint8_t slot_data[CD_SLOT_BYTES];
  int32_t slot_pos;
  uint32_t slot_unread;
  int32_t slot_size;
  uint8_t last_sector_buffer[CD_SLOT_BYTES];
  int32_t last_sector_lba, last_sector_size;
  uint8_t reserved[16];
  uint32_t last_sector_frame;
  uint8_t last_mode, last_have_raw, last_raw_mode, last_xa_file, last_xa_channel, last_xa_submode, last_xa_coding;
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t setloc_lba;
  uint32_t setloc_seek_far, reading;
  int32_t read_min, read_sec, read_sect;
  uint8_t mode_reg, read_cmd;
  int32_t read_delay;
  uint8_t filter_file, filter_channel, cd_muted;
  uint32_t cdda_playing;
  int32_t cdda_track, cdda_lba, cdda_delay;
  uint32_t cdda_data_end_pending, xa_data_end_pending;
  uint64_t cdda_sectors_played;
  int32_t xa_hist_l[2], xa_hist_r[2];
  uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
  uint32_t xa_stream_active;
  int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
  uint8_t pending_cmd;
  uint32_t pending_active, pending_remaining, pending_phase;
  uint8_t queued_cmd;
  uint8_t queued_params[16];
  int32_t queued_count;
  uint32_t queued_active;
  uint8_t pending_dataready, pending_dataready_stat;
};

// Visits every field in section order.
template <class S, class V>
void walk(S& s, V& v) {
  v(s.index_reg); v(s.stat_reg); v(s.request_reg); v(s.irq_enable); v(s.irq_flag);
  v(s.intc_request_latched); v(s.irq_generation); v(s.intc_latched_generation); v(s.irq_present_remaining);
  v(s.param_fifo); v(s.param_count); v(s.response_fifo); v(s.response_read); v(s.response_count);
  v(s.slot_data); v(s.slot_pos); v(s.slot_unread); v(s.slot_size);
  v(s.last_sector_buffer); v(s.last_sector_lba); v(s.last_sector_size); v(s.reserved); v(s.last_sector_frame);
  v(s.last_mode); v(s.last_have_raw); v(s.last_raw_mode);
  v(s.last_xa_file); v(s.last_xa_channel); v(s.last_xa_submode); v(s.last_xa_coding);
  v(s.seek_min); v(s.seek_sec); v(s.seek_sect); v(s.setloc_lba); v(s.setloc_seek_far); v(s.reading);
  v(s.read_min); v(s.read_sec); v(s.read_sect); v(s.mode_reg); v(s.read_cmd); v(s.read_delay);
  v(s.filter_file); v(s.filter_channel); v(s.cd_muted);
  v(s.cdda_playing); v(s.cdda_track); v(s.cdda_lba); v(s.cdda_delay); v(s.cdda_data_end_pending);
  v(s.xa_data_end_pending); v(s.cdda_sectors_played);
  v(s.xa_hist_l[0]); v(s.xa_hist_l[1]); v(s.xa_hist_r[0]); v(s.xa_hist_r[1]);
  v(s.xa_stream_file); v(s.xa_stream_channel); v(s.xa_stream_coding); v(s.xa_stream_active);
  v(s.disc_speed_divisor); v(s.game_divisor); v(s.instant_max_per_frame);
  v(s.pending_cmd); v(s.pending_active); v(s.pending_remaining); v(s.pending_phase);
  v(s.queued_cmd); v(s.queued_params); v(s.queued_count); v(s.queued_active);
  v(s.pending_dataready); v(s.pending_dataready_stat);
}

// The serializer cursor: counts with a null `cur`, else writes while the
// field fits before `end` and stops at the first one that does not.
struct cdrom_snap_emit {
  uint8_t* cur;
  uint8_t* end;
  uint64_t written;
  bool stopped = false;

  template <class T>
  void operator()(const T& field) {
    if (stopped) return;
    if (!cur) {
      written += sizeof field;
      return;
    }
    if (!end || static_cast<size_t>(end - cur) < sizeof field) {
      stopped = true;
      return;
    }
    std::memcpy(cur, &field, sizeof field);  // little-endian host
    cur += sizeof field;
    written += sizeof field;
  }
};

struct SnapParse {
  const uint8_t* cur;
  template <class T>
  void operator()(T& field) {
    std::memcpy(&field, cur, sizeof field);
    cur += sizeof field;
  }
};

inline uint32_t remaining(uint64_t due) { return cd_remaining(due); }

void capture(CdSnap& s) {
  const CdromState& c = g_cd;
  std::memset(&s, 0, sizeof s);
  s.index_reg = c.index_reg;
  s.stat_reg = c.stat_reg;
  s.request_reg = c.request_reg;
  s.irq_enable = c.irq_enable;
  s.irq_flag = c.irq_flag;
  s.intc_request_latched = c.cdrom_intc_request_latched;
  s.irq_generation = c.cdrom_irq_generation;
  s.intc_latched_generation = c.cdrom_intc_latched_generation;
  s.irq_present_remaining = remaining(c.cdrom_irq_present_due);
  std::memcpy(s.param_fifo, c.param_fifo, 16);
  s.param_count = c.param_count;
  std::memcpy(s.response_fifo, c.response_fifo, 16);
  s.response_read = c.response_read;
  s.response_count = c.response_count;
  const CdromSectorSlot& slot = c.s_sector_ring[c.s_ring_read & 7];
  std::memcpy(s.slot_data, slot.data, CD_SLOT_BYTES);
  s.slot_pos = slot.pos;
  // Bytes the guest has not read yet: a slot read to its end and rewound by a
  // data-request reset has none.
  s.slot_unread = slot.size > 0 && slot.pos < slot.size && !slot.drained;
  s.slot_size = slot.size;
  std::memcpy(s.last_sector_buffer, c.last_sector_buffer, CD_SLOT_BYTES);
  s.last_sector_lba = c.last_sector_lba;
  s.last_sector_size = c.last_sector_size;
  s.last_mode = c.last_sector_mode;
  s.last_have_raw = c.last_sector_have_raw;
  s.last_raw_mode = c.last_sector_raw_mode;
  s.last_xa_file = c.last_sector_xa_file;
  s.last_xa_channel = c.last_sector_xa_channel;
  s.last_xa_submode = c.last_sector_xa_submode;
  s.last_xa_coding = c.last_sector_xa_coding;
  s.seek_min = c.seek_min;
  s.seek_sec = c.seek_sec;
  s.seek_sect = c.seek_sect;
  s.setloc_lba = c.s_setloc_lba;
  s.setloc_seek_far = c.setloc_seek_far;
  s.reading = c.reading;
  s.read_min = c.read_min;
  s.read_sec = c.read_sec;
  s.read_sect = c.read_sect;
  s.mode_reg = c.mode_reg;
  s.read_cmd = c.read_cmd;
  s.read_delay = c.read_delay;
  s.filter_file = c.filter_file;
  s.filter_channel = c.filter_channel;
  s.cd_muted = c.cd_muted;
  s.cdda_playing = c.cdda_playing;
  s.cdda_track = c.cdda_track;
  s.cdda_lba = c.cdda_lba;
  s.cdda_delay = c.cdda_delay;
  s.cdda_data_end_pending = c.cdda_data_end_pending;
  s.xa_data_end_pending = c.xa_data_end_pending;
  s.cdda_sectors_played = c.cdda_sectors_played;
  std::memcpy(s.xa_hist_l, c.xa_hist_l, sizeof s.xa_hist_l);
  std::memcpy(s.xa_hist_r, c.xa_hist_r, sizeof s.xa_hist_r);
  s.xa_stream_file = c.xa_stream_file;
  s.xa_stream_channel = c.xa_stream_channel;
  s.xa_stream_coding = c.xa_stream_coding;
  s.xa_stream_active = c.xa_stream_active;
  s.disc_speed_divisor = g_disc_speed_divisor;
  s.game_divisor = g_game_divisor;
  s.instant_max_per_frame = g_instant_max_per_frame;
  s.pending_cmd = c.pending.cmd;
  s.pending_active = c.pending.active;
  s.pending_remaining = c.pending.active ? remaining(c.pending.due) : 0;
  s.pending_phase = c.pending.phase;
  s.queued_cmd = c.queued_cmd.cmd;
  std::memcpy(s.queued_params, c.queued_cmd.params, 16);
  s.queued_count = c.queued_cmd.count;
  s.queued_active = c.queued_cmd.active;
  s.pending_dataready = c.pending_dataready;
  s.pending_dataready_stat = c.pending_dataready_stat;
}

inline bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Fields that index buffers, divide, feed position arithmetic, or hold
// what the drive itself could not: a flag beyond the three interrupt bits
// no acknowledge clears, a position Setloc could not store (BCD-decoded
// bytes reach 165).
bool valid(const CdSnap& s) {
  const int64_t kLbaMax = int64_t{1} << 30;
  constexpr int64_t kSetlocMax = 165;
  const int64_t read_lba = (int64_t{s.read_min} * 60 + s.read_sec) * 75 + s.read_sect - 150;
  return in(s.param_count, 0, 16) && in(s.response_read, 0, 16) && in(s.response_count, 0, 16) &&
         in(s.queued_count, 0, 16) && s.index_reg <= 3 && s.slot_pos >= 0 && (s.irq_flag & ~7u) == 0 &&
         s.irq_enable <= 0x1F && s.disc_speed_divisor >= 0 && s.game_divisor >= 0 &&
         s.seek_sec <= kSetlocMax && s.seek_sect <= kSetlocMax && in(s.read_sec, 0, kSetlocMax) &&
         in(s.read_sect, 0, kSetlocMax) && in(s.read_min, 0, (kLbaMax + 150) / 4500) &&
         in(s.last_sector_size, 0, CD_SLOT_BYTES) && in(s.instant_max_per_frame, 1, 4096) &&
         in(s.xa_hist_l[0], -32768, 32767) && in(s.xa_hist_l[1], -32768, 32767) &&
         in(s.xa_hist_r[0], -32768, 32767) && in(s.xa_hist_r[1], -32768, 32767) &&
         in(s.read_delay, 0, kCdFirstSectorCycles1x) && in(s.cdda_delay, 0, kCdFirstSectorCycles1x) &&
         in(s.last_sector_lba, -150, kLbaMax) && in(s.setloc_lba, -150, kLbaMax) &&
         in(s.cdda_lba, -150, kLbaMax) && in(read_lba, -150, kLbaMax);
}

void apply(const CdSnap& s) {
  CdromState& c = g_cd;
  const uint64_t now = psx_cycle_count;
  c.index_reg = s.index_reg;
  c.stat_reg = s.stat_reg;
  c.request_reg = s.request_reg;
  c.irq_enable = s.irq_enable;
  c.irq_flag = s.irq_flag;
  c.cdrom_intc_request_latched = s.intc_request_latched;
  c.cdrom_irq_generation = s.irq_generation;
  c.cdrom_intc_latched_generation = s.intc_latched_generation;
  std::memcpy(c.param_fifo, s.param_fifo, 16);
  c.param_count = s.param_count;
  std::memcpy(c.response_fifo, s.response_fifo, 16);
  c.response_read = s.response_read;
  c.response_count = s.response_count;
  std::memcpy(c.last_sector_buffer, s.last_sector_buffer, CD_SLOT_BYTES);
  c.last_sector_lba = s.last_sector_lba;
  c.last_sector_size = s.last_sector_size;
  c.last_sector_frame = s.last_sector_frame;
  c.last_sector_mode = s.last_mode;
  c.last_sector_have_raw = s.last_have_raw;
  c.last_sector_raw_mode = s.last_raw_mode;
  c.last_sector_xa_file = s.last_xa_file;
  c.last_sector_xa_channel = s.last_xa_channel;
  c.last_sector_xa_submode = s.last_xa_submode;
  c.last_sector_xa_coding = s.last_xa_coding;
  c.seek_min = s.seek_min;
  c.seek_sec = s.seek_sec;
  c.seek_sect = s.seek_sect;
  c.s_setloc_lba = s.setloc_lba;
  c.setloc_seek_far = s.setloc_seek_far;
  c.reading = s.reading;
  c.read_min = s.read_min;
  c.read_sec = s.read_sec;
  c.read_sect = s.read_sect;
  c.mode_reg = s.mode_reg;
  c.read_cmd = s.read_cmd;
  c.read_delay = s.read_delay;
  c.filter_file = s.filter_file;
  c.filter_channel = s.filter_channel;
  c.cd_muted = s.cd_muted;
  c.cdda_playing = s.cdda_playing;
  c.cdda_track = s.cdda_track;
  c.cdda_lba = s.cdda_lba;
  c.cdda_delay = s.cdda_delay;
  c.cdda_data_end_pending = s.cdda_data_end_pending;
  c.xa_data_end_pending = s.xa_data_end_pending;
  c.cdda_sectors_played = s.cdda_sectors_played;
  std::memcpy(c.xa_hist_l, s.xa_hist_l, sizeof c.xa_hist_l);
  std::memcpy(c.xa_hist_r, s.xa_hist_r, sizeof c.xa_hist_r);
  c.xa_stream_file = s.xa_stream_file;
  c.xa_stream_channel = s.xa_stream_channel;
  c.xa_stream_coding = s.xa_stream_coding;
  c.xa_stream_active = s.xa_stream_active;
  g_disc_speed_divisor = s.disc_speed_divisor;
  g_game_divisor = s.game_divisor;
  g_instant_max_per_frame = s.instant_max_per_frame;
  c.pending.cmd = s.pending_cmd;
  c.pending.active = s.pending_active;
  c.pending.phase = s.pending_phase;
  c.queued_cmd.cmd = s.queued_cmd;
  std::memcpy(c.queued_cmd.params, s.queued_params, 16);
  c.queued_cmd.count = s.queued_count;
  c.queued_cmd.active = s.queued_active;
  c.pending_dataready = s.pending_dataready;

  // The host slot becomes slot 0; the others empty.
  std::memset(c.s_sector_ring, 0, sizeof c.s_sector_ring);
  CdromSectorSlot& slot = c.s_sector_ring[0];
  std::memcpy(slot.data, s.slot_data, CD_SLOT_BYTES);
  slot.size = s.slot_size;
  slot.pos = s.slot_pos;
  if (static_cast<uint32_t>(slot.size) > CD_SLOT_BYTES) {
    slot.size = 0;
    slot.pos = 0;
  } else if (slot.pos > slot.size) {
    slot.pos = 0;
  }
  slot.drained = slot.size > 0 && (slot.pos >= slot.size || !s.slot_unread);
  c.s_ring_read = c.s_ring_write = 0;
  c.pending_dataready_slot = 0;
  c.pending_present_due = 0;
  c.setloc_pending = 0;

  const int32_t present = static_cast<int32_t>(s.irq_present_remaining);
  c.cdrom_irq_present_due = present > 0 ? now + static_cast<uint64_t>(present) : 0;
  const int32_t due = static_cast<int32_t>(s.pending_remaining);
  c.pending.due = c.pending.active ? now + static_cast<uint64_t>(due > 0 ? due : 0) : 0;
  if (c.reading && c.read_delay >= 1) c.s_cd_timing_next_due = now + static_cast<uint64_t>(c.read_delay);
  else if (!c.reading) c.s_cd_timing_next_due = 0;

  c.s_lid = CdromLidState{};
  c.s_lid_irq_pending = 0;
  if (c.iso_handle) {
    if ((s.stat_reg & 0x11) == 0x11) {
      c.s_lid.open = 1;
      c.s_lid.close_cycle = now + kCdLidOpenCycles;
      c.s_lid.report_open = 1;
    } else if (s.stat_reg & 0x10) {
      c.s_lid.report_open = 1;
    }
  }
  c.pending_dataready_stat = s.pending_dataready_stat;

  // A held data-ready saved after its acknowledge armed it has nothing left
  // to acknowledge: arm it again so it is still presented.
  if (c.pending_dataready && c.irq_flag == 0) c.pending_present_due = now + kCdHeldIrqDelay;
}

}  // namespace

extern "C" {

uint32_t cdrom_snapshot_bytes(void) {
  CdSnap s{};
  cdrom_snap_emit e{nullptr, nullptr, 0};
  walk(s, e);
  return static_cast<uint32_t>(e.written);
}

void cdrom_snapshot_write(uint8_t* buffer) {
  if (!buffer) return;
  const uint32_t size = cdrom_snapshot_bytes();
  CdSnap s;
  capture(s);
  cdrom_snap_emit e{buffer, buffer + size, 0};
  walk(s, e);
}

int cdrom_snapshot_read(const uint8_t* buffer, uint32_t length) {
  if (!buffer || length == 0 || length != cdrom_snapshot_bytes()) return 0;
  CdSnap s{};
  SnapParse p{buffer};
  walk(s, p);
  if (!valid(s)) return 0;
  apply(s);
  return 1;
}

}  // extern "C"
