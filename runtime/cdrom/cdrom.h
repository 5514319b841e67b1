/* CD-ROM controller: registers 0x1F801800-0x1F801803, interrupt line 2, the
 * command set, sector reading with XA-ADPCM and CD-DA into the SPU's CD audio
 * ring, the sector buffer of DMA channel 3, the lid, and load acceleration.
 * The disc is reached only through the iso_* interface. Emulation thread only.
 *
 * The state snapshot is in cdrom_snapshot.h, the diagnostics in cdrom_diag.h. */
#ifndef PSX_CDROM_CDROM_H
#define PSX_CDROM_CDROM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full reset; with a path, closes the open disc and opens that image (a
 * failed open leaves the drive empty). Keeps the region string, the game
 * divisor, the instant budget, the volume latches and the statistics. */
void cdrom_init(const char* path);
/* 1 with a disc open and the lid closed. */
int cdrom_has_disc(void);

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Device stepping: cycles until the drive needs service (0 = due now,
 * 0xFFFFFFFF = nothing pending or bit 2 of the mask clear); a pure query.
 * cdrom_advance runs after psx_cycle_count moved by `cycles`. */
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
void cdrom_advance(uint32_t cycles);
void cdrom_tick(void);

/* DMA channel 3. */
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int32_t cdrom_get_setloc_lba(void);

/* GetID's region string ("SCEI", "SCEA", "SCEE"); "SCEA" until set. */
void cdrom_set_disc_scex(const uint8_t* scex);
/* Simulated lid open; the lid closes 67,737,600 cycles later. */
void debug_force_cd_reinsert(void);

/* Read state for other subsystems. */
int32_t cdrom_get_delivered_lba(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
/* Whether the drive's steps depend on how its cycles are split: a sped-up
 * read holds for the guest within a bounded budget counted per step. Register
 * reads then bring the devices up first. */
int cdrom_steps_split_sensitive(void);

/* Speed control: divisor 1 real speed, n > 1 n times faster, 0 instant (a
 * budget of sectors per 564,480-cycle frame). The BIOS boots at divisor 1;
 * the game's divisor is installed when the game starts. */
void cdrom_set_speed(int32_t divisor);
void cdrom_set_game_speed(int32_t divisor);
int32_t cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int32_t sectors_per_frame);
int32_t cdrom_get_instant_rate(void);

/* Warm CD routes: recorded Setloc sequences read at their own rate. */
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate);
int cdrom_warm_route_set_enabled(int enabled);
int cdrom_warm_route_stats_json(char* buffer, int size);

/* 1 while disc data loads (and for 30 frames after the last burst). */
int cdrom_load_in_progress(void);

/* Post-savestate boost: 180 vblanks in which CD delays are capped to 4,096
 * cycles. */
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int log);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
