// The control commands over a real socket against the dbg_control program on
// TESTBIOS: each vblank records a frame (display ring on); the client arms
// its captures, lets the program draw, upload, project, decode and call
// through a window, asks its questions, and lets it end. Answers are then
// checked against the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "control_test_util.h"
#include "dbg_control_syms.h"
#include "debug_test_util.h"
#include "frontend/host_config.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/state/savestate.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using ctltest::decode_png;
using ctltest::reply_py;

void record_frame() { debug_server_record_frame(); }

// A plain number member of a reply.
uint64_t number(const std::string& reply, const std::string& key) {
  const size_t at = reply.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtoull(reply.c_str() + at + key.size() + 3, nullptr, 10);
}

struct Client {
  int port;
  std::string ask(const std::string& line) { return dbgtest::request(port, line + "\n"); }
  // A word of guest RAM through read_ram.
  uint32_t word(uint32_t addr) {
    const std::string r = ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex(addr) + "\",\"len\":4}");
    const size_t at = r.find("\"hex\":\"");
    if (at == std::string::npos) return 0xFFFFFFFFu;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::strtoul(r.substr(at + 7 + 2 * i, 2).c_str(), nullptr, 16);
    return v;
  }
  void wait_stage(uint32_t stage) {
    while (word(0x801F0004) != stage) {
    }
  }
  static std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
  }
};

struct Answers {
  std::string screenshot, ring_get, ring_aux, history, frame_ram, opcodes, a0, c0, quads, ring_stats, frame_dump,
      gte, mdec, overlay, overlay_ram, callret, route, pad, save, save_status, present, present_seq_before,
      present_seq_after, snapshots;
  uint32_t ring_frame = 0;
};

TEST(ControlGuest, CommandsAgainstARunningProgram) {
  psx_test::TempDir run_dir(true);
  psx_test::TempDir saves;
  const int port = dbgtest::free_port();
  ASSERT_EQ(debug_server_init(port), 1);
  psx_test::GuestMachine m(psx_test::guest_rom("dbg_control"));
  // The loader would mark pages that receive overlay code; the program
  // copies its routine by CPU stores, so the test marks the page.
  dirty_ram_mark_executable_range(0x98000, 0x1000);
  savestate_configure(saves.path().c_str(), 0x1234u, 0x80010000u, "openbios", 0);
  gpu_set_vblank_callback(record_frame);
  g_headless = 1;

  Answers a;
  std::thread client([&] {
    Client c{port};
    c.wait_stage(1);
    c.ask(R"({"cmd":"capture_quads"})");
    c.ask(R"({"cmd":"callret_watch","lo":"0x80098000","hi":"0x80099000"})");
    c.ask(R"({"cmd":"set_snapshot","slot":0,"addr":"0x801F0000"})");
    c.ask(R"({"cmd":"write_ram","addr":"0x801F0000","val":"1"})");
    c.wait_stage(3);
    // Frames recorded after the work are what the ring shows.
    const uint64_t after = number(c.ask(R"({"cmd":"history"})"), "count");
    while (number(c.ask(R"({"cmd":"history"})"), "count") < after + 3) {
    }
    a.history = c.ask(R"({"cmd":"history"})");
    const uint64_t newest = number(a.history, "newest");
    a.ring_frame = static_cast<uint32_t>(newest);
    const std::string f = std::to_string(newest);
    a.snapshots = c.ask(R"({"cmd":"get_snapshots"})");
    a.frame_ram = c.ask("{\"cmd\":\"read_frame_ram\",\"frame\":" + f + ",\"addr\":\"0x801F0008\",\"len\":40}");
    a.ring_get = c.ask("{\"cmd\":\"display_ring_get\",\"frame\":" + f + ",\"path\":\"ring.png\"}");
    a.ring_aux = c.ask("{\"cmd\":\"display_ring_aux\",\"frame\":" + f + ",\"path\":\"ring.vram\"}");
    a.ring_stats = c.ask(R"({"cmd":"display_ring_stats"})");
    a.screenshot = c.ask(R"({"cmd":"screenshot_file","path":"shot.png"})");
    a.opcodes = c.ask(R"({"cmd":"gpu_opcodes"})");
    a.a0 = c.ask(R"({"cmd":"a0_history"})");
    a.c0 = c.ask(R"({"cmd":"c0_history"})");
    a.quads = c.ask(R"({"cmd":"get_quads"})");
    const std::string stats = c.ask(R"({"cmd":"gpu_ring_stats"})");
    a.frame_dump =
        c.ask("{\"cmd\":\"gpu_frame_dump\",\"frame\":" + std::to_string(number(stats, "oldest_frame")) + "}");
    a.gte = c.ask(R"({"cmd":"gte_state"})");
    a.mdec = c.ask(R"({"cmd":"mdec_state"})");
    a.overlay = c.ask(R"({"cmd":"overlay_dump","dir":"ovl"})");
    a.overlay_ram = c.ask(R"({"cmd":"read_ram","addr":"0x80098000","len":4096})");
    a.callret = c.ask(R"({"cmd":"callret_watch"})");
    c.ask(R"({"cmd":"input_route_append","frames":3,"buttons":"0x4000"})");
    c.ask(R"({"cmd":"input_route_start"})");
    a.route = c.ask(R"({"cmd":"input_route_status"})");
    c.ask(R"({"cmd":"set_input","buttons":"0x0010","lx":200})");
    a.pad = c.ask(R"({"cmd":"pad_status"})");
    a.present_seq_before = c.ask(R"({"cmd":"present_shot_seq"})");
    a.present = c.ask(R"({"cmd":"present_shot","path":"p.png"})");
    a.present_seq_after = c.ask(R"({"cmd":"present_shot_seq"})");
    a.save = c.ask(R"({"cmd":"savestate","slot":1,"op":"save"})");
    for (int i = 0; i < 100000; ++i) {
      a.save_status = c.ask(R"({"cmd":"savestate_status"})");
      if (a.save_status.find("\"pending\":0") != std::string::npos) break;
    }
    c.ask(R"({"cmd":"clear_input"})");
    c.ask(R"({"cmd":"write_ram","addr":"0x801F0000","val":"2"})");
  });
  m.run();
  client.join();
  debug_server_shutdown();
  gpu_set_vblank_callback(nullptr);
  g_headless = 0;
  ASSERT_EQ(m.ram_word(0x1F0004), 4u) << "the program ran to its end";

  // The screenshot is the display through gpu_display_pixel_rgb.
  EXPECT_EQ(a.screenshot, "{\"id\":0,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}\n");
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const ctltest::Png shot = decode_png("shot.png");
  ASSERT_EQ(shot.problem, "");
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < 240; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      uint8_t r, g, b;
      gpu_display_pixel_rgb(&d, x, y, &r, &g, &b);
      expected.insert(expected.end(), {r, g, b});
    }
  }
  EXPECT_TRUE(shot.rgb == expected);
  // The card: background, the two rectangles, the quad's corner.
  EXPECT_EQ(shot.rgb[0], 0x10);
  EXPECT_EQ(shot.rgb[(30 * 320 + 30) * 3], 0xF8);

  // The display ring holds what was shown, 5-bit channels at the top.
  EXPECT_EQ(a.ring_get, "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(a.ring_frame) +
                            ",\"path\":\"ring.png\",\"width\":320,\"height\":240}\n");
  const ctltest::Png ring = decode_png("ring.png");
  ASSERT_EQ(ring.problem, "");
  const uint16_t* vram = gpu_get_vram();
  std::vector<uint8_t> shown;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint16_t p = vram[y * 1024 + x];
      shown.insert(shown.end(), {static_cast<uint8_t>((p & 31) << 3), static_cast<uint8_t>(((p >> 5) & 31) << 3),
                                 static_cast<uint8_t>(((p >> 10) & 31) << 3)});
    }
  }
  EXPECT_TRUE(ring.rgb == shown);
  EXPECT_EQ(a.ring_aux, "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(a.ring_frame) +
                            ",\"path\":\"ring.vram\",\"vram_words\":524288}\n");
  EXPECT_EQ(psx_test::read_file("ring.vram"), std::string(reinterpret_cast<const char*>(vram), 1048576));
  // Frames before the display came on hold no picture.
  EXPECT_EQ(reply_py(a.ring_stats, "[d['capacity'], d['valid'] >= 3, d['newest_frame'] >= " +
                                       std::to_string(a.ring_frame) + "]"),
            "[64, true, true]");

  // History and the snapshot region of the newest frame.
  EXPECT_EQ(reply_py(a.snapshots, "d['snapshots'][0]"), "{\"slot\": 0, \"addr\": \"0x801F0000\", \"active\": 1}");
  std::string results;
  for (uint32_t i = 2; i < 12; ++i) {
    const uint32_t w = m.ram_word(0x1F0000 + 4 * i);
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02x%02x%02x%02x", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
    results += bytes;
  }
  EXPECT_EQ(reply_py(a.frame_ram, "d['hex']"), "\"" + results + "\"") << a.frame_ram;

  // GPU commands: counts, the upload and read-back, the quad, the frame's
  // GP0 entries.
  EXPECT_EQ(a.opcodes,
            "{\"id\":0,\"ok\":true,\"opcodes\":{\"0x02\":1,\"0x38\":1,\"0x60\":2,\"0xA0\":1,\"0xC0\":1,\"0xE3\":1,"
            "\"0xE4\":1,\"0xE5\":1}}\n");
  EXPECT_EQ(reply_py(a.a0, "[d['count'], [(u['x'], u['y'], u['w'], u['h'], u['words']) for u in d['uploads']]]"),
            "[1, [[640, 0, 4, 2, 4]]]");
  EXPECT_EQ(reply_py(a.c0, "[d['count'], [(r['x'], r['y'], r['w'], r['h']) for r in d['reads']]]"),
            "[1, [[640, 1, 4, 1]]]");
  EXPECT_EQ(m.ram_word(0x1F0008), 0x56787FFFu) << "the read-back";
  EXPECT_EQ(m.ram_word(0x1F000C), 0x00100020u);
  EXPECT_EQ(a.quads,
            "{\"id\":0,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[160,120,300,120,160,220,300,220],"
            "\"c\":[\"0x0000FF\",\"0x00FF00\",\"0xFF0000\",\"0xFFFFFF\"]}]}\n");
  EXPECT_EQ(reply_py(a.frame_dump, "[e['op'] for e in d['entries'] if e['op'] in ('0xE3', '0x02', '0x60', '0x38', "
                                   "'0xA0', '0xC0')]"),
            "[\"0xE3\", \"0x02\", \"0x60\", \"0x60\", \"0x38\", \"0xA0\", \"0xC0\"]");
  EXPECT_EQ(reply_py(a.frame_dump, "[e['w'] for e in d['entries'] if e['op'] == '0x38'][0]"),
            "[\"0x380000FF\", \"0x007800A0\", \"0x0000FF00\", \"0x0078012C\", \"0x00FF0000\", \"0x00DC00A0\", "
            "\"0x00FFFFFF\", \"0x00DC012C\"]");

  // GTE: the reply is the context's registers; the program's MFC2 stores
  // are those words.
  std::string ctrl, data;
  for (int i = 0; i < 32; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, "%s\"0x%08X\"", i ? ", " : "", m.cpu().gte_ctrl[i]);
    ctrl += w;
    std::snprintf(w, sizeof w, "%s\"0x%08X\"", i ? ", " : "", m.cpu().gte_data[i]);
    data += w;
  }
  EXPECT_EQ(reply_py(a.gte, "d['gte_ctrl']"), "[" + ctrl + "]");
  EXPECT_EQ(reply_py(a.gte, "d['gte_data']"), "[" + data + "]");
  const int stored[] = {14, 19, 9, 10, 11, 24};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m.ram_word(0x1F0010 + 4 * i), m.cpu().gte_data[stored[i]]) << "data register " << stored[i];
  }
  EXPECT_NE(m.ram_word(0x1F0010), 0u) << "RTPS gave a screen position";

  // MDEC: one macroblock in, 192 words out.
  EXPECT_EQ(reply_py(a.mdec, "[d['dma_out_words'], d['decode_blocks'] >= 6, d['busy'], d['trace_total']]"),
            "[192, true, 0, 0]")
      << a.mdec;

  // The overlay page's region file is named by the CRC-32 of its bytes.
  const std::string crc = reply_py(a.overlay_ram, "'%08X' % (__import__('zlib').crc32(bytes.fromhex(d['hex'])))");
  EXPECT_EQ(reply_py(a.overlay, "[(r['addr'], r['size'], r['file']) for r in d['regions']]"),
            "[[\"0x00098000\", 4096, " + crc.substr(0, crc.size() - 1) + ".bin\"]]");
  EXPECT_EQ(psx_test::read_file("ovl/" + crc.substr(1, 8) + ".bin").size(), 4096u);

  // Five calls through the window, each to the leaf.
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "0x%08X", GUEST_CT_LEAF);
  EXPECT_EQ(reply_py(a.callret, "[d['armed'], d['total'], sorted(set(e['tgt'] for e in d['entries'])), "
                                "all(0x80098000 <= int(e['pc'], 16) < 0x80098040 for e in d['entries'])]"),
            std::string("[true, 5, [\"") + leaf + "\"], true]");
  EXPECT_EQ(m.ram_word(0x1F0028), 5u);

  // Input: the route plays (nothing reads it in this build), the override
  // shows in pad_status beside the pads.
  EXPECT_EQ(a.route, "{\"id\":0,\"ok\":true,\"active\":true,\"steps\":1,\"index\":0,\"remaining\":3}\n\n");
  EXPECT_EQ(reply_py(a.pad, "[d['override'], d['override_axes'], d['override_axes_valid'], d['pad'] == "
                            "d['slot0']['buttons']]"),
            "[16, [200, 128, 128, 128], true, true]");

  // Headless: no present shot is staged.
  EXPECT_EQ(a.present, "{\"id\":0,\"ok\":false,\"error\":\"present_shot unavailable (headless, or the Vulkan backend "
                       "which has no present readback)\"}\n");
  EXPECT_EQ(a.present_seq_after, a.present_seq_before);

  // The slot-1 save happened at a safe point and its file reads back.
  EXPECT_EQ(a.save, "{\"id\":0,\"ok\":true,\"op\":\"save\",\"slot\":1}\n");
  EXPECT_EQ(reply_py(a.save_status, "[d['pending'], d['last_ok'], d['last_op'], d['last_slot']]"),
            "[0, 1, \"save\", 1]");
  char why[128] = "";
  EXPECT_EQ(savestate_slot_compatible(1, why, sizeof why), 1) << why;
}

}  // namespace
