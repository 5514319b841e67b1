/*
 * Logs where drawing commands land horizontally together with two camera halfwords, and exports a
 * range of frames as CSV. A note reads the command still in the GPU's buffer, works out its x
 * range and writes one slot of a ring that is allocated on first use. The dump walks the surviving
 * records from oldest to newest, builds the text in memory and writes the file in one go.
 */
#include "runtime/gpu/ws_census.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fileio.h"
#include "platform/paths.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/recorder_pages.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"

int32_t ws_census_on = 1;

namespace {

WsCensusRecord* s_census = nullptr;
RecorderAhead s_census_pages;
uint64_t s_census_seq = 0;
const uint8_t* s_scratch = nullptr;  // the scratchpad, fixed for the process

inline int16_t scratch_half(uint32_t offset) {
  int16_t v;
  std::memcpy(&v, s_scratch + offset, sizeof v);
  return v;
}

}  // namespace

extern "C" void ws_census_note_packet(uint32_t op) {
  if (!ws_census_on) return;
  if (!s_census) {
    s_census = static_cast<WsCensusRecord*>(
        recorder_pages_alloc(&s_census_pages, WS_CENSUS_RECORDS, sizeof(WsCensusRecord)));
    if (!s_census) {
      // Recording turns itself off when the allocation fails, so that later packets do not retry
      // it. Switching it on again does allow another attempt.
      ws_census_on = 0;
      return;
    }
    s_scratch = memory_get_scratchpad_ptr();
  }
  const GpuState& g = g_gpu;
  const uint32_t* w = g.gp0_cmd_buf;
  // Word 1 holds the first vertex, x in its low half and y in its high half, each a signed 11-bit
  // number: 0x7FF is -1.
  const int x = gpu_sext11(w[1]), y = gpu_sext11(w[1] >> 16);
  int xmin = x, xmax = x;
  if (op >= 0x20 && op <= 0x3F) {
    const int verts = (op & 0x08) ? 4 : 3;
    // A vertex takes one word, plus one for a colour when shaded (bit 4) and one for texture
    // coordinates when textured (bit 2). Opcode 0x3C has four vertices and stride 3, so they stand
    // at words 1, 4, 7 and 10.
    const int stride = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);
    for (int i = 1; i < verts; ++i) {
      const int vx = gpu_sext11(w[1 + i * stride]);
      if (vx < xmin) xmin = vx;
      if (vx > xmax) xmax = vx;
    }
  }
  const uint64_t slot = s_census_seq++ % WS_CENSUS_RECORDS;
  recorder_pages_note(&s_census_pages, slot);
  WsCensusRecord& r = s_census[slot];
  r.frame = static_cast<uint32_t>(s_frame_count);
  r.src_addr = static_cast<uint32_t>(g.gp0_cmd_source_addr);
  r.cam_x = scratch_half(0x176);
  r.cam_y = scratch_half(0x186);
  r.x = static_cast<int16_t>(x);
  r.y = static_cast<int16_t>(y);
  r.xmin = static_cast<int16_t>(xmin);
  r.xmax = static_cast<int16_t>(xmax);
  r.base_x = static_cast<int16_t>(g.draw_area_left);
  r.opcode = static_cast<uint8_t>(op);
  r.tagged = static_cast<uint8_t>(psx_ws_prim_is_tagged());
}

extern "C" int gpu_ws_census_set(int flag) { return ws_census_on = flag != 0; }

extern "C" uint64_t gpu_ws_census_seq(void) { return s_census_seq; }

extern "C" int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
  // The path is judged first, so a refused one gives -1 even when there is nothing to dump.
  if (!path || !platform::path_confined_to(".", path)) return -1;
  if (!s_census || s_census_seq == 0) return 0;
  std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
  const uint64_t n = s_census_seq < WS_CENSUS_RECORDS ? s_census_seq : WS_CENSUS_RECORDS;
  int rows = 0;
  // The longest possible row is 80 characters, so no row is cut and the length returned by
  // snprintf can be used for the append.
  char line[128];
  for (uint64_t i = s_census_seq - n; i < s_census_seq; ++i) {
    const WsCensusRecord& r = s_census[i % WS_CENSUS_RECORDS];
    if (r.frame < first_frame || r.frame > last_frame) continue;
    const int len = std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame,
                                  r.src_addr, r.cam_x, r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode,
                                  static_cast<unsigned>(r.tagged));
    text.append(line, static_cast<size_t>(len));
    ++rows;
  }
  return platform::write_file_atomic(path, text) ? rows : -1;
}
