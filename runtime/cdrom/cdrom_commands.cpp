// CD-ROM command interpreter: what each command byte does to the drive, its
// first response and the one outstanding second response.
#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/debug/event_ring.h"
#include "runtime/spu/cd_audio_ring.h"

namespace {

// Turns a command byte into drive state, a first response and, for slow commands, a second
// response due later. cd_exec_command is the entry: it cancels an outstanding second response,
// lets run fill the FIFO and then sets the acknowledge interrupt, unless a handler has already set
// an error through s_irq_set. Handlers call schedule to leave one entry in g_cd.pending, and
// cd_process_pending delivers it once it is due and the guest has cleared the flags. As there is a
// single entry, a new command always ends the wait for the previous one.
enum : uint8_t {
  CMD_GETSTAT = 0x01,
  CMD_SETLOC = 0x02,
  CMD_PLAY = 0x03,
  CMD_READN = 0x06,
  CMD_MOTOR_ON = 0x07,
  CMD_STOP = 0x08,
  CMD_PAUSE = 0x09,
  CMD_INIT = 0x0A,
  CMD_MUTE = 0x0B,
  CMD_DEMUTE = 0x0C,
  CMD_SETFILTER = 0x0D,
  CMD_SETMODE = 0x0E,
  CMD_GETPARAM = 0x0F,
  CMD_GETLOCL = 0x10,
  CMD_GETLOCP = 0x11,
  CMD_GETTN = 0x13,
  CMD_GETTD = 0x14,
  CMD_SEEKL = 0x15,
  CMD_SEEKP = 0x16,
  CMD_TEST = 0x19,
  CMD_GETID = 0x1A,
  CMD_READS = 0x1B,
  CMD_READTOC = 0x1E,
};

// Delays are in CPU cycles at 33,868,800 a second: GetID answers after 1 ms and ReadTOC after
// about 0.89 s. The motor and seek values go through cd_scaled_delay first; an unscaled far seek
// takes about 53 ms.
constexpr int32_t kInitDelay = 131072;
constexpr int32_t kGetIdDelay = 33868;
constexpr int32_t kReadTocDelay = 30000000;
constexpr int32_t kMotorDelay = 30000;
constexpr int32_t kSeekNearDelay = 2048;
constexpr int32_t kSeekFarDelay = 1806336;
constexpr int32_t kIdlePauseDelay = 5000;

// Whether the running command already set its interrupt.
bool s_irq_set = false;

// Digits are not checked: 0x59 gives 59, but 0x1F gives 25.
inline int32_t from_bcd(uint8_t p) { return 10 * (p >> 4) + (p & 15); }

// Replaces whatever entry was there. The time counts from now, and the delay must not be negative,
// since the cast would turn it into a huge one.
void schedule(uint8_t cmd, int32_t delay) {
  g_cd.pending.cmd = cmd;
  g_cd.pending.active = 1;
  g_cd.pending.phase = 1;
  g_cd.pending.due = psx_cycle_count + static_cast<uint64_t>(delay);
}

void reply(uint8_t type) {
  cd_set_irq(type);
  s_irq_set = true;
}

// An error answer: status with the error bits, then the extra bytes.
void error(uint8_t bits, int extra = -1) {
  // Discards what the handler pushed so far. The error bits go only into the response byte;
  // stat_reg keeps its value.
  cd_response_clear();
  cd_response_push(g_cd.stat_reg | bits);
  if (extra >= 0) cd_response_push(static_cast<uint8_t>(extra));
  reply(CD_INT_ERROR);
}

// Takes a non-negative frame count: 150 becomes 00 02 00 and 4,500 becomes 01 00 00.
void push_bcd_msf(int32_t absolute) {
  cd_response_push(cd_bcd(absolute / 75 / 60));
  cd_response_push(cd_bcd(absolute / 75 % 60));
  cd_response_push(cd_bcd(absolute % 75));
}

uint8_t disc_stat() { return cd_disc_ready() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN; }

void cmd_setloc() {
  // With too few parameters the old target stays, and the command is still acknowledged.
  if (g_cd.param_count < 3) return;
  // Must be read before the target is overwritten, because without a delivered sector the old
  // target is the starting point for the distance.
  const int32_t prev = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : cd_seek_lba();
  g_cd.seek_min = static_cast<uint8_t>(from_bcd(g_cd.param_fifo[0]));
  g_cd.seek_sec = static_cast<uint8_t>(from_bcd(g_cd.param_fifo[1]));
  g_cd.seek_sect = static_cast<uint8_t>(from_bcd(g_cd.param_fifo[2]));
  g_cd.s_setloc_lba = cd_seek_lba();
  g_cd.setloc_pending = 1;
  const int64_t dist = int64_t{g_cd.s_setloc_lba} - prev;
  // From sector 1000, a target of 1016 is near and 1017 is far. cmd_seek picks its delay by this
  // flag.
  g_cd.setloc_seek_far = (dist >= 17 || dist <= -17) ? 1 : 0;
  cd_warm_route_on_setloc(g_cd.s_setloc_lba);
}

void cmd_read(uint8_t cmd) {
  if (!cd_disc_ready()) return error(CD_STAT_ERROR);
  // A repeated read, or one whose Setloc names the sector the stream has reached, lets the stream
  // run on and just uses up the Setloc. Restarting would throw its progress away.
  if (g_cd.reading && (!g_cd.setloc_pending || g_cd.s_setloc_lba == cd_read_lba())) {
    g_cd.setloc_pending = 0;
    return;
  }
  cd_start_read_stream(cmd);
}

void cmd_play() {
  if (!cd_disc_ready()) return error(CD_STAT_ERROR);
  PS1::ISOReader* iso = g_cd.iso_handle;
  const int tracks = iso_track_count(iso);
  int32_t track = 0;
  int32_t start = 0;
  bool audio = false;
  // Track 0 and a missing parameter both mean play from the current target.
  const int32_t want = g_cd.param_count >= 1 ? from_bcd(g_cd.param_fifo[0]) : 0;
  if (want != 0) {
    if (want > tracks || !iso_track_is_audio(iso, want)) return error(CD_STAT_ERROR, 0x10);
    track = want;
    start = static_cast<int32_t>(iso_track_start_lba(iso, want));
    audio = true;
  } else {
    // Prefers the last Setloc, then the seek position, and never starts below 0.
    int32_t pos = g_cd.s_setloc_lba;
    if (pos < 0) {
      pos = cd_seek_lba();
      if (pos < 0) pos = 0;
    }
    start = pos;
    // Finds the last track whose pregap begins at or before the position, so a pregap belongs to
    // the track it leads into. With pregaps at 0, 1000 and 2000, position 1500 is in track 2.
    if (tracks > 0 && static_cast<int64_t>(iso_track_pregap_lba(iso, 1)) <= pos) {
      track = 1;
      while (track < tracks && static_cast<int64_t>(iso_track_pregap_lba(iso, track + 1)) <= pos) ++track;
      audio = iso_track_is_audio(iso, track) != 0;
    }
  }
  // Comes after the error checks, so a refused Play leaves a running read alone.
  cd_stop_reading();
  if (audio) {
    spu_cd_audio_reset();
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = start;
    g_cd.cdda_delay = kCdSectorCycles1x;
  }
  g_cd.cdda_data_end_pending = 0;
  // Keeps bits 0, 2, 3 and 4, clearing the other activity bits, then sets motor and playing.
  g_cd.stat_reg = static_cast<uint8_t>((g_cd.stat_reg & 0x1D) | 0x82);
}

// Must run before the drive is stopped, since it looks at the reading flag and the status bits to
// tell a busy drive from an idle one.
int32_t pause_delay() {
  int64_t lba;
  if (g_cd.reading) {
    lba = cd_read_lba();
  } else if (g_cd.stat_reg & (CD_STAT_PLAYING | CD_STAT_READING)) {
    lba = g_cd.last_sector_lba;
  } else {
    return kIdlePauseDelay;
  }
  if (lba < 0) lba = 0;
  // Grows with the position: at LBA 4,500 it is 42,596 + 1,124,584 = 1,167,180 cycles, doubled at
  // single speed. The product is 64-bit because it passes the 32-bit range well within a disc's
  // length.
  int64_t d = lba * 42596 / 4500 + 1124584;
  if (!(g_cd.mode_reg & CD_MODE_DOUBLE_SPEED)) d *= 2;
  return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(d);
}

void cmd_seek(uint8_t cmd) {
  if (!cd_disc_ready()) return error(CD_STAT_ERROR | CD_STAT_SEEK_ERROR);
  cd_stop_all();
  // The read position takes the target at once, not when the second response arrives.
  g_cd.read_min = g_cd.seek_min;
  g_cd.read_sec = g_cd.seek_sec;
  g_cd.read_sect = g_cd.seek_sect;
  // Clears bits 6 and 7 before setting the seeking bit, so old seek and play activity is not
  // reported.
  g_cd.stat_reg = static_cast<uint8_t>((g_cd.stat_reg & 0x3F) | CD_STAT_SEEKING);
  const int32_t d = cd_scaled_delay(g_cd.setloc_seek_far ? kSeekFarDelay : kSeekNearDelay);
  schedule(cmd, d);
  cd_probe(CD_PROBE_SEEK, d);
}

void cmd_getlocl() {
  int32_t pos = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : cd_read_lba();
  // Adds back the 150-frame lead, with the clamp keeping the value at 0 or above for push_bcd_msf.
  // The answer has eight bytes and no status byte.
  push_bcd_msf((pos < -150 ? -150 : pos) + 150);
  // A raw mode of 0 means none was recorded, and mode 2 is reported in its place.
  cd_response_push(g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2);
  cd_response_push(g_cd.last_sector_xa_file);
  cd_response_push(g_cd.last_sector_xa_channel);
  cd_response_push(g_cd.last_sector_xa_submode);
  cd_response_push(g_cd.last_sector_xa_coding);
}

void cmd_getlocp() {
  int32_t track = 1, pos, start = 0;
  // Only audio play knows its track; otherwise track 1 with start 0 is reported. For a track
  // starting at 1000 and position 1075, the relative time is 00:01:00 and the absolute one
  // 00:16:25.
  if (g_cd.cdda_playing) {
    track = g_cd.cdda_track;
    pos = g_cd.cdda_lba;
    start = static_cast<int32_t>(iso_track_start_lba(g_cd.iso_handle, g_cd.cdda_track));
  } else if (g_cd.reading) {
    pos = cd_read_lba();
  } else {
    pos = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : cd_seek_lba();
  }
  const int64_t rel = int64_t{pos} - start;
  cd_response_push(cd_bcd(track));
  cd_response_push(0x01);
  push_bcd_msf(rel > 0 ? static_cast<int32_t>(rel) : 0);
  push_bcd_msf((pos < -150 ? -150 : pos) + 150);
}

void cmd_gettd() {
  if (!cd_disc_ready()) return error(CD_STAT_ERROR, 0x80);
  const uint8_t p = g_cd.param_count >= 1 ? g_cd.param_fifo[0] : 0;
  int64_t lba;
  // 0xAA is compared before decoding, since from_bcd would turn it into 110. Like 0 or no
  // parameter, it asks for the end of the disc.
  if (p == 0xAA || from_bcd(p) == 0) {
    lba = iso_sector_count(g_cd.iso_handle);
  } else {
    lba = iso_track_start_lba(g_cd.iso_handle, from_bcd(p));
  }
  if (lba < -150) lba = -150;
  const int64_t abs = lba + 150;
  cd_response_push(g_cd.stat_reg);
  // The answer carries minutes and seconds only; the frames are dropped.
  cd_response_push(cd_bcd(static_cast<int32_t>(abs / 75 / 60 % 100)));
  cd_response_push(cd_bcd(static_cast<int32_t>(abs / 75 % 60)));
}

// Runs one command; pushes its first response (unless it set an error).
void run(uint8_t cmd) {
  CdromState& c = g_cd;
  auto stat_reply = [&c] { cd_response_push(c.stat_reg); };
  switch (cmd) {
    case CMD_GETSTAT:
      c.stat_reg |= disc_stat();
      stat_reply();
      // Runs after the reply is pushed, so this answer still shows the open shell and the bit is
      // gone from stat_reg afterwards.
      if (!c.s_lid.open && c.s_lid.report_open) {
        c.s_lid.report_open = 0;
        c.stat_reg &= static_cast<uint8_t>(~CD_STAT_SHELL_OPEN);
      }
      break;
    case CMD_SETLOC: cmd_setloc(); stat_reply(); break;
    case CMD_PLAY:
      cmd_play();
      if (!s_irq_set) stat_reply();
      break;
    case CMD_READN:
    case CMD_READS:
      cmd_read(cmd);
      if (!s_irq_set) stat_reply();
      break;
    case CMD_MOTOR_ON:
      // Turning on a motor that already runs is an error, and nothing is scheduled.
      if (c.stat_reg & CD_STAT_MOTOR) return error(CD_STAT_ERROR, 0x20);
      {
        const int32_t d = cd_scaled_delay(kMotorDelay);
        schedule(cmd, d);
        cd_probe(CD_PROBE_MOTOR, d);
      }
      stat_reply();
      break;
    case CMD_STOP: {
      cd_stop_all();
      // Clears bits 5 to 7 now; the motor bit stays set until the second response.
      c.stat_reg &= 0x1F;
      const int32_t d = cd_scaled_delay(kMotorDelay);
      schedule(cmd, d);
      cd_probe(CD_PROBE_STOP, d);
      stat_reply();
      break;
    }
    case CMD_PAUSE: {
      // Computed before cd_stop_all, which clears the state that pause_delay reads.
      const int32_t d = pause_delay();
      cd_stop_all();
      // Clears bits 7 and 5, so 0xA2 becomes 0x02 and the motor bit remains.
      c.stat_reg &= 0x5F;
      schedule(cmd, d);
      cd_probe(CD_PROBE_PAUSE, d);
      stat_reply();
      break;
    }
    case CMD_INIT:
      cd_stop_all();
      c.stat_reg = disc_stat();
      schedule(cmd, kInitDelay);
      stat_reply();
      break;
    case CMD_MUTE: c.cd_muted = 1; stat_reply(); break;
    case CMD_DEMUTE: c.cd_muted = 0; stat_reply(); break;
    case CMD_SETFILTER:
      if (c.param_count >= 2) {
        c.filter_file = c.param_fifo[0];
        c.filter_channel = c.param_fifo[1];
        // A new filter drops the stream being followed, so the next matching sector starts with
        // fresh history.
        cd_xa_reset();
      }
      stat_reply();
      break;
    case CMD_SETMODE:
      if (c.param_count >= 1) {
        c.mode_reg = c.param_fifo[0];
        // Turning XA-ADPCM off also empties the decoder state and the CD audio ring.
        if (!(c.mode_reg & CD_MODE_XA_ADPCM)) {
          cd_xa_reset();
          spu_cd_audio_reset();
        }
      }
      stat_reply();
      break;
    case CMD_GETPARAM:
      stat_reply();
      cd_response_push(c.mode_reg);
      cd_response_push(0x00);
      cd_response_push(c.filter_file);
      cd_response_push(c.filter_channel);
      break;
    case CMD_GETLOCL: cmd_getlocl(); break;
    case CMD_GETLOCP: cmd_getlocp(); break;
    case CMD_GETTN:
      stat_reply();
      cd_response_push(0x01);
      {
        int32_t n = cd_disc_ready() ? iso_track_count(c.iso_handle) : 1;
        cd_response_push(cd_bcd(n < 1 ? 1 : n));
      }
      break;
    case CMD_GETTD: cmd_gettd(); break;
    case CMD_SEEKL:
    case CMD_SEEKP:
      cmd_seek(cmd);
      if (!s_irq_set) stat_reply();
      break;
    case CMD_TEST:
      // Sub-function 0x20 alone returns the four version bytes, without a status byte. Any other
      // one, or no parameter, gets the status.
      if (c.param_count >= 1 && c.param_fifo[0] == 0x20) {
        static const uint8_t kVersion[4] = {0x94, 0x09, 0x19, 0xC0};
        for (uint8_t b : kVersion) cd_response_push(b);
      } else {
        stat_reply();
      }
      break;
    case CMD_GETID:
      schedule(cmd, kGetIdDelay);
      stat_reply();
      break;
    case CMD_READTOC:
      schedule(cmd, kReadTocDelay);
      stat_reply();
      break;
    default:  // not implemented or unknown
      error(CD_STAT_ERROR);
      break;
  }
}

}  // namespace

void cd_exec_command(uint8_t cmd) {
  CdromState& c = g_cd;
  trace_cdrom('C', 0, cmd, 0);
  event_ring_record_aux(EVENT_RING_ENQ, 0x11, cmd);
  // The guest never sees the second response of the command replaced here.
  if (c.pending.active) {
    trace_cdrom('X', 0, c.pending.cmd, 0);
    c.pending.active = 0;
  }
  int32_t n = c.param_count;
  if (n < 0) n = 0;
  if (n > CD_FIFO_BYTES) n = CD_FIFO_BYTES;
  // The copy keeps the parameters for the history and the log, which run after the command.
  uint8_t params[CD_FIFO_BYTES];
  std::memcpy(params, c.param_fifo, static_cast<size_t>(n));
  // Handlers only append, so the old response has to go first.
  cd_response_clear();

  s_irq_set = false;
  run(cmd);
  if (!s_irq_set) cd_set_irq(CD_INT_ACK);

  // Cleared only after run, whose handlers read the count to see which parameters were given.
  c.param_count = 0;
  cd_after_set_irq();
  record_command_history('C', cmd, params, n);
  cd_bisect_cmd_log("ISSUE", cmd, params, n);
}

void cd_process_pending(void) {
  CdromState& c = g_cd;
  // A response that is due still waits while a flag is set; acknowledge and cdrom_advance call
  // again.
  if (!c.pending.active || psx_cycle_count < c.pending.due || c.irq_flag != 0) return;
  c.pending.active = 0;
  c.pending.due = 0;
  cd_response_clear();
  const uint8_t cmd = c.pending.cmd;
  uint8_t type = CD_INT_COMPLETE;
  switch (cmd) {
    case CMD_MOTOR_ON: c.stat_reg |= CD_STAT_MOTOR; break;
    // Clears the motor bit, which the first response still showed.
    case CMD_STOP: c.stat_reg &= 0x1D; break;
    case CMD_PAUSE: c.stat_reg &= 0xDF; break;
    case CMD_INIT:
    case CMD_READTOC: break;
    case CMD_SEEKL:
    case CMD_SEEKP:
      // The seeking bit gives way to the reading bit. The Setloc is used up, as cmd_seek already
      // copied its target to the read position.
      c.stat_reg = static_cast<uint8_t>((c.stat_reg & 0x9F) | CD_STAT_READING);
      c.setloc_seek_far = 0;
      c.setloc_pending = 0;
      break;
    case CMD_GETID:
      // The disc is checked at delivery, not when the command was issued, so a lid opened in
      // between gives the error answer.
      if (cd_disc_ready()) {
        cd_response_push(c.stat_reg);
        cd_response_push(0x00);
        cd_response_push(0x20);
        cd_response_push(0x00);
        for (uint8_t b : c.disc_scex) cd_response_push(b);
        break;
      }
      cd_response_push(c.stat_reg | CD_STAT_ID_ERROR);
      cd_response_push(0x80);
      type = CD_INT_ERROR;
      break;
    default: return;
  }
  // GetID has pushed its own status first, so adding one here would put a stray byte at the end.
  if (type == CD_INT_COMPLETE && cmd != CMD_GETID) cd_response_push(c.stat_reg);
  cd_set_irq(type);
  cd_after_set_irq();
  cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}
