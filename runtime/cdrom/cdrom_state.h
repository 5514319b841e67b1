/* CD-ROM controller state shared by the controller's own files (registers
 * and interrupts, commands, the read engine, XA and CD-DA, speed control,
 * the snapshot and the diagnostics). Emulation thread only.
 *
 * Deadlines are absolute guest cycles (psx_cycle_count), 0 meaning none. */
#ifndef PSX_CDROM_STATE_H
#define PSX_CDROM_STATE_H

#include <stdint.h>

#include "runtime/cdrom/cdrom.h"

namespace PS1 {
class ISOReader;
}

enum {
  CD_SLOT_BYTES = 2340,
  CD_RAW_BYTES = 2352,
  CD_USER_BYTES = 2048,
  CD_FIFO_BYTES = 16,
  CD_SLOTS = 8,
};

/* Interrupt types of irq_flag. */
enum {
  CD_INT_DATA_READY = 1,
  CD_INT_COMPLETE = 2,
  CD_INT_ACK = 3,
  CD_INT_DATA_END = 4,
  CD_INT_ERROR = 5,
};

/* Status byte bits. */
enum {
  CD_STAT_ERROR = 0x01,
  CD_STAT_MOTOR = 0x02,
  CD_STAT_SEEK_ERROR = 0x04,
  CD_STAT_ID_ERROR = 0x08,
  CD_STAT_SHELL_OPEN = 0x10,
  CD_STAT_READING = 0x20,
  CD_STAT_SEEKING = 0x40,
  CD_STAT_PLAYING = 0x80,
};

/* Mode register bits. */
enum {
  CD_MODE_AUTO_PAUSE = 0x02,
  CD_MODE_REPORT = 0x04,
  CD_MODE_XA_FILTER = 0x08,
  CD_MODE_SIZE_2340 = 0x20,
  CD_MODE_XA_ADPCM = 0x40,
  CD_MODE_DOUBLE_SPEED = 0x80,
};

/* Drive timing in guest cycles. */
constexpr int32_t kCdSectorCycles1x = 451584;
constexpr int32_t kCdSectorCycles2x = 225792;
constexpr int32_t kCdFirstSectorCycles1x = 903168;
constexpr int32_t kCdFirstSectorCycles2x = 451584;
constexpr int32_t kCdFrameCycles = 564480;
constexpr uint32_t kCdIrqDelay = 5000;
constexpr uint32_t kCdHeldIrqDelay = 500;
constexpr uint64_t kCdLidOpenCycles = 67737600;

struct CdromSectorSlot {
  uint8_t data[CD_SLOT_BYTES];
  int32_t size; /* bytes valid, 0 = empty */
  int32_t pos;  /* next byte the host reads */
  uint8_t drained; /* the host read it to its end (a data-request reset rewinds pos, not this) */
};

struct CdromPendingResponse {
  uint8_t cmd;
  uint32_t active;
  uint32_t phase;
  uint64_t due;
};

struct CdromQueuedCommand {
  uint8_t cmd;
  uint8_t params[CD_FIFO_BYTES];
  int32_t count;
  uint32_t active;
};

struct CdromLidState {
  uint64_t close_cycle;
  uint8_t open;
  uint8_t report_open; /* the next Getstat still reports the shell open */
};

struct CdromState {
  /* Registers and FIFOs. */
  uint8_t index_reg;
  uint8_t stat_reg;
  uint8_t request_reg;
  uint8_t irq_enable;
  uint8_t irq_flag;
  uint8_t param_fifo[CD_FIFO_BYTES];
  int32_t param_count;
  uint8_t response_fifo[CD_FIFO_BYTES];
  int32_t response_read;
  int32_t response_count;
  uint32_t cdrom_intc_request_latched;
  uint32_t cdrom_irq_generation;
  uint32_t cdrom_intc_latched_generation;
  uint64_t cdrom_irq_present_due;

  CdromPendingResponse pending;
  CdromQueuedCommand queued_cmd;

  /* The drive's eight sector buffers. */
  CdromSectorSlot s_sector_ring[CD_SLOTS];
  uint32_t s_ring_read;
  uint32_t s_ring_write;
  uint8_t last_sector_buffer[CD_SLOT_BYTES];
  int32_t last_sector_lba;
  int32_t last_sector_size;
  uint32_t last_sector_frame;
  uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
  uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;

  /* Held data-ready interrupt. */
  uint8_t pending_dataready;
  uint8_t pending_dataready_stat;
  uint32_t pending_dataready_slot;
  uint64_t pending_present_due;

  /* CD audio volume: LL, LR, RL, RR; 0x80 = unity. */
  uint8_t cd_pending_vol[4];
  uint8_t cd_decode_vol[4];
  uint8_t cd_muted;

  CdromLidState s_lid;
  uint8_t s_lid_irq_pending;

  PS1::ISOReader* iso_handle;
  uint8_t disc_scex[4];

  /* Drive position and mode. */
  uint8_t mode_reg;
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t s_setloc_lba;
  uint8_t setloc_pending;
  uint32_t setloc_seek_far;
  uint32_t reading;
  uint8_t read_cmd;
  int32_t read_min, read_sec, read_sect;
  uint8_t filter_file, filter_channel;

  /* Read engine. */
  int32_t read_delay;
  uint64_t s_cd_timing_next_due;
  int32_t s_accel_block_accum;

  /* XA decoder: [0] previous, [1] second-previous sample. */
  int32_t xa_hist_l[2], xa_hist_r[2];
  uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
  uint32_t xa_stream_active;
  uint32_t xa_data_end_pending;

  /* CD-DA. */
  uint32_t cdda_playing;
  int32_t cdda_track;
  int32_t cdda_lba;
  int32_t cdda_delay;
  uint32_t cdda_data_end_pending;
  uint64_t cdda_sectors_played;
};

extern CdromState g_cd;

/* Speed control (cdrom_speed.cpp). */
extern "C" {
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;
}

/* ---- shared steps -------------------------------------------------------- */

/* Registers and interrupts (cdrom.cpp). */
void cd_set_irq(uint8_t type);
/* Traces a masked interrupt, then presents it. */
void cd_after_set_irq(void);
void cd_present_irq(void);
void cd_response_clear(void);
void cd_response_push(uint8_t byte);
/* Sets `type` with the single status byte as its response, and presents it. */
void cd_answer(uint8_t type, uint8_t first_byte);
int cd_disc_ready(void);
/* Reading stops: reading, read_cmd, read_delay, next due and the held
 * data-ready cleared. */
void cd_stop_reading(void);
/* CD-DA stops and status bit 0x80 clears. */
void cd_stop_cdda(void);
/* Reading, CD-DA and the XA stream stop; the CD audio ring is emptied. */
void cd_stop_all(void);
void cd_xa_reset(void);
int32_t cd_msf_to_lba(int32_t m, int32_t s, int32_t f);
uint8_t cd_bcd(int32_t v);
int32_t cd_read_lba(void);
int32_t cd_seek_lba(void);
/* Remaining cycles to a deadline: 0 for none or past, at most 0x7FFFFFFF. */
uint32_t cd_remaining(uint64_t due);

/* Commands (cdrom_commands.cpp). */
void cd_exec_command(uint8_t cmd);
void cd_process_pending(void);

/* Read engine, XA and CD-DA (cdrom_read.cpp). */
void cd_start_read_stream(uint8_t cmd);
void cd_read_engine(uint32_t n);
void cd_cdda_step(uint32_t n);
void cd_deliver_cdda_data_end(void);
void cd_deliver_xa_data_end(void);

/* Speed control (cdrom_speed.cpp). */
int cd_accel_applies(void);
int32_t cd_accelerated_period(int32_t d);
/* Command delays: unscaled while an XA stream plays, else by the divisor or
 * the instant budget; at least 500. */
int32_t cd_scaled_delay(int32_t d);
/* 1 when the read countdown must wait for the guest this step. */
int cd_hold_for_guest(uint32_t n);
int cd_warm_route_active(void);
int32_t cd_warm_route_rate(void);
void cd_warm_route_on_setloc(int32_t lba);
void cd_warm_route_count_sector(void);
void cd_speed_reset(void);
extern uint64_t s_accel_consumer_waits;
extern uint64_t s_accel_consumer_wait_cycles;

#endif
