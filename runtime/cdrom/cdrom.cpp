// CD-ROM controller core: the register banks, interrupt presentation, reset,
// the lid, the device step and the DMA channel 3 entries. Commands live in
// cdrom_commands.cpp, sector streaming in cdrom_read.cpp.
#include "runtime/cdrom/cdrom.h"

#include <cstring>

#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/dma.h"
#include "runtime/spu/cd_audio_ring.h"

// Runs the controller around one shared state, g_cd, which register access, the device step and
// DMA all change. A command byte runs at once or waits in a one-entry queue while an interrupt
// flag is set; its answer fills the response FIFO, and cd_set_irq records the interrupt with a
// delay that cd_present_irq later waits out before raising the line. The acknowledge write clears
// the flags and so lets the next waiting event through. cdrom_advance retries the same events as
// time passes, and cdrom_cycles_to_irq tells how long the caller may wait before that. Sector
// bytes leave through one ring slot, which the data register and DMA drain with a common position.
CdromState g_cd = [] {
  CdromState s{};
  s.last_sector_lba = -1;
  s.s_setloc_lba = -1;
  s.irq_enable = 0x1F;
  s.stat_reg = CD_STAT_SHELL_OPEN;
  s.xa_stream_file = s.xa_stream_channel = s.xa_stream_coding = 0xFF;
  static const uint8_t kUnity[4] = {0x80, 0x00, 0x00, 0x80};
  std::memcpy(s.cd_pending_vol, kUnity, 4);
  std::memcpy(s.cd_decode_vol, kUnity, 4);
  std::memcpy(s.disc_scex, "SCEA", 4);
  return s;
}();

namespace {

inline CdromSectorSlot& host_slot() { return g_cd.s_sector_ring[g_cd.s_ring_read & 7]; }

// A size of 0 marks an empty slot, so a cleared ring never looks readable.
inline bool host_slot_unread() {
  const CdromSectorSlot& s = host_slot();
  return s.size > 0 && s.pos < s.size;
}

// Counts a read that found its slot used up although the write index has moved on. With equal
// indices there is no later sector to be behind on, and nothing is counted.
inline void count_starved_if_behind() {
  if (!host_slot_unread() && g_cd.s_ring_read != g_cd.s_ring_write) ++s_ring_starved;
}

}  // namespace

// ---- shared steps -----------------------------------------------------------

uint8_t cd_bcd(int32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// The 150 frames are the two seconds before LBA 0: 00:02:00 gives (0 * 60 + 2) * 75 + 0 - 150 = 0,
// and earlier times come out negative.
int32_t cd_msf_to_lba(int32_t m, int32_t s, int32_t f) { return (m * 60 + s) * 75 + f - 150; }

int32_t cd_read_lba(void) { return cd_msf_to_lba(g_cd.read_min, g_cd.read_sec, g_cd.read_sect); }

int32_t cd_seek_lba(void) { return cd_msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect); }

// Returns 0 both for a deadline that has passed and for due = 0, which stands for no deadline, so
// callers must test for a live deadline first. The cap keeps the result positive when it is held
// as a signed 32-bit value.
uint32_t cd_remaining(uint64_t due) {
  if (due == 0 || due <= psx_cycle_count) return 0;
  uint64_t r = due - psx_cycle_count;
  return r > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(r);
}

int cd_disc_ready(void) { return g_cd.iso_handle != nullptr && !g_cd.s_lid.open; }

void cd_response_clear(void) { g_cd.response_read = g_cd.response_count = 0; }

// Bytes beyond the FIFO's capacity are dropped without any sign to the caller.
void cd_response_push(uint8_t byte) {
  if (g_cd.response_count < CD_FIFO_BYTES) g_cd.response_fifo[g_cd.response_count++] = byte;
}

// Only records the interrupt; the line is raised later by cd_present_irq. Clearing the latch lets
// a second interrupt of the same type raise the line again, and the new generation number tells
// the two apart. Push the response before cd_after_set_irq, which may present it.
void cd_set_irq(uint8_t type) {
  ++g_cd.cdrom_irq_generation;
  g_cd.irq_flag = type;
  g_cd.cdrom_intc_request_latched = 0;
  g_cd.cdrom_irq_present_due = psx_cycle_count + kCdIrqDelay;
  trace_cdrom('I', 0, type, 0);
  event_ring_record_aux(EVENT_RING_DEQ, 0x13, type);
}

void cd_after_set_irq(void) {
  if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) trace_cdrom('f', 0, g_cd.irq_flag, 0);
  cd_present_irq();
}

void cd_answer(uint8_t type, uint8_t first_byte) {
  cd_response_clear();
  cd_response_push(first_byte);
  cd_set_irq(type);
  cd_after_set_irq();
}

// Raises the line at most once per recorded interrupt, after its delay. A masked interrupt stays
// in irq_flag with the latch clear, so if the guest enables it later, the next call still raises
// it.
void cd_present_irq(void) {
  if (g_cd.cdrom_irq_present_due != 0 && psx_cycle_count < g_cd.cdrom_irq_present_due) return;
  if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0 || g_cd.cdrom_intc_request_latched) return;
  psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
  g_cd.cdrom_intc_request_latched = 1;
  g_cd.cdrom_intc_latched_generation = g_cd.cdrom_irq_generation;
  event_ring_record(EVENT_RING_ISTAT_RAISE, 2);
  trace_cdrom('F', 0, g_cd.irq_flag, 0);
  // Sector timing is told when the data-ready reaches the interrupt controller, not when it was
  // recorded.
  if ((g_cd.irq_flag & 7) == CD_INT_DATA_READY) cd_timing_on_intc();
}

// Clears the ADPCM history so that the next stream does not decode from the last samples of the
// old one. The three 0xFF values match the state before any stream was seen.
void cd_xa_reset(void) {
  g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
  g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
  g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
  g_cd.xa_stream_active = 0;
}

// Also drops a data-ready still held for the guest, with its deadline, so no interrupt for an old
// read arrives after the stop. Status bits and ring slots are untouched here; callers adjust the
// status themselves.
void cd_stop_reading(void) {
  g_cd.reading = 0;
  g_cd.read_cmd = 0;
  g_cd.read_delay = 0;
  g_cd.s_cd_timing_next_due = 0;
  g_cd.pending_dataready = 0;
  g_cd.pending_dataready_stat = 0;
  g_cd.pending_present_due = 0;
  cd_timing_clear_pending();
}

void cd_stop_cdda(void) {
  g_cd.cdda_playing = 0;
  g_cd.cdda_track = 0;
  g_cd.cdda_delay = 0;
  g_cd.cdda_data_end_pending = 0;
  g_cd.stat_reg &= static_cast<uint8_t>(~CD_STAT_PLAYING);
}

void cd_stop_all(void) {
  cd_stop_reading();
  cd_stop_cdda();
  cd_xa_reset();
  spu_cd_audio_reset();
}

// ---- lid ----------------------------------------------------------------------

namespace {

// Waits until the guest has cleared every flag, since setting the error earlier would overwrite an
// interrupt it has not seen. Called from the lid step and the acknowledge, so a delayed report
// goes out at the first chance.
void present_lid_open_irq_if_ready() {
  if (!g_cd.s_lid_irq_pending || g_cd.irq_flag != 0) return;
  g_cd.stat_reg = CD_STAT_SHELL_OPEN | CD_STAT_ERROR;
  cd_response_clear();
  cd_response_push(0x11);
  cd_response_push(0x08);
  cd_set_irq(CD_INT_ERROR);
  cd_after_set_irq();
  g_cd.s_lid_irq_pending = 0;
}

void lid_step() {
  present_lid_open_irq_if_ready();
  // The lid cannot close before the open report has been delivered, even if its close time has
  // passed.
  if (g_cd.s_lid_irq_pending || !g_cd.s_lid.open || psx_cycle_count < g_cd.s_lid.close_cycle) return;
  g_cd.s_lid.open = 0;
  g_cd.s_lid.close_cycle = 0;
  const bool disc = g_cd.iso_handle != nullptr;
  // Keeps status bits 1 to 3, which drops the error bit, and leaves the shell bit set although the
  // lid is now closed. GetStat reports that bit once more and then clears it.
  g_cd.stat_reg = static_cast<uint8_t>((g_cd.stat_reg & 0x0E) | CD_STAT_SHELL_OPEN | (disc ? CD_STAT_MOTOR : 0));
  trace_cdrom('w', 0, disc ? 1 : 0, 0);
}

// A queued command runs once the flags are clear, with the parameters it had.
void run_queued_command() {
  if (!g_cd.queued_cmd.active || g_cd.irq_flag != 0) return;
  int32_t n = g_cd.queued_cmd.count;
  if (n < 0) n = 0;
  if (n > CD_FIFO_BYTES) n = CD_FIFO_BYTES;
  // Restores the parameters saved with the command; anything the guest wrote to the FIFO since
  // then is overwritten.
  std::memcpy(g_cd.param_fifo, g_cd.queued_cmd.params, static_cast<size_t>(n));
  g_cd.param_count = n;
  g_cd.queued_cmd.active = 0;
  cd_exec_command(g_cd.queued_cmd.cmd);
}

void acknowledge(uint8_t value) {
  const uint8_t old = g_cd.irq_flag;
  // A 1 in the low five bits clears that flag: with old = 3, writing 0x1F leaves 0, while writing
  // 0x01 leaves 2 and the interrupt stays unfinished.
  g_cd.irq_flag = static_cast<uint8_t>(old & (~value | 0xE0));
  if ((old & 0x1F) != 0 && (g_cd.irq_flag & 0x1F) == 0) {
    g_cd.cdrom_intc_request_latched = 0;
    // The lid report comes first. It sets irq_flag again, so the second response and the queued
    // command below wait for the next acknowledge.
    present_lid_open_irq_if_ready();
  }
  if (value & 0x40) g_cd.param_count = 0;
  // The delay of a held data-ready starts at the acknowledge. One already running is not
  // restarted.
  if (g_cd.pending_dataready && g_cd.pending_present_due == 0) {
    g_cd.pending_present_due = psx_cycle_count + kCdHeldIrqDelay;
  }
  // The second response must go before the queued command, because cd_exec_command cancels an
  // outstanding one. If it is delivered here, irq_flag is set and the command stays queued.
  cd_process_pending();
  run_queued_command();
}

// While a flag is set, the command is stored with a copy of its parameters. There is one entry, so
// a further write replaces the waiting command. Emptying the FIFO lets the guest start the next
// parameter list.
void command_write(uint8_t value) {
  if (g_cd.irq_flag != 0) {
    int32_t n = g_cd.param_count;
    if (n < 0) n = 0;
    if (n > CD_FIFO_BYTES) n = CD_FIFO_BYTES;
    g_cd.queued_cmd.cmd = value;
    g_cd.queued_cmd.count = n;
    std::memcpy(g_cd.queued_cmd.params, g_cd.param_fifo, static_cast<size_t>(n));
    g_cd.queued_cmd.active = 1;
    g_cd.param_count = 0;
    trace_cdrom('Q', 0, value, 0);
    record_command_history('Q', value, g_cd.queued_cmd.params, n);
    cd_bisect_cmd_log("QUEUE", value, g_cd.queued_cmd.params, n);
    return;
  }
  cd_exec_command(value);
}

// A held data-ready is presented once its 500 cycles after the acknowledge
// have passed and the flags are clear.
void present_held_dataready() {
  if (g_cd.pending_present_due != 0 && psx_cycle_count >= g_cd.pending_present_due) {
    g_cd.pending_present_due = 0;
    // If a flag is set again by now, the sector stays held without a deadline, and the next
    // acknowledge starts a new one.
    if (g_cd.pending_dataready && g_cd.irq_flag == 0) {
      g_cd.pending_dataready = 0;
      cd_response_clear();
      cd_response_push(g_cd.pending_dataready_stat);
      // The read index moves to this sector only now, so until this moment the guest keeps
      // draining the slot it was on.
      g_cd.s_ring_read = g_cd.pending_dataready_slot & 7;
      cd_set_irq(CD_INT_DATA_READY);
      // Must precede cd_after_set_irq, which can present the interrupt and call cd_timing_on_intc.
      cd_timing_mark_pending_armed();
      ++s_dataready_fires;
      cd_after_set_irq();
    }
  }
}

}  // namespace

// ---- entry points ---------------------------------------------------------------

extern "C" {

void cdrom_init(const char* path) {
  CdromState& c = g_cd;
  std::memset(c.param_fifo, 0, sizeof c.param_fifo);
  std::memset(c.response_fifo, 0, sizeof c.response_fifo);
  std::memset(c.s_sector_ring, 0, sizeof c.s_sector_ring);
  c.s_ring_read = c.s_ring_write = 0;
  std::memset(c.last_sector_buffer, 0, sizeof c.last_sector_buffer);

  g_disc_speed_divisor = 1;

  c.index_reg = 0;
  c.request_reg = 0;
  c.irq_enable = 0x1F;
  c.irq_flag = 0;
  c.s_lid = CdromLidState{};
  c.s_lid_irq_pending = 0;
  c.cdrom_intc_request_latched = c.cdrom_irq_generation = c.cdrom_intc_latched_generation = 0;
  c.cdrom_irq_present_due = 0;
  c.param_count = c.response_read = c.response_count = 0;

  c.last_sector_lba = -1;
  c.last_sector_size = 0;
  c.last_sector_frame = 0;
  c.last_sector_mode = c.last_sector_have_raw = c.last_sector_raw_mode = 0;
  c.last_sector_xa_file = c.last_sector_xa_channel = c.last_sector_xa_submode = c.last_sector_xa_coding = 0;
  cd_stop_reading();
  c.pending_dataready_slot = 0;
  c.s_accel_block_accum = 0;
  cd_stop_cdda();
  c.cdda_lba = 0;
  c.cdda_sectors_played = 0;
  c.mode_reg = c.filter_file = c.filter_channel = c.cd_muted = 0;
  c.xa_data_end_pending = 0;
  cd_xa_reset();
  spu_cd_audio_reset();

  c.pending = CdromPendingResponse{};
  c.queued_cmd = CdromQueuedCommand{};
  c.read_min = c.read_sec = c.read_sect = 0;
  c.seek_min = c.seek_sec = c.seek_sect = 0;
  c.s_setloc_lba = -1;
  c.setloc_pending = 0;
  c.setloc_seek_far = 0;

  cd_speed_reset();

  // A null path resets the controller but keeps the open image.
  if (path) {
    if (c.iso_handle) iso_close(c.iso_handle);
    c.iso_handle = iso_open(path);
  }
  // Depends on the lid reset and the image opened above, so it has to come after both.
  c.stat_reg = cd_disc_ready() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;

  cd_diag_clear_on_init();
  trace_cdrom('N', 0, c.iso_handle ? 1 : 0, 0);
}

int cdrom_has_disc(void) { return cd_disc_ready(); }

uint32_t cdrom_read(uint32_t address) {
  const PhasePartScope part(PHASE_PART_CDROM);
  CdromState& c = g_cd;
  uint32_t v = 0;
  // An address below the base wraps to a large unsigned value and takes the default case, which
  // reads as 0.
  switch (address - 0x1F801800u) {
    case 0:
      // Builds the status byte from the live FIFOs. With bank 0 selected and everything empty it
      // reads 0x18: parameter FIFO empty (0x08) and not full (0x10).
      v = c.index_reg & 3u;
      if (c.param_count == 0) v |= 0x08;
      if (c.param_count < CD_FIFO_BYTES) v |= 0x10;
      if (c.response_read < c.response_count) v |= 0x20;
      if (c.request_reg & 0x80) {
        if (host_slot_unread()) v |= 0x40;
        else count_starved_if_behind();
      }
      if (c.queued_cmd.active) v |= 0x80;
      break;
    case 1:
      // Reading consumes a response byte; an exhausted FIFO reads as 0.
      if (c.response_read < c.response_count) v = c.response_fifo[c.response_read++ & 15];
      break;
    case 2:
      if (c.request_reg & 0x80) {
        CdromSectorSlot& s = host_slot();
        if (s.size > 0 && s.pos < s.size) {
          v = s.data[s.pos++];
          if (s.pos >= s.size) s.drained = 1;
        } else {
          count_starved_if_behind();
        }
      }
      break;
    case 3:
      // The three upper bits of the flag register read as 1, so a pending type 3 reads 0xE3.
      v = (c.index_reg & 1) ? (c.irq_flag | 0xE0u) : c.irq_enable;
      break;
    default:
      break;
  }
  trace_cdrom('R', address, v, 1);
  return v;
}

void cdrom_write(uint32_t address, uint32_t value) {
  const PhasePartScope part(PHASE_PART_CDROM);
  CdromState& c = g_cd;
  const uint8_t b = static_cast<uint8_t>(value);
  trace_cdrom('W', address, b, 1);
  const uint32_t off = address - 0x1F801800u;
  if (off == 0) {
    c.index_reg = b & 3;
    return;
  }
  // Combines register and bank into one case number: offset 3 with bank 1 gives 13, the
  // acknowledge. Pairs without a case are ignored.
  switch (off * 4 + c.index_reg) {
    case 1 * 4 + 0: command_write(b); break;
    case 1 * 4 + 3: c.cd_pending_vol[3] = b; break;
    case 2 * 4 + 0:
      if (c.param_count <= 15) c.param_fifo[c.param_count++] = b;
      break;
    case 2 * 4 + 1: c.irq_enable = b & 0x1F; break;
    case 2 * 4 + 2: c.cd_pending_vol[0] = b; break;
    case 2 * 4 + 3: c.cd_pending_vol[2] = b; break;
    case 3 * 4 + 0:
      c.request_reg = b;
      // Dropping the request bit rewinds the current slot, so a new request reads the sector from
      // its first byte.
      if (!(b & 0x80)) host_slot().pos = 0;
      break;
    case 3 * 4 + 1: acknowledge(b); break;
    case 3 * 4 + 2: c.cd_pending_vol[1] = b; break;
    case 3 * 4 + 3:
      // The four volume bytes arrive one at a time but take effect together, so decoding never
      // uses a half-written set.
      if (b & 0x20) std::memcpy(c.cd_decode_vol, c.cd_pending_vol, 4);
      break;
    default: break;
  }
}

// Takes the smallest of the deadlines that can lead to an interrupt and changes nothing.
uint32_t cdrom_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << PSX_IRQ_CDROM))) return 0xFFFFFFFFu;
  const CdromState& c = g_cd;
  uint32_t d = 0xFFFFFFFFu;
  auto take = [&d](uint32_t v) { d = v < d ? v : d; };
  // Once line 2 is latched for this interrupt, presenting it again does
  // nothing: no service is needed until the guest acknowledges.
  if ((c.irq_flag & c.irq_enable & 7) && !c.cdrom_intc_request_latched) take(cd_remaining(c.cdrom_irq_present_due));
  if (c.pending.active) {
    if (psx_cycle_count >= c.pending.due) {
      // An overdue response blocked by a set flag adds no deadline, because the acknowledge
      // delivers it directly.
      if (c.irq_flag == 0) take(0);
    } else {
      take(cd_remaining(c.pending.due));
    }
  }
  if (c.pending_present_due != 0) take(cd_remaining(c.pending_present_due));
  if (c.reading && c.read_delay > 0) {
    // On a warm route the read delay counts only with no data-ready held, and with the flags clear
    // or a CD DMA transfer running.
    if (!cd_warm_route_active() ||
        (!c.pending_dataready && (c.irq_flag == 0 || dma_cdrom_transfer_active()))) {
      take(static_cast<uint32_t>(c.read_delay));
    }
  }
  return d;
}

// Nothing below can act: no lid, command, read, play, held interrupt or
// interrupt left to present. The common case while a game runs from RAM.
static inline bool drive_quiet() {
  const CdromState& c = g_cd;
  return !(c.reading | c.cdda_playing | c.pending.active | c.queued_cmd.active | c.s_lid_irq_pending |
           c.s_lid.open | c.cdda_data_end_pending | c.xa_data_end_pending) &&
         c.pending_present_due == 0 && ((c.irq_flag & c.irq_enable & 7) == 0 || c.cdrom_intc_request_latched);
}

// psx_cycle_count must already have moved. The pending response goes before the queued command, as
// in acknowledge. Lid and interrupt are checked again at the end to pick up what the steps between
// them set.
void cdrom_advance(uint32_t cycles) {
  if (drive_quiet()) return;
  const PhasePartScope part(PHASE_PART_CDROM);
  lid_step();
  cd_present_irq();
  cd_process_pending();
  run_queued_command();
  present_held_dataready();
  cd_read_engine(cycles);
  cd_cdda_step(cycles);
  cd_deliver_cdda_data_end();
  cd_deliver_xa_data_end();
  lid_step();
  cd_present_irq();
}

// One millisecond at 33,868,800 cycles a second. It does not move psx_cycle_count itself.
void cdrom_tick(void) { cdrom_advance(33868); }

uint32_t cdrom_dma_sector_word_count(void) {
  const CdromSectorSlot& s = host_slot();
  // An empty slot reports the size the current mode would deliver. The division rounds up: 2,340
  // bytes give 585 words, 2,341 would give 586.
  int32_t size = s.size > 0 ? s.size : ((g_cd.mode_reg & CD_MODE_SIZE_2340) ? CD_SLOT_BYTES : CD_USER_BYTES);
  return static_cast<uint32_t>(size + 3) / 4;
}

int cdrom_dma_ready(void) {
  const CdromSectorSlot& s = host_slot();
  // A whole word must remain; a tail of one to three bytes is left to the data register.
  if ((g_cd.request_reg & 0x80) && s.size > 0 && s.pos < s.size && s.pos + 4 <= s.size) return 1;
  count_starved_if_behind();
  return 0;
}

uint32_t cdrom_dma_read(void) {
  CdromSectorSlot& s = host_slot();
  // Repeats the test of cdrom_dma_ready without counting starvation; a refused read returns 0 and
  // leaves the position alone.
  if (!(g_cd.request_reg & 0x80) || s.size <= 0 || s.pos >= s.size || s.pos + 4 > s.size) return 0;
  uint32_t w;
  std::memcpy(&w, &s.data[s.pos], 4);  // little-endian host
  s.pos += 4;
  if (s.pos >= s.size) s.drained = 1;
  if (__builtin_expect(cd_dma_trace_on(), 0)) trace_cdrom('D', 0, w, 4);
  return w;
}

int32_t cdrom_get_setloc_lba(void) { return g_cd.s_setloc_lba; }

void cdrom_set_disc_scex(const uint8_t* scex) {
  if (scex) std::memcpy(g_cd.disc_scex, scex, 4);
}

void debug_force_cd_reinsert(void) {
  cd_stop_all();
  g_cd.stat_reg = CD_STAT_SHELL_OPEN | CD_STAT_ERROR;
  cd_stop_reading();
  // The time is set from now, and report_open makes GetStat show the open shell once after the lid
  // has closed.
  g_cd.s_lid.close_cycle = psx_cycle_count + kCdLidOpenCycles;
  g_cd.s_lid.open = 1;
  g_cd.s_lid.report_open = 1;
  g_cd.s_lid_irq_pending = 1;
  present_lid_open_irq_if_ready();
  trace_cdrom('O', 0, static_cast<uint32_t>(kCdLidOpenCycles), 0);
}

int32_t cdrom_get_delivered_lba(void) { return g_cd.last_sector_lba; }

int cdrom_xa_stream_active(void) { return g_cd.xa_stream_active ? 1 : 0; }

// Besides a running XA stream, a read counts if its mode has the XA filter, 2,340-byte sectors or
// XA-ADPCM on.
int cdrom_fmv_stream_pending(void) {
  if (g_cd.xa_stream_active) return 1;
  return g_cd.reading && (g_cd.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_SIZE_2340 | CD_MODE_XA_ADPCM)) ? 1 : 0;
}

int cdrom_steps_split_sensitive(void) {
  return g_cd.reading && (cd_warm_route_active() || g_disc_speed_divisor != 1) ? 1 : 0;
}

int cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_stream_active ? 1 : 0; }

}  // extern "C"
