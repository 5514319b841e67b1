// CD-ROM read engine: the sector stream after ReadN/ReadS, one sector per
// sector period into the eight slots (or, for XA audio, decoded into the CD
// audio ring), CD-DA playback with its position reports, and the data ends.
#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_xa.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/dma.h"
#include "runtime/spu/cd_audio_ring.h"

namespace {

// Turns elapsed cycles into disc sectors. Starting a stream loads the position and the first
// delay; each engine step then runs the countdown down and, once it is spent, fetches one sector
// for a slot or the audio ring. Data-ready is raised at once or held while an earlier interrupt is
// outstanding. CD audio has a countdown of its own and may catch up several sectors in one step.
// Both paths mark their end with a pending flag that waits until the interrupt flag is clear.
constexpr uint8_t kSubAudio = 0x04;
constexpr uint8_t kSubRealTime = 0x40;
constexpr uint8_t kSubEof = 0x80;

inline bool both(uint8_t v, uint8_t bits) { return (v & bits) == bits; }

// Carries from sector to second to minute, so 00:01:74 steps to 00:02:00. A position beyond the
// normal range folds back the same way: 00:01:80 also steps to 00:02:00.
void advance_read_position() {
  if (++g_cd.read_sect >= 75) {
    g_cd.read_sect = 0;
    if (++g_cd.read_sec >= 60) {
      g_cd.read_sec = 0;
      ++g_cd.read_min;
    }
  }
}

void decode_xa(const uint8_t* raw, int32_t lba, uint8_t file, uint8_t channel, uint8_t coding) {
  CdromState& c = g_cd;
  // ADPCM predicts from earlier samples, so the history runs on between sectors of one stream.
  // Another file, channel or coding is another stream, and the old history would distort its first
  // samples.
  if (!c.xa_stream_active || file != c.xa_stream_file || channel != c.xa_stream_channel ||
      coding != c.xa_stream_coding) {
    c.xa_hist_l[0] = c.xa_hist_l[1] = c.xa_hist_r[0] = c.xa_hist_r[1] = 0;
    c.xa_stream_file = file;
    c.xa_stream_channel = channel;
    c.xa_stream_coding = coding;
    c.xa_stream_active = 1;
  }
  int16_t decoded[CDROM_XA_MAX_FRAMES];  // 4,032 mono samples or 2,016 stereo frames
  int16_t out[CDROM_XA_OUT_FRAMES * 2];
  const int channels = CDROM_XA_CHANNELS(coding);
  const int32_t n = cdrom_xa_decode(raw + 24, coding, c.xa_hist_l, c.xa_hist_r, decoded);
  cdrom_xa_log_silent_runs(decoded, n, channels, lba, 0);
  const int32_t m =
      cdrom_xa_resample(decoded, n, channels, cdrom_xa_coding_rate(coding), out, CDROM_XA_OUT_FRAMES);
  if (cdrom_cd_apply_volume(out, m, c.cd_decode_vol)) cdrom_xa_log_silent_runs(out, m, 2, lba, 0x10000000u);
  spu_cd_audio_push(out, m);
  trace_cdrom('A', 0,
              (uint32_t{file} << 24) + (uint32_t{channel} << 16) + (uint32_t{coding} << 8) +
                  ((static_cast<uint32_t>(m) / 32) & 0xFF),
              0);
}

// Fetches and handles the sector at a position; 1 when it went into a slot.
int read_sector_at(int32_t minute, int32_t second, int32_t sector) {
  CdromState& c = g_cd;
  const int32_t lba = cd_msf_to_lba(minute, second, sector);
  uint8_t raw[CD_RAW_BYTES];
  uint8_t cooked[CD_USER_BYTES];
  const uint8_t* user = cooked;
  bool have_raw = false;
  // Raw sectors are tried first because they carry the header and subheader. Failing that, plain
  // user data is used, and failing that zeros, so the stream keeps its pace without a disc. Offset
  // 24 skips 12 sync, 4 header and 8 subheader bytes.
  if (c.iso_handle && iso_read_raw_sector(c.iso_handle, lba, raw, CD_RAW_BYTES)) {
    have_raw = true;
    user = raw + 24;
  } else if (!c.iso_handle || !iso_read_sector(c.iso_handle, lba, cooked)) {
    std::memset(cooked, 0, sizeof cooked);
  }
  const uint8_t raw_mode = have_raw ? raw[15] : 0;
  uint8_t file = 0, channel = 0, submode = 0, coding = 0;
  if (have_raw && raw_mode == 2) {
    file = raw[16];
    channel = raw[17];
    submode = raw[18];
    coding = raw[19];
  }
  const uint8_t mode = c.mode_reg;
  const bool filter = mode & CD_MODE_XA_FILTER;
  const bool filter_match = file == c.filter_file && channel == c.filter_channel;
  const bool xa_audio = raw_mode == 2 && both(submode, kSubAudio | kSubRealTime);
  const uint32_t ident = (uint32_t{file} << 16) + (uint32_t{channel} << 8) + coding;

  bool decoded = false;
  if (xa_audio && (mode & CD_MODE_XA_ADPCM) && !c.cd_muted) {
    if (filter && !filter_match) {
      trace_cdrom('a', 0, ident, 0);
    } else if (!cdrom_xa_coding_supported(coding)) {
      trace_cdrom('X', 0, ident, 0);
    } else {
      decode_xa(raw, lba, file, channel, coding);
      decoded = true;
    }
  }
  // With the filter on, real-time audio stays out of the slots even when it was not decoded, be it
  // muted, unsupported or from another channel. With the filter off, undecoded audio goes to the
  // guest as data.
  const bool deliver = !decoded && !(filter && raw_mode == 2 && xa_audio);

  // A submode of 0x84 passes this test, 0x80 alone does not. Under auto-pause the stream stops
  // here, so the caller has to check the reading flag again before it schedules another sector.
  if (both(submode, kSubEof | kSubAudio) && (!filter || filter_match)) {
    c.xa_data_end_pending = 1;
    if (mode & CD_MODE_AUTO_PAUSE) cd_stop_reading();
  }

  int32_t size = CD_USER_BYTES;
  if (deliver) {
    const uint32_t index = (c.s_ring_write + 1) & 7;
    CdromSectorSlot& slot = c.s_sector_ring[index];
    if (slot.size > 0 && slot.pos < slot.size) ++s_ring_dropped;
    if (!(mode & CD_MODE_SIZE_2340)) {
      std::memcpy(slot.data, user, CD_USER_BYTES);
      std::memset(slot.data + CD_USER_BYTES, 0, CD_SLOT_BYTES - CD_USER_BYTES);
    } else if (have_raw) {
      std::memcpy(slot.data, raw + 12, CD_SLOT_BYTES);
      size = CD_SLOT_BYTES;
    } else {
      // Without raw bytes the header is built by hand: position in BCD, mode 2 and eight zero
      // subheader bytes, with the user data from offset 12. The size ends with the user data.
      slot.data[0] = cd_bcd(minute);
      slot.data[1] = cd_bcd(second);
      slot.data[2] = cd_bcd(sector);
      slot.data[3] = 2;
      std::memset(slot.data + 4, 0, 8);
      std::memcpy(slot.data + 12, user, CD_USER_BYTES);
      std::memset(slot.data + 12 + CD_USER_BYTES, 0, CD_SLOT_BYTES - 12 - CD_USER_BYTES);
      size = 12 + CD_USER_BYTES;
    }
    slot.size = size;
    slot.pos = 0;
    slot.drained = 0;
    // The write index moves only once the slot is complete. The read index is left to the caller,
    // which decides when the guest sees this sector.
    c.s_ring_write = index;
    std::memcpy(c.last_sector_buffer, slot.data, CD_SLOT_BYTES);
    cd_burst_on_sector();
    if (cd_warm_route_active()) cd_warm_route_count_sector();
  } else {
    std::memcpy(c.last_sector_buffer, user, CD_USER_BYTES);
    std::memset(c.last_sector_buffer + CD_USER_BYTES, 0, CD_SLOT_BYTES - CD_USER_BYTES);
  }
  c.last_sector_lba = lba;

  c.last_sector_size = size;
  c.last_sector_frame = static_cast<uint32_t>(s_frame_count);
  c.last_sector_have_raw = have_raw ? 1 : 0;
  c.last_sector_raw_mode = raw_mode;
  c.last_sector_mode = mode;
  c.last_sector_xa_file = file;
  c.last_sector_xa_channel = channel;
  c.last_sector_xa_submode = submode;
  c.last_sector_xa_coding = coding;
  cd_diag_sector_history(lba, size, deliver ? 1 : 0, decoded ? 1 : 0,
                         (decoded || (xa_audio && filter)) ? 1 : 0, c.last_sector_buffer);
  trace_cdrom('S', 0, static_cast<uint32_t>(lba), 0);
  if (!deliver) {
    trace_cdrom('s', 0,
                (uint32_t{file} << 24) + (uint32_t{channel} << 16) + (uint32_t{submode} << 8) + coding, 0);
  }
  return deliver ? 1 : 0;
}

void set_data_end_irq() {
  cd_response_clear();
  cd_response_push(g_cd.stat_reg);
  cd_set_irq(CD_INT_DATA_END);
  cd_after_set_irq();
}

}  // namespace

void cd_start_read_stream(uint8_t cmd) {
  CdromState& c = g_cd;
  cd_stop_cdda();
  for (CdromSectorSlot& s : c.s_sector_ring) {
    s.size = s.pos = 0;
    s.drained = 0;
  }
  c.request_reg &= 0x7F;
  c.s_ring_read = c.s_ring_write = 0;
  c.pending_dataready = 0;
  c.pending_dataready_stat = 0;
  c.pending_present_due = 0;
  cd_timing_clear_pending();
  if (c.mode_reg & CD_MODE_XA_ADPCM) {
    cd_xa_reset();
    spu_cd_audio_reset();
  }
  c.setloc_pending = 0;
  c.read_min = c.seek_min;
  c.read_sec = c.seek_sec;
  c.read_sect = c.seek_sect;
  c.read_cmd = cmd;
  int32_t delay = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? kCdFirstSectorCycles2x : kCdFirstSectorCycles1x;
  if (cd_accel_applies()) delay = cd_accelerated_period(delay);
  cd_timing_count_stream_start(delay);
  c.read_delay = delay;
  // The same moment as read_delay, but as an absolute cycle count; change the two together.
  c.s_cd_timing_next_due = psx_cycle_count + static_cast<uint64_t>(delay);
  c.reading = 1;
  c.stat_reg |= CD_STAT_READING;
  event_ring_record_aux(EVENT_RING_ENQ, 0x12, delay);
  cd_bisect_read_arm_log();
}

void cd_read_engine(uint32_t n) {
  CdromState& c = g_cd;
  if (!c.reading) return;
  // This has to come before the subtraction: cycles of a held step are not charged to the sector,
  // so its countdown resumes where it stood.
  if (cd_hold_for_guest(n)) return;
  c.read_delay -= static_cast<int32_t>(n);
  if (c.read_delay > 0) return;

  cd_timing_open(cd_read_lba());
  // With no interrupt outstanding, a data end takes the place of data-ready. A sector that was
  // decoded or filtered out raises nothing, yet the position still advances.
  if (c.irq_flag == 0) {
    const CdromSectorSlot& host = c.s_sector_ring[c.s_ring_read & 7];
    if (host.size > 0 && host.pos < host.size) trace_cdrom('O', 0, static_cast<uint32_t>(host.pos), 0);
    const int delivered = read_sector_at(c.read_min, c.read_sec, c.read_sect);
    advance_read_position();
    if (c.xa_data_end_pending) {
      c.xa_data_end_pending = 0;
      cd_response_clear();
      cd_response_push(c.stat_reg);
      cd_set_irq(CD_INT_DATA_END);
      cd_timing_mark_armed_now();
      cd_after_set_irq();
    } else if (delivered) {
      cd_response_clear();
      cd_response_push(c.stat_reg);
      c.s_ring_read = c.s_ring_write;
      cd_set_irq(CD_INT_DATA_READY);
      cd_timing_mark_armed_now();
      ++s_dataready_fires;
      cd_after_set_irq();
    }
  } else {
    const int dma = dma_cdrom_transfer_active();
    const int delivered = read_sector_at(c.read_min, c.read_sec, c.read_sect);
    advance_read_position();
    if (delivered) {
      c.s_ring_read = c.s_ring_write;
      if (dma) {
        cd_timing_mark(CDROM_TIMING_DATA | CDROM_TIMING_DMA);
      } else {
        // Just one data-ready can be held. If another sector arrives before it is presented, the
        // earlier one counts as lost and the held status and slot become those of the newer
        // sector.
        if (c.pending_dataready) {
          ++s_int1_lost;
          trace_cdrom('P', 0, static_cast<uint32_t>(c.last_sector_lba), 0);
        }
        c.pending_dataready = 1;
        c.pending_dataready_stat = c.stat_reg;
        c.pending_dataready_slot = c.s_ring_write;
        ++s_int1_pended;
        cd_timing_mark_pended();
      }
    }
  }

  // An auto-pause at an end of file stopped the stream: no next sector.
  if (!c.reading) return;
  int32_t period = (c.mode_reg & CD_MODE_DOUBLE_SPEED) ? kCdSectorCycles2x : kCdSectorCycles1x;
  // Gives the next sector a fresh allowance for waiting on the guest; a used-up allowance would
  // otherwise end bounded holding for later sectors too.
  c.s_accel_block_accum = 0;
  if (cd_accel_applies()) period = cd_accelerated_period(period);
  // Adding keeps the overshoot, so the average rate holds: -300 plus a period of 500 leaves 200.
  // After an overshoot of a whole period or more, such as -700, a full period starts anew and the
  // lost time is not caught up.
  c.read_delay += period;
  if (c.read_delay <= 0) c.read_delay = period;
  c.s_cd_timing_next_due = psx_cycle_count + static_cast<uint64_t>(c.read_delay);
}

// ---- CD-DA ---------------------------------------------------------------------

namespace {

void cdda_report(const int16_t* samples) {
  CdromState& c = g_cd;
  const int32_t absolute = (c.cdda_lba < -150 ? -150 : c.cdda_lba) + 150;
  const int32_t frame = absolute % 75;
  if (frame % 10 != 0 || c.irq_flag != 0) return;
  const int32_t start = static_cast<int32_t>(iso_track_start_lba(c.iso_handle, c.cdda_track));
  cd_response_clear();
  cd_response_push(c.stat_reg);
  cd_response_push(cd_bcd(c.cdda_track));
  cd_response_push(c.cdda_lba >= start ? 1 : 0);
  // Frames 0, 20, 40 and 60 report absolute time; 10, 30, 50 and 70 report the distance from the
  // track start, marked by 0x80 in the seconds. LBA 4360 is absolute sector 4510, or 01:00:10, so
  // with a track start of 4000 the distance is 360 sectors and the bytes sent are 00, 84, 60 in
  // hex.
  if ((frame / 10) % 2 == 0) {
    cd_response_push(cd_bcd(absolute / 75 / 60 % 100));
    cd_response_push(cd_bcd(absolute / 75 % 60));
    cd_response_push(cd_bcd(frame));
  } else {
    int64_t dist = int64_t{c.cdda_lba} - start;
    if (dist < 0) dist = -dist;
    const int32_t d = static_cast<int32_t>(dist % (75 * 60 * 100));
    cd_response_push(cd_bcd(d / 75 / 60));
    cd_response_push(static_cast<uint8_t>(cd_bcd(d / 75 % 60) + 0x80));
    cd_response_push(cd_bcd(d % 75));
  }
  int32_t peak = 0;
  for (int i = 0; i < 1176; ++i) {
    const int32_t a = samples[i] < 0 ? -samples[i] : samples[i];
    if (a > peak) peak = a;
  }
  if (peak > 0x7FFF) peak = 0x7FFF;
  cd_response_push(static_cast<uint8_t>(peak));
  cd_response_push(static_cast<uint8_t>(peak >> 8));
  cd_set_irq(CD_INT_DATA_READY);
  cd_after_set_irq();
}

// Whether playback passed the end of its track.
bool cdda_track_ended() {
  const CdromState& c = g_cd;
  const int tracks = iso_track_count(c.iso_handle);
  // A track with a successor ends where the pregap of the next one begins. The last track, or a
  // number out of range, ends with the disc.
  if (c.cdda_track >= 1 && c.cdda_track <= tracks - 1) {
    const int64_t next = iso_track_pregap_lba(c.iso_handle, c.cdda_track + 1);
    return !(c.cdda_lba < next);
  }
  return !(int64_t{c.cdda_lba} < int64_t{iso_sector_count(c.iso_handle)});
}

void cdda_play_sector() {
  CdromState& c = g_cd;
  alignas(4) uint8_t raw[CD_RAW_BYTES];
  if (!c.iso_handle || !iso_read_raw_sector(c.iso_handle, c.cdda_lba, raw, CD_RAW_BYTES)) {
    std::memset(raw, 0, sizeof raw);
  }
  int16_t frames[588 * 2];
  std::memcpy(frames, raw, sizeof frames);  // little-endian samples
  // The report comes before muting, so its peak is that of the disc even while the output is
  // silent.
  if (c.mode_reg & CD_MODE_REPORT) cdda_report(frames);
  if (c.cd_muted) std::memset(frames, 0, sizeof frames);
  cdrom_cd_apply_volume(frames, 588, c.cd_decode_vol);
  spu_cd_audio_push(frames, 588);
  ++c.cdda_sectors_played;
  trace_cdrom('a', 0, static_cast<uint32_t>(c.cdda_lba), static_cast<uint8_t>(c.cdda_track));
  c.cdda_delay += kCdSectorCycles1x;
  ++c.cdda_lba;

  if (!cdda_track_ended()) return;
  const int tracks = iso_track_count(c.iso_handle);
  // Without auto-pause, playback runs on into the next track from the same position, pregap
  // included. A following data track stops it like the end of the disc.
  if (!(c.mode_reg & CD_MODE_AUTO_PAUSE) && c.cdda_track >= 1 && c.cdda_track < tracks) {
    ++c.cdda_track;
    if (iso_track_is_audio(c.iso_handle, c.cdda_track)) return;
  }
  c.cdda_playing = 0;
  c.cdda_track = 0;
  c.cdda_delay = 0;
  c.stat_reg &= 0x7F;
  // Set before the delivery attempt, which does nothing while an interrupt is outstanding; the end
  // then waits for a later call.
  c.cdda_data_end_pending = 1;
  cd_deliver_cdda_data_end();
}

}  // namespace

void cd_cdda_step(uint32_t n) {
  CdromState& c = g_cd;
  if (!c.cdda_playing) return;
  c.cdda_delay -= static_cast<int32_t>(n);
  if (c.cdda_delay > 0) return;
  // A long step may owe several sectors: a countdown at -2.5 periods plays three and ends at +0.5.
  // After 16 the remaining debt is dropped, which bounds the work of one call.
  for (int i = 0; i < 16 && c.cdda_playing && c.cdda_delay <= 0; ++i) cdda_play_sector();
  if (c.cdda_playing && c.cdda_delay <= 0) c.cdda_delay = kCdSectorCycles1x;
}

void cd_deliver_cdda_data_end(void) {
  if (!g_cd.cdda_data_end_pending || g_cd.irq_flag != 0) return;
  g_cd.cdda_data_end_pending = 0;
  set_data_end_irq();
}

void cd_deliver_xa_data_end(void) {
  if (!g_cd.xa_data_end_pending || g_cd.irq_flag != 0) return;
  g_cd.xa_data_end_pending = 0;
  set_data_end_irq();
}
