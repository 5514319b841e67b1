// The 288-byte GPU register snapshot: one field-ordered walk serves sizing,
// writing, reading and the text dump. A snapshot is validated as a whole
// before anything is assigned, so a bad section leaves the GPU as it was.
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"

namespace {

// Visits every snapshot field of a GpuState in snapshot order. The visitor
// receives (name, field) for 32-bit and 16-bit fields; the command buffer is
// visited as one block of 16 words.
template <class GpuRef, class V>
void visit_fields(GpuRef& s, V& v) {
  // This order is the binary layout. Moving, adding or resizing a field changes the format for
  // writer and reader together, and snapshots already stored no longer fit. Fields are packed
  // without padding.
  v.f32("texpage_x", s.texpage_x);
  v.f32("texpage_y", s.texpage_y);
  v.f32("semi_transparency", s.semi_transparency);
  v.f32("texpage_colors", s.texpage_colors);
  v.f32("dither_enabled", s.dither_enabled);
  v.f32("draw_to_display", s.draw_to_display);
  v.f32("texture_disable", s.texture_disable);
  v.f32("texture_window_value", s.texture_window_value);
  v.f32("set_mask_bit", s.set_mask_bit);
  v.f32("check_mask_bit", s.check_mask_bit);
  v.f32("interlace_field", s.interlace_field);
  v.f32("reverse_flag", s.reverse_flag);
  v.f32("draw_area_left", s.draw_area_left);
  v.f32("draw_area_top", s.draw_area_top);
  v.f32("draw_area_right", s.draw_area_right);
  v.f32("draw_area_bottom", s.draw_area_bottom);
  v.f32("draw_offset_x", s.draw_offset_x);
  v.f32("draw_offset_y", s.draw_offset_y);
  v.f32("hres1", s.hres1);
  v.f32("hres2", s.hres2);
  v.f32("vres", s.vres);
  v.f32("video_mode", s.video_mode);
  v.f32("display_depth", s.display_depth);
  v.f32("vertical_interlace", s.vertical_interlace);
  v.f32("display_disabled", s.display_disabled);
  v.f32("irq1_flag", s.irq1_flag);
  v.f32("dma_direction", s.dma_direction);
  v.f32("lcf", s.lcf);
  v.f32("display_area_x", s.display_area_x);
  v.f32("display_area_y", s.display_area_y);
  v.f32("h_display_x1", s.h_display_x1);
  v.f32("h_display_x2", s.h_display_x2);
  v.f32("v_display_y1", s.v_display_y1);
  v.f32("v_display_y2", s.v_display_y2);
  v.f32("gpuread_latch", s.gpuread_latch);
  v.f32("gp0_state", s.gp0_state);
  v.cmd_buf(s.gp0_cmd_buf);
  v.f32("gp0_words_collected", s.gp0_words_collected);
  v.f32("gp0_words_needed", s.gp0_words_needed);
  v.f32("gp0_next_source_addr", s.gp0_next_source_addr);
  v.f32("gp0_cmd_source_addr", s.gp0_cmd_source_addr);
  v.f16("polyline_color", s.polyline_color);
  v.f32("polyline_prev_x", s.polyline_prev_x);
  v.f32("polyline_prev_y", s.polyline_prev_y);
  v.f16("polyline_prev_c", s.polyline_prev_c);
  v.f32("polyline_semi_trans", s.polyline_semi_trans);
  v.f32("polyline_has_prev", s.polyline_has_prev);
  v.f16("vram_write_x", s.vram_write_x);
  v.f16("vram_write_y", s.vram_write_y);
  v.f16("vram_write_w", s.vram_write_w);
  v.f16("vram_write_h", s.vram_write_h);
  v.f16("vram_write_col", s.vram_write_col);
  v.f16("vram_write_row", s.vram_write_row);
  v.f32("vram_write_remaining", s.vram_write_remaining);
  v.f32("vram_read_active", s.vram_read_active);
  v.f16("vram_read_x", s.vram_read_x);
  v.f16("vram_read_y", s.vram_read_y);
  v.f16("vram_read_w", s.vram_read_w);
  v.f16("vram_read_h", s.vram_read_h);
  v.f16("vram_read_col", s.vram_read_col);
  v.f16("vram_read_row", s.vram_read_row);
  // Marks where the text dump ends. The three fields below are still written and read in binary,
  // but Dumper ignores them.
  v.d24();
  v.f32("s_d24_upload_x1", s.s_d24_upload_x1);
  v.f32("s_d24_present_hold", s.s_d24_present_hold);
  v.f32("s_d24_prev_disp_h", s.s_d24_prev_disp_h);
}

// The emitter's cursor: with a null write pointer it only counts.
struct Emitter {
  uint8_t* p;
  uint8_t* end;
  uint32_t total;

  // False when end is null; otherwise compares the bytes left with the size of the field.
  bool room(uint32_t n) { return end && (uint32_t)(end - p) >= n; }
  void put(const void* src, uint32_t n) {
    if (p) {
      // A field that does not fit is left out whole and not counted, so nothing is written past
      // end.
      if (!room(n)) return;
      std::memcpy(p, src, n);  // little-endian host
      p += n;
    }
    total += n;
  }
  void f32(const char*, const int32_t& v) { put(&v, 4); }
  void f16(const char*, const uint16_t& v) { put(&v, 2); }
  // Taking the array by reference keeps its size, so sizeof gives 64 bytes; a plain pointer
  // parameter would give the size of a pointer.
  void cmd_buf(const uint32_t (&w)[GP0_CMD_BUF_WORDS]) { put(w, sizeof w); }
  void d24() {}
};

// Has no end check of its own: gpu_snapshot_read must compare the length first. It copies bytes
// because 16-bit fields leave later 32-bit ones unaligned; polyline_prev_x, for example, starts at
// byte 226.
struct Reader {
  const uint8_t* p;
  void f32(const char*, int32_t& v) {
    std::memcpy(&v, p, 4);
    p += 4;
  }
  void f16(const char*, uint16_t& v) {
    std::memcpy(&v, p, 2);
    p += 2;
  }
  void cmd_buf(uint32_t (&w)[GP0_CMD_BUF_WORDS]) {
    std::memcpy(w, p, sizeof w);
    p += sizeof w;
  }
  void d24() {}
};

// Appends name and value pairs to a fixed buffer. len excludes the terminator; stopped means the
// buffer is full, failed means formatting broke, and in_d24 suppresses the closing fields.
struct Dumper {
  char* buf;
  uint32_t size;
  uint32_t len;
  bool stopped;
  bool failed;
  bool in_d24;

  void add(const char* fmt, const char* name, unsigned long long value) {
    if (stopped || failed || in_d24) return;
    // One character and the terminator need two bytes; with less room the dump ends.
    if (size - len < 2) {
      stopped = true;
      return;
    }
    const int n = std::snprintf(buf + len, size - len, fmt, name, value);
    if (n < 0) {
      failed = true;
      return;
    }
    // snprintf returns the length it wanted, not what it wrote. After a cut the cursor goes to the
    // terminator, leaving one byte, so the next field stops the dump.
    len = (uint32_t)n >= size - len ? size - 1 : len + (uint32_t)n;
  }
  // The cast keeps negative values at 32 bits: -1 prints as ffffffff rather than sixteen digits.
  void f32(const char* name, const int32_t& v) { add(" %s %llx", name, (uint32_t)v); }
  void f16(const char* name, const uint16_t& v) { add(" %s %llx", name, v); }
  void cmd_buf(const uint32_t (&w)[GP0_CMD_BUF_WORDS]) {
    for (int i = 0; i < GP0_CMD_BUF_WORDS; ++i) {
      if (stopped || failed) return;
      if (size - len < 2) {
        stopped = true;
        return;
      }
      const int n = std::snprintf(buf + len, size - len, " gp0_cmd_buf%d %08x", i, w[i]);
      if (n < 0) {
        failed = true;
        return;
      }
      len = (uint32_t)n >= size - len ? size - 1 : len + (uint32_t)n;
    }
  }
  void d24() { in_d24 = true; }
};

bool bit(int32_t v) { return v == 0 || v == 1; }
bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A transfer rectangle is either idle (all zero) or lies inside VRAM with its
// position inside it; a finished transfer leaves the row one past the end.
bool transfer_rect_ok(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t col, uint16_t row, bool running) {
  // A running transfer can't be empty, since decode_rect turns zero sizes into full ones.
  if (w == 0 && h == 0) return !running && x <= 1023 && y <= 511 && col == 0 && row == 0;
  if (x > 1023 || y > 511 || w < 1 || w > 1024 || h < 1 || h > 512) return false;
  // Accepted whether running or not: GP1 command 01h abandons a write and leaves its cursor in
  // mid-rectangle.
  if (col < w && row < h) return true;
  // A finished 3x2 transfer has column 0 and row 2.
  return !running && col == 0 && row == h;
}

// Ranges the running GPU can produce, and the stream's consistency.
bool snapshot_valid(const GpuState& s) {
  if (!in_range(s.texpage_x, 0, 15) || !bit(s.texpage_y) || !in_range(s.semi_transparency, 0, 3) ||
      !in_range(s.texpage_colors, 0, 3))
    return false;
  if (!bit(s.dither_enabled) || !bit(s.draw_to_display) || !bit(s.texture_disable) || !bit(s.set_mask_bit) ||
      !bit(s.check_mask_bit) || !bit(s.interlace_field) || !bit(s.reverse_flag))
    return false;
  if (!in_range(s.texture_window_value, 0, 0xFFFFF)) return false;
  if (!in_range(s.draw_area_left, 0, 1023) || !in_range(s.draw_area_top, 0, 1023) ||
      !in_range(s.draw_area_right, 0, 1023) || !in_range(s.draw_area_bottom, 0, 1023))
    return false;
  if (!in_range(s.draw_offset_x, -1024, 1023) || !in_range(s.draw_offset_y, -1024, 1023)) return false;
  if (!in_range(s.hres1, 0, 3) || !bit(s.hres2) || !bit(s.vres) || !bit(s.video_mode) || !bit(s.display_depth) ||
      !bit(s.vertical_interlace) || !bit(s.display_disabled) || !bit(s.irq1_flag) || !in_range(s.dma_direction, 0, 3) ||
      !bit(s.lcf))
    return false;
  if (!in_range(s.display_area_x, 0, 1023) || !in_range(s.display_area_y, 0, 511)) return false;
  if (!in_range(s.h_display_x1, 0, 0xFFF) || !in_range(s.h_display_x2, 0, 0xFFF) ||
      !in_range(s.v_display_y1, 0, 0x3FF) || !in_range(s.v_display_y2, 0, 0x3FF))
    return false;

  // Packet assembly: a packet being collected has its command's length and at
  // least its command word; otherwise both counts describe the last packet.
  if (!in_range(s.gp0_state, GP0_IDLE, GP0_POLYLINE_SHADED)) return false;
  const int n = gp0_command_word_count(s.gp0_cmd_buf[0] >> 24);
  if (!in_range(s.gp0_words_needed, 0, GP0_MAX_PACKET_WORDS)) return false;
  if (s.gp0_state == GP0_COLLECTING) {
    // One-word packets never wait for more, hence n of at least 2. A four-word packet can be seen
    // with 1 to 3 words, because the fourth completes it.
    if (n < 2 || s.gp0_words_needed != n || !in_range(s.gp0_words_collected, 1, n - 1)) return false;
  } else {
    if (s.gp0_words_collected != s.gp0_words_needed) return false;
    // Zero is the state after a GP1 command buffer reset; any other count has to fit the command
    // still in word 0.
    if (s.gp0_words_needed != 0 && s.gp0_words_needed != n) return false;
  }

  // Polylines: 15-bit colours, offset-applied vertices, the phase of the kind.
  if (s.polyline_color > 0x7FFF || s.polyline_prev_c > 0x7FFF || !bit(s.polyline_semi_trans)) return false;
  // A vertex and an offset each span -1024 to 1023, so their sum spans -2048 to 2046.
  if (!in_range(s.polyline_prev_x, -2048, 2046) || !in_range(s.polyline_prev_y, -2048, 2046)) return false;
  if (!in_range(s.polyline_has_prev, 0, 3)) return false;
  if (s.gp0_state == GP0_POLYLINE_FLAT && s.polyline_has_prev > 2) return false;

  // CPU-to-VRAM: between words an even number of pixels is done, and the
  // remaining words match the rest of the rectangle.
  const bool writing = s.gp0_state == GP0_CPU_TO_VRAM;
  if (!transfer_rect_ok(s.vram_write_x, s.vram_write_y, s.vram_write_w, s.vram_write_h, s.vram_write_col,
                        s.vram_write_row, writing))
    return false;
  if (writing) {
    const int32_t total = s.vram_write_w * s.vram_write_h;
    const int32_t done = s.vram_write_row * s.vram_write_w + s.vram_write_col;
    // For a 3x3 write, two words put the cursor at row 1, column 1: 4 pixels done and 5 - 2 = 3
    // words left. A mismatch would end the transfer at the wrong word.
    if ((done & 1) || s.vram_write_remaining != (total + 1) / 2 - done / 2) return false;
  } else if (s.vram_write_remaining != 0) {
    return false;
  }

  if (!bit(s.vram_read_active)) return false;
  if (!transfer_rect_ok(s.vram_read_x, s.vram_read_y, s.vram_read_w, s.vram_read_h, s.vram_read_col,
                        s.vram_read_row, s.vram_read_active != 0))
    return false;

  // The upload end is exclusive, so 1024 is allowed for a full row; 3 is the hold that
  // vertical_range sets.
  return in_range(s.s_d24_upload_x1, 0, 1024) && in_range(s.s_d24_present_hold, 0, 3) &&
         in_range(s.s_d24_prev_disp_h, 0, 1023);
}

// Runs the same walk with null pointers, so the size can't drift from what is written.
uint32_t snapshot_size() {
  Emitter e{nullptr, nullptr, 0};
  visit_fields(g_gpu, e);
  return e.total;
}

}  // namespace

// The command buffer is copied as one block, so a different size would shift the fields after it.
static_assert(sizeof(GpuState::gp0_cmd_buf) == 64, "command buffer");

extern "C" uint32_t gpu_snapshot_bytes(void) { return snapshot_size(); }

// The caller must provide gpu_snapshot_bytes() bytes; the end pointer is computed from that size,
// not from the real buffer. A null buffer is ignored.
extern "C" void gpu_snapshot_write(uint8_t* buf) {
  if (!buf) return;
  const uint32_t n = snapshot_size();
  Emitter e{buf, buf + n, 0};
  visit_fields(g_gpu, e);
}

extern "C" int gpu_snapshot_read(const uint8_t* buf, uint32_t len) {
  if (!buf || len != snapshot_size()) return 0;
  // Starts from a copy of the live state, so members outside the walk keep their current values
  // when the copy is assigned back.
  GpuState next = g_gpu;
  Reader r{buf};
  visit_fields(next, r);
  if (!snapshot_valid(next)) return 0;
  g_gpu = next;
  // The renderer has been given its own drawing area, offset, window and mask settings, which
  // would otherwise still be those from before the load.
  gpu_resend_drawing_state();
  return 1;
}

extern "C" uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
extern "C" void gpu_cosim_snapshot_write(uint8_t* buf) { gpu_snapshot_write(buf); }

extern "C" void gpu_cosim_dump(char* buf, uint32_t size) {
  if (!buf || size < 2) return;
  // Leaves a valid empty string even if nothing gets added.
  buf[0] = '\0';
  Dumper d{buf, size, 0, false, false, false};
  visit_fields(g_gpu, d);
  if (d.failed) {
    buf[0] = '\0';
    return;
  }
  // The newline is added only when the walk finished with room to spare, so a dump without one was
  // cut short.
  if (!d.stopped && size - d.len >= 2) {
    buf[d.len++] = '\n';
    buf[d.len] = '\0';
  }
}
