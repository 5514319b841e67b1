/* Overlay capture: remembers the CD-ROM DMA transfers into RAM and snapshots
 * RAM with the marks of executed and dispatched words, so the overlay
 * compiler can turn code the translation missed into libraries. Before a
 * transfer overwrites pages holding executed code, the old code is
 * snapshotted and written by a background writer ("overlay-preserve-write").
 * The DMA hooks and synchronous writes run on the emulation thread. */
#ifndef PSX_OVERLAY_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Capture file path (NULL or empty: "overlay_captures.json"); a path of 768
 * bytes or more is refused (0, nothing changed). Starts the writer. */
int overlay_capture_set_path(const char* path);
/* "<folder>/overlay_captures.json" (NULL: "."); refused like set_path.
 * Result: whether the writer runs. */
int overlay_capture_init(const char* folder);
int overlay_capture_set_out_dir(const char* folder);
void overlay_capture_set_enabled(int on);
/* The capture path as set ("" until set). */
const char* overlay_capture_path(void);
/* 1 once the first DMA was recorded after the game executable started. */
int overlay_capture_active(void);

/* Before a CD-ROM DMA overwrites RAM at ram_offset. */
void overlay_capture_before_dma(uint32_t ram_offset, uint32_t bytes);
/* After a completed CD-ROM DMA placed bytes at ram_offset. */
void overlay_capture_on_dma(uint32_t ram_offset, uint32_t bytes, const uint8_t* data);
/* Number of distinct DMA destination blocks recorded. */
int overlay_capture_count(void);
/* CRC-32 of [offset, offset + size) rebuilt from the DMA records. */
uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size);

/* Synchronous capture of the live state (emulation thread): the content
 * hash, or 0 when nothing was written. */
uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen);
uint64_t overlay_capture_write_json(void);

#ifdef __cplusplus
}

namespace psx_overlay {

// A RAM copy with its marks, owned by whoever holds the pointer.
struct CaptureSnapshot {
  uint8_t* ram = nullptr;            // 2 MiB
  uint32_t* dispatch_bits = nullptr;  // 64 KiB
  uint32_t* exec_bits = nullptr;      // 64 KiB
  uint32_t* pages = nullptr;          // selected pages
  uint32_t word_count = 0;
  uint64_t result = 0;
  uint64_t sequence = 0;
  uint64_t retry_frame = 0;
  uint32_t retries = 0;
};

// Pages in [start, end) (one page more on each side when widening) whose
// executed-word bits are not all clear.
void capture_executed_pages(uint32_t* pages, uint32_t word_count, const uint32_t* exec_bits,
                            uint32_t start, uint32_t end, int widen);
CaptureSnapshot* capture_snapshot_create(uint32_t start, uint32_t end);
void capture_snapshot_free(CaptureSnapshot* snapshot);
// Starts the preserve writer when none runs; true when one exists.
bool preserve_writer_start();
// Hands a snapshot to the preserve writer (which owns it from then on).
bool preserve_writer_queue(CaptureSnapshot* snapshot);
// Stops the preserve writer after it drained its queue.
void preserve_writer_stop();

}  // namespace psx_overlay
#endif

#endif
