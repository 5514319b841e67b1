/* Overlay capture: snapshots of overlay code the game loads at run time.
 * Capture is off in this build; the DMA hooks do nothing. */
#ifndef PSX_OVERLAY_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before a CD-ROM DMA overwrites RAM at ram_offset. */
void overlay_capture_before_dma(uint32_t ram_offset, uint32_t bytes);
/* After a completed CD-ROM DMA placed bytes at ram_offset. */
void overlay_capture_on_dma(uint32_t ram_offset, uint32_t bytes, const uint8_t* data);
/* Number of distinct DMA destination blocks recorded. */
int overlay_capture_count(void);

/* Run end: stops automatic capture, waits for the queued capture writes,
 * then writes the capture file once more. */
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

#ifdef __cplusplus
}
#endif

#endif
