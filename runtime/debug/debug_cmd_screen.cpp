/*
 * Handlers here get a picture from the display, the display ring or the wide surface, convert it
 * to packed RGB and write it as a PNG; one writes raw VRAM words instead. The common path is
 * target_from for the file name, a pixel buffer filled from a renderer or from memory, write_png,
 * then a reply with the escaped name. Each helper that can fail sends the error reply itself, so
 * its caller must return without sending another. Pixel buffers belong to the handler until
 * write_png, which frees the RGB buffer whether or not the write succeeds.
 */
#include "runtime/debug/debug_cmd_screen.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/debug/run_folder.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vk_renderer.h"
#include "runtime/gpu/widescreen.h"

namespace {

// The limit counts pixels, not bytes; at four bytes each the buffer is 16 MiB.
constexpr size_t kWideFullPixels = 4194304;

// A file the request names: the path field (default def), checked against
// the run folder. The requested text stays in requested for the echo.
struct Target {
  char requested[512];
  char path[PATH_MAX];
  char echo[512 * 6];
};

// false after the refusal (or "missing path" when def is NULL and the field
// is absent).
bool target_from(int id, const char* line, const char* def, Target* t) {
  // Fills all three texts of the target: the name as asked, the checked path to open, and the
  // escaped name for the reply. Once this returns false the error has already been sent.
  if (!json_get_str(line, "path", t->requested, sizeof t->requested)) {
    if (!def) {
      send_error(id, "missing path");
      return false;
    }
    std::snprintf(t->requested, sizeof t->requested, "%s", def);
  }
  if (!debug_run_folder_path(t->requested, t->path, sizeof t->path)) {
    // A missing folder gets the same message as a failed open, which keeps it apart from a path
    // that is refused.
    send_error(id, debug_run_folder_missing_dir(t->requested) ? "cannot open file" : DEBUG_PATH_REFUSED);
    return false;
  }
  debug_json_escape(t->requested, t->echo, sizeof t->echo);
  return true;
}

// A size of zero or less also counts as off, so callers go on to allocate and loop with positive
// dimensions only.
bool display_off(const GpuDisplayInfo& d) { return d.display_disabled || d.width <= 0 || d.height <= 0; }

// Called before pixels are read through the CPU side, so that the picture includes what a hardware
// renderer has drawn. Both backends are asked, whichever is active.
void sync_renderers() {
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
}

// 0x00RRGGBB pixels to RGB bytes; NULL when the memory cannot be had.
uint8_t* rgb_from_xrgb(const uint32_t* px, size_t count) {
  // The extra byte keeps the size above zero, so a null result means a failed allocation even for
  // a count of 0. The caller keeps px and has to free it.
  auto* rgb = static_cast<uint8_t*>(std::malloc(count * 3 + 1));
  if (!rgb) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(px[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(px[i]);
  }
  return rgb;
}

// Writes the PNG and frees rgb; false after the error reply (a failed
// write names none in the steps: "cannot open file").
bool write_png(int id, const Target& t, uint8_t* rgb, unsigned w, unsigned h, const char* encode_error) {
  // A positive result is success, a negative one means the file could not be opened, and zero is
  // reported with the caller's encode_error text.
  const int r = png_write_rgb(t.path, rgb, w, h);
  std::free(rgb);
  if (r > 0) return true;
  send_error(id, r < 0 ? "cannot open file" : encode_error);
  return false;
}

// The display ring's slot of a frame after the checks the ring commands
// share; NULL after the error reply.
const DispRingSlot* ring_slot(int id, const char* line, int* frame, Target* t) {
  // Checks run from the request to the ring: the frame number, the path, whether the ring has
  // storage, then the slot itself.
  if (!debug_field_int(line, "frame", frame) || *frame < 0) {
    send_error(id, "missing frame");
    return nullptr;
  }
  if (!target_from(id, line, nullptr, t)) return nullptr;
  if (!disp_ring_picture(0)) {
    send_error(id, "display ring not started");
    return nullptr;
  }
  // Frames share slots modulo DISP_RING_SLOTS, so frame 5 and frame 5 + DISP_RING_SLOTS land in
  // the same one. Comparing the stored number rejects a slot that holds another frame.
  const DispRingSlot* s = disp_ring_slot(static_cast<uint32_t>(*frame) % DISP_RING_SLOTS);
  if (!s->valid || s->frame != static_cast<uint32_t>(*frame)) {
    send_error(id, "frame not in display ring");
    return nullptr;
  }
  return s;
}

}  // namespace

extern "C" {

// w may be at most 1024, the size of the row buffer, and rgb must hold w * h * 3 bytes. Rows are
// packed without padding because the output pointer simply runs on from one row to the next.
void debug_display_rgb(const GpuDisplayInfo* info, int w, int h, uint8_t* rgb) {
  uint32_t row[1024];
  for (int y = 0; y < h; ++y) {
    gpu_display_row_argb(info, static_cast<uint32_t>(y), row, static_cast<uint32_t>(w));
    for (int x = 0; x < w; ++x, rgb += 3) {
      rgb[0] = static_cast<uint8_t>(row[x] >> 16);
      rgb[1] = static_cast<uint8_t>(row[x] >> 8);
      rgb[2] = static_cast<uint8_t>(row[x]);
    }
  }
}

// Takes the wide picture when the backend supports it and extra width is in use, otherwise the
// plain one. Without a path field the default file name differs too: psx_wide.png or
// psx_screenshot.png.
void handle_present_screenshot(int id, const char* line) {
  if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, line);
  handle_screenshot_file(id, line);
}

void handle_screenshot_file(int id, const char* line) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (display_off(d)) return send_error(id, "display disabled");
  if (!d.is_24bit) sync_renderers();
  Target t;
  if (!target_from(id, line, "psx_screenshot.png", &t)) return;
  // The cap bounds the buffer at 640 * 512 * 3 = 983040 bytes and keeps the width within the row
  // buffer of debug_display_rgb.
  const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
  auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 3));
  if (!rgb) return send_error(id, "alloc failed");
  debug_display_rgb(&d, w, h, rgb);
  if (!write_png(id, t, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h), "png encode failed")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, t.echo,
                        static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// Renders the displayed area at the renderer's scale and falls back to 1x. The scale in the reply
// is the one actually written, so a client can notice the fallback.
void handle_screenshot_hires(int id, const char* line) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (display_off(d)) return send_error(id, "display disabled");
  if (d.is_24bit) return send_error(id, "24bpp scanout (unsupported)");
  int scale = gr_scale();
  if (scale < 1) scale = 1;
  const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
  int W = scale * w, H = scale * h;
  auto* px = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(W) * H, 4));
  if (!px) return send_error(id, "alloc failed");
  // The result is compared with the number of pixels wanted. A 320 x 240 picture at scale 4 needs
  // 1280 * 960 = 1228800; anything less leads to the retry, which needs 76800 and reuses the same,
  // larger buffer. The pitch is passed in bytes.
  if (gr_render_display_hires(px, W * 4, d.start_x, d.start_y, w, h) < W * H) {
    // The renderer cannot give this scale: the 1x picture instead.
    scale = 1;
    W = w;
    H = h;
    if (gr_render_display(px, w * 4, d.start_x, d.start_y, w, h) < w * h) {
      std::free(px);
      return send_error(id, "no display surface");
    }
  }
  uint8_t* rgb = rgb_from_xrgb(px, static_cast<size_t>(W) * H);
  std::free(px);
  if (!rgb) return send_error(id, "alloc failed");
  Target t;
  // The path is checked only after rendering, so a refusal has to free the RGB buffer here; from
  // write_png on that is done by the callee.
  if (!target_from(id, line, "psx_screenshot_hires.png", &t)) return std::free(rgb);
  if (!write_png(id, t, rgb, static_cast<unsigned>(W), static_cast<unsigned>(H), "png encode failed")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id, t.echo,
                        static_cast<unsigned>(W), static_cast<unsigned>(H), scale);
}

// Only stages the request with the front end, so the file need not exist when the reply goes out.
// The seq returned here can be compared with later answers of handle_present_shot_seq to see when
// the shot has been taken.
void handle_present_shot(int id, const char* line) {
  Target t;
  if (!target_from(id, line, "psx_present_shot.png", &t)) return;
  if (!g_psx_host.diag.shot_request(t.path)) {
    return send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, t.echo,
                        static_cast<int>(g_psx_host.diag.shot_seq()));
}

void handle_present_shot_seq(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id,
                        static_cast<int>(g_psx_host.diag.shot_seq()), static_cast<int>(g_psx_host.diag.shot_ok()));
}

void handle_display_ring_get(int id, const char* line) {
  int frame;
  Target t;
  const DispRingSlot* s = ring_slot(id, line, &frame, &t);
  if (!s) return;
  // The loop below reads one 16-bit word per pixel, which does not fit a 24-bit picture.
  if (s->is_24bit) return send_error(id, "frame is 24bpp scanout (unsupported)");
  const size_t count = static_cast<size_t>(s->width) * s->height;
  auto* rgb = static_cast<uint8_t*>(std::malloc(count * 3 + 1));
  if (!rgb) return send_error(id, "alloc failed");
  // The 16-bit pixels as stored: each 5-bit channel at the top of its byte.
  const uint16_t* px = disp_ring_picture(static_cast<uint32_t>(frame) % DISP_RING_SLOTS);
  // Red is in the low five bits, then green, then blue: 0x7C1F gives 248, 0, 248. Full intensity
  // is therefore 248, not 255.
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i] = static_cast<uint8_t>((px[i] & 0x1F) << 3);
    rgb[3 * i + 1] = static_cast<uint8_t>(((px[i] >> 5) & 0x1F) << 3);
    rgb[3 * i + 2] = static_cast<uint8_t>(((px[i] >> 10) & 0x1F) << 3);
  }
  if (!write_png(id, t, rgb, s->width, s->height, "cannot open file")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                        t.echo, static_cast<unsigned>(s->width), static_cast<unsigned>(s->height));
}

// Writes the VRAM copy stored with the frame as raw words, without a header or conversion, so
// 24-bit frames are accepted here as well. vram_words is the byte size halved.
void handle_display_ring_aux(int id, const char* line) {
  int frame;
  Target t;
  if (!ring_slot(id, line, &frame, &t)) return;
  // The copy is 1024 x 512 words; the host keeps them little-endian.
  const uint16_t* vram = disp_ring_vram(static_cast<uint32_t>(frame) % DISP_RING_SLOTS);
  if (!platform::write_file_atomic(t.path, vram, DISP_RING_VRAM_BYTES)) return send_error(id, "cannot open file");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, t.echo,
                        DISP_RING_VRAM_BYTES / 2);
}

// Slot order says nothing about age once the ring has wrapped, so every slot is examined. valid
// doubles as the first-entry flag for the minimum and maximum; with no valid slot both frame
// numbers stay 0.
void handle_display_ring_stats(int id, const char*) {
  int valid = 0;
  uint32_t oldest = 0, newest = 0;
  for (uint32_t k = 0; k < DISP_RING_SLOTS; ++k) {
    const DispRingSlot* s = disp_ring_slot(k);
    if (!s->valid) continue;
    if (!valid || s->frame < oldest) oldest = s->frame;
    if (!valid || s->frame > newest) newest = s->frame;
    ++valid;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, static_cast<int>(DISP_RING_SLOTS), valid, oldest, newest);
}

// Shows a fixed 512 x 240 area of VRAM whatever is on display, which lets a buffer that is not
// being shown be inspected: y=240 starts at row 240.
void handle_dump_buffer(int id, const char* line) {
  int y = 0;
  debug_field_int(line, "y", &y);
  Target t;
  if (!target_from(id, line, "psx_buffer.png", &t)) return;
  sync_renderers();
  // The zeroed description leaves start_x at 0 and the 24-bit flag off, so the area is read from
  // the left edge as 16-bit pixels.
  GpuDisplayInfo d{};
  d.start_y = y;
  d.width = 512;
  d.height = 240;
  auto* rgb = static_cast<uint8_t*>(std::malloc(512 * 240 * 3));
  if (!rgb) return send_error(id, "alloc failed");
  debug_display_rgb(&d, 512, 240, rgb);
  if (!write_png(id, t, rgb, 512, 240, "cannot open file")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, t.echo, y);
}

// Dumps the renderer's whole wide surface, not just the displayed part. The surface size is known
// only after the call, hence the buffer of the maximum size.
void handle_wide_full(int id, const char* line) {
  int base_x = 0;
  debug_field_int(line, "base_x", &base_x);
  gl_renderer_sync_cpu();
  auto* px = static_cast<uint32_t*>(std::malloc(kWideFullPixels * 4));
  if (!px) return send_error(id, "alloc failed");
  int w = 0, h = 0;
  const int r = gr_wide_dump_full(px, static_cast<int>(kWideFullPixels), &w, &h, base_x);
  // Besides the result, the reported size is checked against the buffer, because the conversion
  // below reads w * h pixels from it. Both are known to be positive before the product is formed.
  if (r <= 0 || w <= 0 || h <= 0 || static_cast<size_t>(w) * static_cast<size_t>(h) > kWideFullPixels) {
    std::free(px);
    return send_error(id, "no wide surface (SW backend? native-wide engaged?)");
  }
  uint8_t* rgb = rgb_from_xrgb(px, static_cast<size_t>(w) * h);
  std::free(px);
  if (!rgb) return send_error(id, "alloc failed");
  Target t;
  if (!target_from(id, line, "psx_wide_full.png", &t)) return std::free(rgb);
  if (!write_png(id, t, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h), "cannot open file")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, t.echo, w, h);
}

// Captures the displayed buffer with its extra width. The support and width checks are repeated
// here because the command can also be called directly, not only through
// handle_present_screenshot.
void handle_wide_shot(int id, const char* line) {
  gl_renderer_sync_cpu();
  if (!gr_wide_supported()) return send_error(id, "active backend has no wide compositor");
  const int extra = ws_nw_extra();
  if (extra <= 0) return send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (display_off(d)) return send_error(id, "display disabled");
  int scale = gr_scale();
  if (scale < 1) scale = 1;
  // The extra columns are added before scaling: 320 wide with 106 extra and 240 high at scale 2
  // gives 852 x 480. The 640 x 512 cap of the plain screenshots does not apply.
  const int W = scale * (extra + d.width), H = scale * d.height;
  auto* px = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(W) * H * 4));
  if (!px) return send_error(id, "alloc failed");
  // There is no 1x retry as in handle_screenshot_hires: a result of zero or less ends the command
  // with an error.
  if (gr_render_wide_display(px, W * 4, d.start_x, d.start_y, d.height) <= 0) {
    std::free(px);
    return send_error(id, "no wide surface for displayed buffer");
  }
  uint8_t* rgb = rgb_from_xrgb(px, static_cast<size_t>(W) * H);
  std::free(px);
  if (!rgb) return send_error(id, "alloc failed");
  Target t;
  if (!target_from(id, line, "psx_wide.png", &t)) return std::free(rgb);
  if (!write_png(id, t, rgb, static_cast<unsigned>(W), static_cast<unsigned>(H), "png encode failed")) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, t.echo, W, H);
}

}  // extern "C"
