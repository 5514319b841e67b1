/* Savestate slots and the safe-point save and load.
 *
 * Twelve slot files per game (and disc) live in one folder per BIOS kind
 * under the savestate root, each with a 128 x 96 thumbnail beside it. A save
 * or load is only requested here; savestate_poll does it at the next
 * interrupt-check point, where the CPU context is complete and a resume pc
 * is known. A load restarts the guest through the scheduler. Emulation
 * thread only.
 */
#ifndef PSX_STATE_SAVESTATE_H
#define PSX_STATE_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOT_COUNT 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */

/* ---- Slots and files ------------------------------------------------------ */

/* "_disc%d" in slot file names for a disc number above 0, nothing otherwise;
 * called before savestate_configure. */
void savestate_set_disc_scope(int disc);
/* Slots live in root/token (created; root itself without a token, the
 * working folder without a root). Moves slot files of the older flat layout
 * once per root. */
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
/* Slot file path; 0 for a bad slot, no buffer, a path that does not fit or
 * while not configured. */
int savestate_slot_path(int slot, char* buf, size_t size);
/* 1 when the slot file is a regular file of at least one byte. */
int savestate_slot_exists(int slot);
/* 1 and the modification time (seconds since 1970) of an existing slot. */
int savestate_slot_mtime(int slot, int64_t* time);
/* Captures the current display into the slot's thumbnail; 1 on success. */
int savestate_capture_thumb(int slot);
/* 1 with 128 x 96 0xAARRGGBB pixels from the slot's thumbnail file. */
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);
/* The whole slot file (1 to 8 MiB) in a new malloc'd buffer; 1 on success,
 * else 0 with null and 0. */
int savestate_read_slot(int slot, uint8_t** blob, size_t* len);
/* Replaces the slot file with a ready blob (the old one survives a failure). */
int savestate_write_slot(int slot, const uint8_t* blob, size_t len);
/* Header check of the slot's blob ("not_configured", "missing" or the
 * check's reasons in why). */
int savestate_slot_compatible(int slot, char* why, size_t why_size);
int savestate_is_configured(void);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc);

/* ---- Requests and the safe-point poll ------------------------------------- */

/* Queue a save or load of slot 0..11 for the next safe point; 1 when queued. */
int savestate_request_save(int slot);
int savestate_request_load(int slot);
/* The same without the netplay refusal (for a synchronized netplay step). */
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
/* Stages a private copy of a blob (1 byte to 64 MiB) and queues its load. */
int savestate_request_load_blob_protocol(const uint8_t* blob, size_t len);
/* 1 while a save or a load is queued. */
int savestate_pending(void);
/* "generation":..,"pending":..,"last_ok":..,"last_op":"..","last_slot":..
 * (no braces). */
void savestate_status_json(char* buf, size_t size);
/* One-shot outcome flags: read and clear. */
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
/* Resume pc of the last good save, 0 after a failed one. */
uint32_t savestate_last_save_pc(void);
/* Interrupt-check point: runs what is queued; hint is the pc the poll will
 * resume at (0 when unknown). A good load does not return. */
void savestate_poll(CPUState* ctx, uint32_t resume_pc_hint);

/* Test seam: called right after a good save (the machine still at the save
 * point, is_load 0) and right before a good load resumes (is_load 1). */
typedef void (*SavestateTestHook)(int is_load, int slot, const CPUState* cpu);
void savestate_set_test_hook(SavestateTestHook hook);

#ifdef __cplusplus
}
#endif

#endif
