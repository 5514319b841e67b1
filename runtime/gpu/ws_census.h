/* Widescreen census: one record per drawing command (20h-7Fh) with the
 * game's camera position from the scratchpad, dumped as CSV by a debug
 * command. Records live in a ring allocated by the first one. Emulation
 * thread only. */
#ifndef PSX_GPU_WS_CENSUS_H
#define PSX_GPU_WS_CENSUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WS_CENSUS_RECORDS 0x200000u

typedef struct WsCensusRecord {
  uint32_t frame;
  uint32_t src_addr;
  int16_t cam_x, cam_y; /* halfwords at 0x1F800176 and 0x1F800186 */
  int16_t x, y;         /* first vertex */
  int16_t xmin, xmax;   /* vertex x range (x itself outside polygons) */
  int16_t base_x;       /* drawing-area left */
  uint8_t opcode;
  uint8_t tagged;
} WsCensusRecord;

extern int32_t ws_census_on; /* default 1 */

/* Records the command in the GPU's buffer (the primitive executor). */
void ws_census_note_packet(uint32_t op);
/* Switches recording; returns the flag. */
int gpu_ws_census_set(int flag);
uint64_t gpu_ws_census_seq(void);
/* Writes the records of frames [first_frame, last_frame] as CSV to path (a
 * relative path inside the run folder, written through a temporary file):
 * the row count, 0 when nothing was ever recorded, -1 when the path is
 * refused or the file cannot be written. */
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

#ifdef __cplusplus
}
#endif

#endif
