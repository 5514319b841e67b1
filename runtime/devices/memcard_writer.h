/* The card writer: one thread that writes memory-card images back to their
 * files (whole file, through a temporary and a rename), so that a guest's
 * save never waits on the disk.
 *
 * The writer keeps its own copy of each slot's image and file path. The
 * emulation thread hands it each accepted sector (a 128-byte copy) and asks
 * for a write-back; sectors that arrive while a write-back is in flight go
 * out with the next one, so at most one write-back runs and one waits per
 * slot. A write-back snapshots the copy first: the file always holds the
 * whole image as it stood after some accepted sector, never a torn one.
 *
 * memcard_writer_flush waits until the file holds every sector handed over
 * so far (exit, card unbind and swap, savestate load); nothing else waits.
 * A failed write-back leaves the slot dirty; the next request tries again.
 * After a fork the child starts a writer of its own when it needs one. */
#ifndef PSX_DEVICES_MEMCARD_WRITER_H
#define PSX_DEVICES_MEMCARD_WRITER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for the slot's write-back in flight, then gives the writer a new
 * image and path: an empty or null path (or a null image) leaves the slot
 * with nothing to write. dirty says whether the image differs from the file.
 * Requests that were waiting are dropped: flush first to keep them. */
void memcard_writer_reset(int slot, const char* path, const uint8_t* image, int dirty);
/* Copies one 128-byte sector into the writer's image; the slot is dirty. */
void memcard_writer_put_sector(int slot, int sector, const uint8_t* data);
/* Asks for a write-back of a dirty slot and returns at once. */
void memcard_writer_request(int slot);
/* Writes a dirty slot back and waits for it: 0 when the file holds every
 * sector handed over, -1 when the write-back failed. */
int memcard_writer_flush(int slot);
/* 1 while the slot holds sectors its file does not. */
int memcard_writer_dirty(int slot);
/* Bit 0 (slot 0), bit 1 (slot 1): a write-back failed where the one before
 * it succeeded (the first of a failing streak) since the last call, which
 * clears them; for the player to be told. Any thread. */
int memcard_writer_take_failures(void);
/* Test-only: while hold is non-zero every write-back waits just before its
 * file write, as on a disk that does not answer. The product never sets it. */
void memcard_writer_hold_for_tests(int hold);

#ifdef __cplusplus
}
#endif

#endif
