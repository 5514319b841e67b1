/* CD-ROM controller diagnostics: the register trace, command and sector
 * histories, per-sector timing records, read bursts and counters that the
 * debug server, DMA tracing and the post-load probe read. Nothing here
 * changes what the guest sees. The large rings come from zero pages on first
 * use; when those cannot be had nothing is recorded.
 *
 * Rings keep a 64-bit sequence that counts every record ever written; the
 * record of sequence s sits in slot s mod ring size and stores s itself. */
#ifndef PSX_CDROM_DIAG_H
#define PSX_CDROM_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_SIZE 65536u
#define CDROM_HISTORY_SIZE 8192u
#define CDROM_TIMING_RECORDS 4096u
#define CDROM_BURSTS 128u

typedef struct CdromTraceEntry {
  uint64_t seq;
  uint32_t addr;
  uint32_t val;
  uint32_t func;
  uint32_t pc;
  uint32_t frame;
  uint32_t i_stat;
  char kind;
  uint8_t w;
  uint8_t index;
  uint8_t stat;
  uint8_t irq_enable;
  uint8_t irq_flag;
  uint8_t param;
  uint8_t resp_read;
  uint8_t resp_count;
  uint8_t sector_avail;
  uint8_t request;
  uint8_t mode;
  uint8_t pending_cmd;
  uint8_t pending;
  uint8_t reading;
  uint8_t read_cmd;
  int32_t sector_pos;
  int32_t sector_size;
  uint32_t pending_delay;
  int32_t read_delay;
} CdromTraceEntry;

typedef struct CdromCommandHistoryEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t func;
  uint32_t pc;
  uint32_t i_stat;
  char kind; /* 'C' executed, 'Q' queued */
  uint8_t cmd;
  uint8_t param_count;
  uint8_t params[16];
  uint8_t stat;
  uint8_t request;
  uint8_t irq_enable;
  uint8_t irq_flag;
  uint8_t mode;
  uint8_t seek_msf[3];
  uint8_t read_msf[3];
  uint8_t read_cmd;
  uint8_t reading;
  uint8_t pending_cmd;
  uint8_t pending;
  uint8_t queued_cmd;
  uint8_t queued;
} CdromCommandHistoryEntry;

typedef struct CdromSectorHistoryEntry {
  uint64_t seq;
  int32_t lba;
  int32_t size;
  uint32_t frame;
  uint8_t mode;
  uint8_t have_raw;
  uint8_t raw_mode;
  uint8_t xa_file;
  uint8_t xa_channel;
  uint8_t xa_submode;
  uint8_t xa_coding;
  uint8_t data_delivered;
  uint8_t xa_audio_delivered;
  uint8_t skip_reason;
  uint16_t bytes_len;
  uint8_t bytes[128];
} CdromSectorHistoryEntry;

/* CdromTimingRecord flags. */
enum {
  CDROM_TIMING_DATA = 0x01,
  CDROM_TIMING_DMA = 0x02,
  CDROM_TIMING_PENDED = 0x04,
  CDROM_TIMING_LOST = 0x08,
  CDROM_TIMING_IRQ_ARMED = 0x10,
  CDROM_TIMING_INTC_SEEN = 0x20
};

typedef struct CdromTimingRecord {
  uint64_t seq;
  uint64_t due;     /* planned cycle */
  uint64_t buffer;  /* cycle the sector was read */
  uint64_t irq_arm; /* its data-ready interrupt set */
  uint64_t intc;    /* line 2 raised for it */
  uint32_t frame;
  int32_t lba;
  uint8_t flags;
} CdromTimingRecord;

typedef struct CdromBurst {
  uint32_t start_frame;
  uint32_t end_frame;
  uint64_t start_ms;
  uint64_t end_ms;
  uint32_t sectors;
  uint32_t rate;
  uint32_t divisor;
} CdromBurst;

typedef struct CdromDebugSnapshot {
  uint64_t seq;
  uint8_t index;
  uint8_t stat;
  uint8_t request;
  uint8_t irq_enable;
  uint8_t irq_flag;
  uint8_t mode;
  uint8_t seek_min;
  uint8_t seek_sec;
  uint8_t seek_sect;
  uint8_t pending_cmd;
  uint8_t queued_cmd;
  uint8_t queued;
  uint8_t queued_count;
  uint32_t has_disc;
  int32_t param_count;
  int32_t response_read;
  int32_t response_count;
  int32_t sector_read_pos;
  uint32_t sector_available;
  int32_t sector_size;
  uint32_t reading;
  int32_t read_min;
  int32_t read_sec;
  int32_t read_sect;
  uint8_t read_cmd;
  uint8_t filter_file;
  uint8_t filter_channel;
  uint8_t muted;
  int32_t read_delay;
  uint32_t irq_present_remaining;
  uint32_t pending_active;
  uint32_t pending_delay;
  uint32_t pending_phase;
  int32_t speed_divisor;
  uint32_t i_stat;
  int32_t last_lba;
  int32_t last_size;
  uint32_t last_frame;
  uint8_t last_mode;
  uint8_t last_have_raw;
  uint64_t read_hold_cycles;
  uint64_t read_hold_events;
  uint64_t int1_pended;
  uint64_t int1_lost;
  uint64_t ring_starved;
  uint64_t ring_dropped;
  uint64_t accel_consumer_waits;
  uint64_t accel_consumer_wait_cycles;
  uint8_t int1_pending_now;
} CdromDebugSnapshot;

typedef struct CdromLastSectorInfo {
  uint32_t available;
  int32_t read_pos;
  int32_t size;
  int32_t last_lba;
  int32_t last_size;
  uint32_t last_frame;
  uint8_t last_mode;
  uint8_t last_have_raw;
} CdromLastSectorInfo;

/* Rings: store the ring's address (null before first use), return the
 * sequence. */
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out);
void cdrom_debug_clear_sector_history(void);

void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
int cdrom_timing_stats_json(char* buffer, int size);

/* Newest first; returns how many were copied. */
int cdrom_get_bursts(CdromBurst* out, int n);
uint32_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);

/* Interrupts that replaced an unacknowledged one: the count, and the old and
 * new interrupt codes and the frame of the first and the last. No event is
 * recorded in this build: they stay 0. */
extern uint32_t g_cd_overwrite_count;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
extern uint32_t g_cd_overwrite_first_frame;
extern uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
extern uint32_t g_cd_overwrite_last_frame;

void cdrom_debug_snapshot(CdromDebugSnapshot* out);
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t max_len, uint8_t* dst,
                                      CdromLastSectorInfo* info);

/* Netplay CD-bisect log line; silent unless netplay arms it. */
void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Recorders the controller's own files call. */
void trace_cdrom(char kind, uint32_t addr, uint32_t val, uint8_t w);
void record_command_history(char kind, uint8_t cmd, const uint8_t* params, int count);
void cd_diag_sector_history(int32_t lba, int32_t size, uint8_t delivered, uint8_t xa_audio,
                            uint8_t skip_reason, const uint8_t* bytes);
void cd_diag_clear_on_init(void);

/* Timing records. */
void cd_timing_open(int32_t lba);
void cd_timing_mark(uint8_t flags);          /* on the record just opened */
void cd_timing_mark_armed_now(void);         /* just opened: data, irq armed */
void cd_timing_mark_pended(void);            /* just opened: data, pended */
void cd_timing_mark_pending_armed(void);     /* the held record, presented now */
void cd_timing_on_intc(void);                /* line 2 raised for a data-ready */
void cd_timing_clear_pending(void);
void cd_timing_count_stream_start(int32_t delay);

enum { CD_PROBE_READ_START, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP };
void cd_probe(int which, int32_t cycles);

void cd_burst_on_sector(void);
int cd_burst_recent(uint32_t frame);

/* Counters. */
extern uint64_t s_dataready_fires;
extern uint64_t s_int1_pended;
extern uint64_t s_int1_lost;
extern uint64_t s_ring_starved;
extern uint64_t s_ring_dropped;

int cd_dma_trace_on(void);
void cd_bisect_read_arm_log(void);
#endif

#endif
