// GP0 word stream: packet assembly, CPU-to-VRAM transfers and polylines.
#include <cstdio>
#include <cstring>

#include "runtime/debug/psx_fatal.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/state/text_xlate.h"

// Guest GP0 words arrive one at a time in gpu_write_gp0, which hands each to the handler for
// g_gpu.gp0_state. An idle word is looked up in kWordCount and either runs at once, starts
// collecting a packet in gp0_cmd_buf for gp0_execute_command, opens a polyline, or halts the
// emulator. Upload words go straight into g_gpu_vram, and the finished rectangle is then passed to
// the renderer as a whole. gpu_write_gp0_pixel_run is a bulk entry for upload words that shares
// the same cursor, so it can be mixed freely with single words.
uint64_t gp0_write_count = 0;

// Staging copy of a finished CPU-to-VRAM rectangle for the renderer.
static uint16_t vram_write_pixels[1024 * 512];

// Word counts by command byte; -1 polyline, 0 invalid.
static constexpr int8_t kWordCount[256] = {
    // 00-1F
    1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 20-3F
    4, 4, 4, 4, 7, 7, 7, 7, 5, 5, 5, 5, 9, 9, 9, 9, 6, 6, 6, 6, 9, 9, 9, 9, 8, 8, 8, 8, 12, 12, 12, 12,
    // 40-5F
    3, 3, 3, 3, 3, 3, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1, 4, 4, 4, 4, 4, 4, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1,
    // 60-7F
    3, 3, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3,
    // 80-9F
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    // A0-BF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // C0-DF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // E0-FF
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
};

// Op 0x2C gives 9: the command plus four pairs of position and texture words. Callers must handle
// -1 (open-ended) and 0 (F0h-FEh) before using the result as a length.
extern "C" int gp0_command_word_count(uint32_t op) { return kWordCount[op & 0xFF]; }

// The address is latched when the next command word starts a packet or polyline, so set it before
// writing that word; a change in mid-packet leaves the current command's source alone.
extern "C" void gpu_set_gp0_source(uint32_t addr) { g_gpu.gp0_next_source_addr = (int32_t)addr; }

// Reads the rectangle back from g_gpu_vram instead of keeping the streamed words, so pixels
// preserved by the mask check and forced mask bits reach the renderer as stored. Rows are packed w
// apart, and w x h must fit the 1024 x 512 staging buffer.
void gp0_commit_cpu_to_vram(void) {
  GpuState& s = g_gpu;
  const int x = s.vram_write_x, y = s.vram_write_y, w = s.vram_write_w, h = s.vram_write_h;
  uint16_t* out = vram_write_pixels;
  for (int j = 0; j < h; ++j) {
    const uint16_t* row = g_gpu_vram + ((y + j) & 0x1FF) * 1024;
    // Only a rectangle crossing column 1023 needs the per-pixel wrap.
    if (x + w <= 1024) {
      for (int i = 0; i < w; ++i) out[i] = row[x + i];
    } else {
      for (int i = 0; i < w; ++i) out[i] = row[(x + i) & 0x3FF];
    }
    out += w;
  }
  gr_vram_transfer_in(x, y, w, h, vram_write_pixels);
  // Tracks the furthest right edge of wide uploads, clipped to VRAM: x = 900 with w = 256 records
  // 1024, not 1156. The value only grows here.
  if (s.display_depth && w >= 256 && s.s_d24_present_hold <= 0) {
    const int end = x + w < 1024 ? x + w : 1024;
    if (end > s.s_d24_upload_x1) s.s_d24_upload_x1 = end;
  }
  s.gp0_state = GP0_IDLE;
  s.vram_write_remaining = 0;
  text_xlate_vram_upload(x, y, w, h);
}

// One pixel of the CPU-to-VRAM stream; 1 when the rectangle is complete.
static inline int cpu_to_vram_pixel(GpuState& s, uint16_t pixel) {
  const int px = (s.vram_write_x + s.vram_write_col) & 0x3FF;
  const int py = (s.vram_write_y + s.vram_write_row) & 0x1FF;
  // A protected pixel is skipped but still uses up its place in the stream, so the cursor below
  // advances either way.
  if (!(s.check_mask_bit && (gr_vram_read(px, py) & 0x8000))) {
    g_gpu_vram[py * 1024 + px] = s.set_mask_bit ? (uint16_t)(pixel | 0x8000) : pixel;
    gpu_vram_dirty_mark_row(py);
  }
  if (++s.vram_write_col >= s.vram_write_w) {
    s.vram_write_col = 0;
    if (++s.vram_write_row >= s.vram_write_h) {
      gp0_commit_cpu_to_vram();
      return 1;
    }
  }
  return 0;
}

// n words that each leave a pixel after them on the current row: no row
// change and no commit can happen, so their pixels are stored directly.
static inline void cpu_to_vram_row_words(GpuState& s, const uint8_t* src, uint32_t n) {
  // The caller guarantees 2 * n < vram_write_w - vram_write_col and a clear check_mask_bit,
  // because neither is tested here. Columns still wrap at 1024, as a single row may cross the VRAM
  // edge.
  const int py = (s.vram_write_y + s.vram_write_row) & 0x1FF;
  const int px = s.vram_write_x + s.vram_write_col;
  const uint32_t set = s.set_mask_bit ? 0x80008000u : 0;
  uint16_t* row = g_gpu_vram + py * 1024;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t word;
    std::memcpy(&word, src + 4 * i, 4);
    word |= set;
    row[(px + 2 * int(i)) & 0x3FF] = uint16_t(word);
    row[(px + 2 * int(i) + 1) & 0x3FF] = uint16_t(word >> 16);
  }
  gpu_vram_dirty_mark_row(py);
  s.vram_write_col = uint16_t(s.vram_write_col + 2 * n);
  // The remaining count is in words, whereas the column moves by two pixels per word.
  s.vram_write_remaining -= int32_t(n);
}

static void cpu_to_vram_word(GpuState& s, uint32_t word) {
  gpu_diag_a0_word(word);
  // The comparison is strict so that the word finishing a row takes the slow path, which handles
  // the row change. With w = 4, the word at column 0 is stored directly and the one at column 2 is
  // not.
  if (!s.check_mask_bit && s.vram_write_col + 2 < s.vram_write_w) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    cpu_to_vram_row_words(s, bytes, 1);
    return;
  }
  // If the low pixel completes the rectangle, the high half is padding and must be dropped: a 3 x
  // 1 upload ends on the first half of its second word.
  if (cpu_to_vram_pixel(s, (uint16_t)word)) return;
  if (cpu_to_vram_pixel(s, (uint16_t)(word >> 16))) return;
  if (--s.vram_write_remaining <= 0) gp0_commit_cpu_to_vram();
}

// Returns how many words were consumed, possibly fewer than n or 0; the caller must send the rest
// through gpu_write_gp0 or a later run.
extern "C" uint32_t gpu_write_gp0_pixel_run(const uint8_t* src, uint32_t n) {
  GpuState& s = g_gpu;
  if (s.gp0_state != GP0_CPU_TO_VRAM || s.check_mask_bit) return 0;
  // Leaves at least one pixel on the row. For w = 320 at column 0 the room is 319 / 2 = 159 words,
  // or 318 pixels, and the next word ends the row.
  const int room = (s.vram_write_w - s.vram_write_col - 1) / 2;
  if (room <= 0 || n == 0) return 0;
  if (n > uint32_t(room)) n = uint32_t(room);
  const uint32_t saved_phase = g_exec_phase;
  g_exec_phase = 4;
  gp0_write_count += n;
  gpu_diag_a0_words(src, n);
  cpu_to_vram_row_words(s, src, n);
  g_exec_phase = saved_phase;
  return n;
}

// Only the top nibble of each half counts, so 0x55555555 matches, as does any word of the form
// 5xxx5xxx.
static inline bool polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// Decodes a polyline vertex word and adds the drawing offset.
static inline void polyline_vertex(const GpuState& s, uint32_t word, int* x, int* y) {
  *x = gpu_sext11(word) + s.draw_offset_x;
  *y = gpu_sext11(word >> 16) + s.draw_offset_y;
}

// Limits are inclusive: a span of 1023 columns is drawn and 1024 is not. A dropped segment still
// moves the previous vertex, so the next one starts from its end.
static inline bool segment_within_limits(int x0, int y0, int x1, int y1) {
  const int dx = x1 - x0, dy = y1 - y0;
  return (dx < 0 ? -dx : dx) <= 1023 && (dy < 0 ? -dy : dy) <= 511;
}

// polyline_has_prev is 0 before the first vertex, 1 after it and 2 from the second on. The
// terminator is honoured only at 2, so the first two words are taken as vertices whatever their
// bits.
static void polyline_flat_word(GpuState& s, uint32_t word) {
  if (s.polyline_has_prev == 2 && polyline_end(word)) {
    s.gp0_state = GP0_IDLE;
    return;
  }
  int x, y;
  polyline_vertex(s, word, &x, &y);
  if (s.polyline_has_prev != 0 && segment_within_limits(s.polyline_prev_x, s.polyline_prev_y, x, y))
    gr_draw_line(s.polyline_prev_x, s.polyline_prev_y, x, y, s.polyline_color);
  s.polyline_has_prev = s.polyline_has_prev == 0 ? 1 : 2;
  s.polyline_prev_x = x;
  s.polyline_prev_y = y;
}

// Here polyline_has_prev names the word expected next: 0 first vertex, 1 its successor's colour, 2
// a vertex, 3 a colour or the terminator. The terminator is tested only in place of a colour, so a
// vertex with the same bits is still drawn.
static void polyline_shaded_word(GpuState& s, uint32_t word) {
  switch (s.polyline_has_prev) {
    case 0:
      polyline_vertex(s, word, &s.polyline_prev_x, &s.polyline_prev_y);
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 1;
      break;
    case 1:
      s.polyline_color = gpu_rgb24_to_15(word);
      s.polyline_has_prev = 2;
      break;
    case 2: {
      int x, y;
      polyline_vertex(s, word, &x, &y);
      if (segment_within_limits(s.polyline_prev_x, s.polyline_prev_y, x, y))
        gr_draw_shaded_line(s.polyline_prev_x, s.polyline_prev_y, s.polyline_prev_c, x, y, s.polyline_color);
      s.polyline_prev_x = x;
      s.polyline_prev_y = y;
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 3;
      break;
    }
    default:
      if (polyline_end(word)) {
        s.gp0_state = GP0_IDLE;
      } else {
        s.polyline_color = gpu_rgb24_to_15(word);
        s.polyline_has_prev = 2;
      }
      break;
  }
}

static void polyline_start(GpuState& s, uint32_t word) {
  s.gp0_cmd_source_addr = s.gp0_next_source_addr;
  s.polyline_semi_trans = (word >> 25) & 1;
  s.polyline_color = s.polyline_prev_c = gpu_rgb24_to_15(word);
  s.polyline_has_prev = 0;
  gr_set_semi_transparency(s.polyline_semi_trans, s.semi_transparency);
  s.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_FLAT;
  // Counted and recorded here because polylines bypass gp0_execute_command; the ring gets the
  // command word alone, since the vertices have not arrived yet.
  ++gp0_draw_count;
  ++gp0_opcode_count[word >> 24];
  gp0_ring_record(&word, 1);
}

static void idle_word(GpuState& s, uint32_t word) {
  const uint32_t op = word >> 24;
  const int n = kWordCount[op];
  if (n > 0) {
    s.gp0_cmd_buf[0] = word;
    s.gp0_cmd_source_addr = s.gp0_next_source_addr;
    if (n == 1) {
      s.gp0_words_collected = s.gp0_words_needed = 1;
      gp0_execute_command();
    } else {
      s.gp0_state = GP0_COLLECTING;
      s.gp0_words_collected = 1;
      s.gp0_words_needed = n;
    }
  } else if (n < 0) {
    polyline_start(s, word);
  } else {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
    psx_fatal_halt(msg);
  }
}

extern "C" void gpu_write_gp0(uint32_t word) {
  const uint32_t saved_phase = g_exec_phase;
  g_exec_phase = 4;
  ++gp0_write_count;
  GpuState& s = g_gpu;
  switch (s.gp0_state) {
    case GP0_COLLECTING:
      s.gp0_cmd_buf[s.gp0_words_collected++] = word;
      if (s.gp0_words_collected >= s.gp0_words_needed) {
        // The state returns to idle before execution, so a command that begins a transfer can set
        // its own state without it being overwritten.
        s.gp0_state = GP0_IDLE;
        gp0_execute_command();
      }
      break;
    case GP0_CPU_TO_VRAM:
      cpu_to_vram_word(s, word);
      break;
    case GP0_POLYLINE_FLAT:
      polyline_flat_word(s, word);
      break;
    case GP0_POLYLINE_SHADED:
      polyline_shaded_word(s, word);
      break;
    default:
      idle_word(s, word);
      break;
  }
  g_exec_phase = saved_phase;
}
