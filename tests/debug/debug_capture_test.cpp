// Screenshot, display ring and GPU command capture commands on the software
// renderer; files decoded by python3's zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "control_test_util.h"
#include "debug_test_util.h"
#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/present_shot.h"
#include "runtime/debug/debug_cmd_screen.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/debug/run_folder.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "support/test_support.h"

namespace {

using ctltest::decode_png;
using ctltest::error;
using ctltest::reply_py;
using ctltest::run;

// Fixture that gives each test a fresh GPU, a known picture in VRAM and a temporary run folder.
// File names such as "shot.png" are relative, so the commands write them in that folder and
// decode_png finds them there.
class Capture : public ctltest::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    gr_set_backend_table_for_tests(nullptr);
    gpu_init();
    uint16_t* vram = gpu_get_vram();
    for (uint32_t y = 0; y < 512; ++y) {
      // The value mixes x and y so that a wrong origin, stride or row shows up as different
      // pixels. At the display origin (16, 8) it is 592 ^ 8168 ^ 2 = 0x1DBA, cut to 16 bits where
      // the product is larger.
      for (uint32_t x = 0; x < 1024; ++x) vram[y * 1024 + x] = static_cast<uint16_t>((x * 37) ^ (y * 1021) ^ (x >> 3));
    }
  }
  // 320 x 240 from (16, 8), display on.
  static void show(uint32_t mode = 0x08000001u) {
    // GP1 command 08h sets the display mode. In the default value bit 0 picks 320 pixels a line,
    // and the clear bits leave 240 lines at 15-bit colour.
    gpu_write_gp1(mode);
    // The start address packs y from bit 10 up and x in the low ten bits, so 8 and 16 give
    // 0x05002010.
    gpu_write_gp1(0x05000000u | (8u << 10) | 16u);
    // Command 03h turns the display off when bit 0 is set, so a zero argument turns it on.
    gpu_write_gp1(0x03000000u);
  }
  psx_test::TempDir dir_{true};
};

// The picture gpu_display_pixel_rgb gives for the display description.
std::vector<uint8_t> display_pixels(const GpuDisplayInfo& d, int w, int h) {
  // Rows run top to bottom with three bytes a pixel, the same layout as Png::rgb, so the two
  // vectors can be compared whole.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t r, g, b;
      gpu_display_pixel_rgb(&d, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &r, &g, &b);
      rgb.insert(rgb.end(), {r, g, b});
    }
  }
  return rgb;
}

TEST_F(Capture, ScreenshotIsTheDisplayedPicture) {
  // SetUp leaves the display off, so the command has no picture to write until show() runs.
  EXPECT_EQ(run("screenshot_file", "{}"), error("display disabled"));
  show();
  EXPECT_EQ(run("screenshot_file", R"({"path":"shot.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}\n");
  GpuDisplayInfo d{};
  // The description is read after show(), since it reflects the GPU registers at the time of the
  // call.
  gpu_get_display_info(&d);
  const ctltest::Png png = decode_png("shot.png");
  ASSERT_EQ(png.problem, "");
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 240);
  EXPECT_TRUE(png.rgb == display_pixels(d, 320, 240));
  // On the software renderer screenshot is screenshot_file.
  EXPECT_EQ(run("screenshot", "{}"),
            "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":320,\"height\":240}\n");
  EXPECT_TRUE(decode_png("psx_screenshot.png").rgb == png.rgb);
  // 640 x 480 interlaced is written whole.
  show(0x08000027u);
  // In mode 0x27 the low two bits select 640 pixels, bit 2 selects 480 lines and bit 5 turns
  // interlace on.
  EXPECT_EQ(run("screenshot_file", R"({"path":"big.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"big.png\",\"width\":640,\"height\":480}\n");
  // The mode changed, so the earlier description no longer fits and must be fetched again.
  gpu_get_display_info(&d);
  EXPECT_TRUE(decode_png("big.png").rgb == display_pixels(d, 640, 480));
  // At scale 1 the hires command gives the plain display size. reply_py evaluates the expression
  // with the parsed reply as d.
  EXPECT_EQ(reply_py(run("screenshot_hires", R"({"path":"h.png"})"), "[d['width'], d['height'], d['scale']]"),
            "[640, 480, 1]");
  EXPECT_EQ(decode_png("h.png").width, 640);
}

TEST_F(Capture, HiresScreenshotAtScaleTwoDoublesTheSize) {
  gr_set_scale(2);
  show();
  // Command 02h fills a rectangle and takes three words: colour, then y and x, then height and
  // width. 0x00080010 is (16, 8) and 0x00F00140 is 320 x 240, exactly the area show() displays.
  // The low colour byte is red, so 0xF8 becomes the full 5-bit value 31.
  gpu_write_gp0(0x020000F8u);  // red fill over the displayed area
  gpu_write_gp0(0x00080010u);
  gpu_write_gp0(0x00F00140u);
  EXPECT_EQ(run("screenshot_hires", R"({"path":"h.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"h.png\",\"width\":640,\"height\":480,\"scale\":2}\n");
  const ctltest::Png png = decode_png("h.png");
  ASSERT_EQ(png.problem, "");
  // The size is asserted first because the loop below reads three bytes at a time and its count is
  // only meaningful for a whole picture.
  ASSERT_EQ(png.rgb.size(), 640u * 480u * 3u);
  int red = 0;
  // A pixel counts when its red byte has the top five bits set, whatever the low three hold, and
  // green and blue are both zero.
  for (size_t i = 0; i < png.rgb.size(); i += 3) red += png.rgb[i] >> 3 == 31 && png.rgb[i + 1] + png.rgb[i + 2] == 0;
  // 307,200 pixels, four for each of the 76,800 displayed ones.
  EXPECT_EQ(red, 640 * 480) << "the fill at the internal scale";
  // Goes back to the scale of 1 that other tests count on, such as the hires check in
  // ScreenshotIsTheDisplayedPicture.
  gr_set_scale(1);
}

TEST_F(Capture, TwentyFourBitDisplays) {
  show(0x08000011u);  // 320, 24-bit
  // The hires path refuses 24-bit colour, while screenshot_file below writes the same display.
  EXPECT_EQ(run("screenshot_hires", "{}"), error("24bpp scanout (unsupported)"));
  EXPECT_EQ(run("screenshot_file", R"({"path":"d24.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"d24.png\",\"width\":320,\"height\":240}\n");
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const ctltest::Png png = decode_png("d24.png");
  ASSERT_EQ(png.problem, "");
  EXPECT_TRUE(png.rgb == display_pixels(d, 320, 240));
  // Bytes straight from VRAM: the first pixel is the first three bytes.
  const uint8_t* row = reinterpret_cast<const uint8_t*>(gpu_get_vram() + 8 * 1024) + 32;
  // The display start counts 16-bit units even in 24-bit mode, so x = 16 is byte 32 of row 8. The
  // first two VRAM values there are 0x1DBA and 0x1D9F, stored low byte first, which makes the
  // pixel BA, 1D, 9F.
  EXPECT_EQ(png.rgb[0], row[0]);
  EXPECT_EQ(png.rgb[1], row[1]);
  EXPECT_EQ(png.rgb[2], row[2]);
}

TEST_F(Capture, DumpBufferWindow) {
  // No show() here: the command reads a fixed 512 x 240 window of VRAM starting at the given line,
  // so it works with the display off.
  EXPECT_EQ(run("dump_buffer", R"({"y":256})"), "{\"id\":1,\"ok\":true,\"path\":\"psx_buffer.png\",\"y\":256}\n");
  const ctltest::Png png = decode_png("psx_buffer.png");
  ASSERT_EQ(png.problem, "");
  ASSERT_EQ(png.width, 512);
  ASSERT_EQ(png.height, 240);
  // A zeroed description starts at (0, 0) in 15-bit colour, so the coordinates passed below are
  // plain VRAM coordinates.
  GpuDisplayInfo whole{};
  // Samples the first and last row and column. The last line read is 256 + 239 = 495, still inside
  // the 512 lines of VRAM.
  for (int y : {0, 239}) {
    for (int x : {0, 1, 511}) {
      uint8_t r, g, b;
      gpu_display_pixel_rgb(&whole, static_cast<uint32_t>(x), static_cast<uint32_t>(256 + y), &r, &g, &b);
      // For x = 511, y = 239 this is 122,879 * 3 = 368,637, the last pixel of a picture of 368,640
      // bytes.
      const size_t at = (static_cast<size_t>(y) * 512 + x) * 3;
      EXPECT_EQ(png.rgb[at], r) << x << "," << y;
      EXPECT_EQ(png.rgb[at + 1], g) << x << "," << y;
      EXPECT_EQ(png.rgb[at + 2], b) << x << "," << y;
    }
  }
}

TEST_F(Capture, WideAndPresentCommandsOnTheSoftwareRenderer) {
  show();
  // Checked first so that the refusals below are known to come from wide mode not being engaged,
  // not from a renderer that lacks it.
  ASSERT_EQ(gr_wide_supported(), 1) << "the software renderer composes wide pictures";
  EXPECT_EQ(run("wide_shot", "{}"), error("native-wide not engaged (extra=0; need a wide game frame)"));
  EXPECT_EQ(run("wide_full", "{}"), error("no wide surface (SW backend? native-wide engaged?)"));
  g_headless = 1;
  // Kept from before the refused request; the same reply afterwards shows that the refusal changed
  // neither the sequence number nor the result.
  const std::string seq = run("present_shot_seq", "{}");
  EXPECT_EQ(run("present_shot", "{}"),
            error("present_shot unavailable (headless, or the Vulkan backend which has no present readback)"));
  EXPECT_EQ(run("present_shot_seq", "{}"), seq);
  EXPECT_EQ(seq, "{\"id\":1,\"ok\":true,\"seq\":" + std::to_string(present_shot_seq()) + ",\"wrote\":" +
                     std::to_string(present_shot_ok()) + "}\n");
  g_headless = 0;
  // With a window the command only stages the request, and "staged" does not mean a file exists.
  // The picture is left to whoever calls present_shot_take.
  EXPECT_EQ(run("present_shot", R"({"path":"p.png"})"),
            "{\"id\":1,\"ok\":true,\"path\":\"p.png\",\"staged\":true,\"seq\":" + std::to_string(present_shot_seq()) +
                "}\n");
  char taken[600];
  ASSERT_EQ(present_shot_take(taken, sizeof taken), 1);
  // The reply repeats the name as given, but the staged path is the full one inside the run
  // folder.
  EXPECT_EQ(std::string(taken), dir_.path() + "/p.png");
  // The refused wide commands must not leave files under their default names.
  EXPECT_FALSE(psx_test::file_exists("psx_wide.png"));
  EXPECT_FALSE(psx_test::file_exists("psx_wide_full.png"));
}

TEST_F(Capture, DisplayRing) {
  // Arguments are checked in order, frame before path, and both before the state of the ring.
  EXPECT_EQ(run("display_ring_get", R"({"path":"r.png"})"), error("missing frame"));
  EXPECT_EQ(run("display_ring_get", R"({"frame":0})"), error("missing path"));
  EXPECT_EQ(run("display_ring_get", R"({"frame":0,"path":"r.png"})"), error("display ring not started"));
  EXPECT_EQ(run("display_ring_aux", R"({"frame":0,"path":"r.bin"})"), error("display ring not started"));
  EXPECT_EQ(run("display_ring_stats", "{}"),
            "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
  CPUState cpu{};
  debug_server_set_cpu(&cpu);
  // The ring reports "not started" until the history is allocated and frames have been recorded.
  frame_recorder_alloc_history();
  show();
  // These are frames 0 to 5, all 15-bit; the one after the mode change is frame 6, which makes
  // seven valid entries.
  for (int i = 0; i < 6; ++i) debug_server_record_frame();
  show(0x08000011u);  // frame 6 is 24-bit
  debug_server_record_frame();
  EXPECT_EQ(run("display_ring_stats", "{}"),
            "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":7,\"oldest_frame\":0,\"newest_frame\":6}\n");
  EXPECT_EQ(run("display_ring_get", R"({"frame":70,"path":"r.png"})"), error("frame not in display ring"));
  // A 24-bit frame is kept in the ring but cannot be turned into a PNG by this command.
  // display_ring_aux further down still returns its raw VRAM.
  EXPECT_EQ(run("display_ring_get", R"({"frame":6,"path":"r.png"})"), error("frame is 24bpp scanout (unsupported)"));
  EXPECT_EQ(run("display_ring_get", R"({"frame":3,"path":"r.png"})"),
            "{\"id\":1,\"ok\":true,\"frame\":3,\"path\":\"r.png\",\"width\":320,\"height\":240}\n");
  const ctltest::Png png = decode_png("r.png");
  ASSERT_EQ(png.problem, "");
  ASSERT_EQ(png.rgb.size(), 320u * 240u * 3u);
  // Nothing has been drawn since the frames were recorded, so live VRAM still equals the copy in
  // the ring.
  const uint16_t* vram = gpu_get_vram();
  bool same = true;
  // Stops at the first difference, so a wrong picture gives one failure instead of thousands.
  for (int y = 0; y < 240 && same; ++y) {
    for (int x = 0; x < 320 && same; ++x) {
      const uint16_t p = vram[(8 + y) * 1024 + 16 + x];
      const uint8_t* got = &png.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      // Each 5-bit channel is shifted up by three and the low bits stay zero. The first pixel,
      // 0x1DBA, has channels 26, 13 and 7, which become 208, 104 and 56.
      same = got[0] == ((p & 31) << 3) && got[1] == (((p >> 5) & 31) << 3) && got[2] == (((p >> 10) & 31) << 3);
    }
  }
  EXPECT_TRUE(same) << "5-bit channels at the top of each byte";
  // 524,288 words are the whole 1024 x 512 VRAM, or 1,048,576 bytes in the file.
  EXPECT_EQ(run("display_ring_aux", R"({"frame":6,"path":"v.bin"})"),
            "{\"id\":1,\"ok\":true,\"frame\":6,\"path\":\"v.bin\",\"vram_words\":524288}\n");
  EXPECT_EQ(psx_test::read_file("v.bin"), std::string(reinterpret_cast<const char*>(vram), 1048576));
  // A failed write is never ok, and keeps the old file.
  ASSERT_EQ(mkdir("dir.png", 0755), 0);
  // A folder stands where the file should go, so opening it for writing fails. Frame 3 is a valid
  // 15-bit frame, which leaves the open as the step that can fail.
  EXPECT_EQ(run("display_ring_get", R"({"frame":3,"path":"dir.png"})"), error("cannot open file"));
  EXPECT_EQ(run("display_ring_aux", R"({"frame":3,"path":"dir.png"})"), error("cannot open file"));
  // The missing folder "no" is not created for the caller.
  EXPECT_EQ(run("display_ring_aux", R"({"frame":3,"path":"no/v.bin"})"), error("cannot open file"));
}

// Every command that writes a named file or folder: what lies outside the
// run folder is refused and stays untouched, and the replies stay JSON.
TEST_F(Capture, HostilePathsStayInsideTheRunFolder) {
  // The display is on, so a screenshot refusal must come from the path and not from "display
  // disabled".
  show();
  psx_test::TempDir outside;
  // A folder link inside the run folder that leads out of it: "out/x" looks local but is not.
  ASSERT_EQ(symlink(outside.path().c_str(), "out"), 0);
  // The link's target does not exist. Opening the link for writing would create it outside, which
  // the listing at the end would show.
  ASSERT_EQ(symlink(outside.file("f").c_str(), "link.png"), 0);
  const std::string refused = error(DEBUG_PATH_REFUSED);
  // One row per command. The fields hold arguments needed besides the path, and the key differs
  // because overlay_dump takes a folder under "dir". The display ring has not been started in this
  // test, so its two commands must judge the path before they look at the ring.
  struct Command {
    const char* name;
    const char* fields;  // before the path
    const char* key;
  } const commands[] = {
      {"screenshot_file", "", "path"},          {"screenshot_hires", "", "path"},
      {"screenshot", "", "path"},               {"dump_buffer", "", "path"},
      {"display_ring_get", R"("frame":0,)", "path"}, {"display_ring_aux", R"("frame":0,)", "path"},
      {"present_shot", "", "path"},             {"event_ring_dump", "", "path"},
      {"overlay_fp_dump", "", "path"},          {"overlay_dump", "", "dir"},
  };
  // In order: an absolute path, a climb out, a climb hidden behind a folder name, an empty name, a
  // file behind the folder link, the file link, the parent folder and the folder link itself.
  const std::string paths[] = {outside.file("x"), "../x", "a/../../x", "", "out/x", "link.png", "..", "out"};
  for (const Command& c : commands) {
    for (const std::string& path : paths) {
      const std::string reply = run(c.name, std::string("{") + c.fields + "\"" + c.key + "\":\"" + path + "\"}");
      dbgtest::Json j;
      EXPECT_TRUE(dbgtest::parse_json(reply, &j)) << c.name << " " << path << ": " << reply;
      // Compares without the final newline of the expected text, so what follows the closing brace
      // does not matter.
      EXPECT_EQ(reply.substr(0, refused.size() - 1), refused.substr(0, refused.size() - 1)) << c.name << " " << path;
    }
  }
  EXPECT_EQ(dbgtest::files_starting(outside.path(), "").size(), 2u) << "only . and ..";
  EXPECT_FALSE(psx_test::file_exists("a")) << "no folder made on the way out";
  char staged[600];
  // present_shot writes nothing by itself, so the missing file alone would prove little; the
  // refused path must not have been staged either.
  EXPECT_EQ(present_shot_take(staged, sizeof staged), 0) << "nothing staged";
}

// ---- GPU command capture and GTE --------------------------------------------------------------

TEST_F(Capture, OpcodeCounts) {
  // Opcodes with a count of zero are left out, hence the empty object.
  EXPECT_EQ(run("gpu_opcodes", "{}"), "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n");
  gpu_write_gp0(0xE1000123u);
  gpu_write_gp0(0xE1000000u);
  // A fill takes two more words. Both have 00 in the top byte, yet "0x00" is missing from the
  // reply, because parameters are not counted as commands.
  gpu_write_gp0(0x02FF0000u);
  gpu_write_gp0(0x00000000u);
  gpu_write_gp0(0x00100010u);
  EXPECT_EQ(run("gpu_opcodes", "{}"), "{\"id\":1,\"ok\":true,\"opcodes\":{\"0x02\":1,\"0xE1\":2}}\n");
  // 256 ten-digit counts pass 4,096 bytes.
  for (int op = 0; op < 256; ++op) gp0_opcode_count[op] = 4000000000u + static_cast<uint32_t>(op);
  // Keys come in rising order, so index 17 is "0x11". The counts are above 2,147,483,647 and would
  // turn negative if printed as signed.
  EXPECT_EQ(reply_py(run("gpu_opcodes", "{}"),
                     "[len(d['opcodes']), d['opcodes']['0x00'], d['opcodes']['0xFF'], list(d['opcodes'])[17]]"),
            "[256, 4000000000, 4000000255, \"0x11\"]");
  // The counters are global, so the made-up values are cleared by hand.
  for (int op = 0; op < 256; ++op) gp0_opcode_count[op] = 0;
}

TEST_F(Capture, FrameDumpOfTheRing) {
  EXPECT_EQ(run("gpu_ring_stats", "{}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":1048576,\"max_words\":12,\"oldest_frame\":0,"
            "\"newest_frame\":0}\n");
  EXPECT_EQ(run("gpu_frame_dump", "{}"), error("missing frame"));
  // A negative frame is treated like a missing one.
  EXPECT_EQ(run("gpu_frame_dump", R"({"frame":-2})"), error("missing frame"));
  // Recorded commands are stamped with the current frame number, so three go to frame 5 and the
  // last to frame 6.
  s_frame_count = 5;
  const uint32_t env[] = {0xE1000123u};
  const uint32_t copy[] = {0x80000000u, 0x00000000u, 0x00100010u, 0x00080008u};
  gp0_ring_record(env, 1);
  gp0_ring_record(copy, 4);
  // Four words longer than an entry can hold: the dump gives the first 12 words but reports n as
  // 16.
  uint32_t poly[16];
  for (uint32_t i = 0; i < 16; ++i) poly[i] = 0x3C000000u + i;
  gp0_ring_record(poly, 16);
  s_frame_count = 6;
  gp0_ring_record(env, 1);
  EXPECT_EQ(run("gpu_ring_stats", "{}"),
            "{\"id\":1,\"ok\":true,\"total\":4,\"capacity\":1048576,\"max_words\":12,\"oldest_frame\":5,"
            "\"newest_frame\":6}\n");
  const std::string five = run("gpu_frame_dump", R"({"frame":5})");
  EXPECT_EQ(reply_py(five, "[d['frame'], d['count'], d['max_words'], [e['op'] for e in d['entries']], "
                           "len(d['entries'][0]['w']), 'csp' in d['entries'][0], d['entries'][1]['bld'], "
                           "len(d['entries'][2]['w']), d['entries'][2]['n']]"),
            "[5, 3, 12, [\"0xE1\", \"0x80\", \"0x3C\"], 1, false, [], 12, 16]");
  // The closing brace right after "w" shows that this entry carries no further fields.
  EXPECT_NE(five.find("\"w\":[\"0xE1000123\"]}"), std::string::npos) << five;
  // A count of 0 is raised to 1.
  EXPECT_EQ(reply_py(run("gpu_frame_dump", R"({"frame":5,"count":0})"), "[d['count'], len(d['entries'])]"), "[1, 1]");
  // A frame without entries is not an error.
  EXPECT_EQ(run("gpu_frame_dump", R"({"frame":9})"),
            "{\"id\":1,\"ok\":true,\"frame\":9,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
}

TEST_F(Capture, UploadReadAndQuadCaptures) {
  EXPECT_EQ(run("a0_history", "{}"), "{\"id\":1,\"ok\":true,\"count\":0,\"uploads\":[]}\n");
  EXPECT_EQ(run("c0_history", "{}"), "{\"id\":1,\"ok\":true,\"count\":0,\"reads\":[]}\n");
  // A 2 x 2 upload, then its read-back.
  for (uint32_t w : {0xA0000000u, 0x00200010u, 0x00020002u, 0x11112222u, 0x33334444u}) gpu_write_gp0(w);
  for (uint32_t w : {0xC0000000u, 0x00200010u, 0x00020002u}) gpu_write_gp0(w);
  // Four 16-bit pixels make two words, so two reads drain the transfer.
  gpu_read_gpuread();
  gpu_read_gpuread();
  const std::string a0 = run("a0_history", "{}");
  // 0x00200010 is y = 32, x = 16, and the 2 x 2 pixels arrive as two data words.
  EXPECT_EQ(reply_py(a0, "[d['count'], [(u['x'], u['y'], u['w'], u['h'], u['words'], len(u['stk'])) "
                         "for u in d['uploads']]]"),
            "[1, [[16, 32, 2, 2, 2, 10]]]");
  EXPECT_EQ(reply_py(run("c0_history", "{}"), "[d['count'], [(r['x'], r['y'], r['w'], r['h']) for r in d['reads']]]"),
            "[1, [[16, 32, 2, 2]]]");
  EXPECT_EQ(run("capture_quads", "{}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(run("get_quads", "{}"), "{\"id\":1,\"ok\":true,\"count\":0,\"quads\":[]}\n");
  // get_quads ends a capture, so it has to be armed again before drawing.
  run("capture_quads", "{}");
  // Sets the drawing area from (0, 0) to (1023, 479), which contains the whole quad.
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4077FFFu);
  // A Gouraud quad: colour and vertex pairs.
  for (uint32_t w : {0x38FF0000u, 0x000A0014u, 0x0000FF00u, 0x000A0064u, 0x000000FFu, 0x003C0014u, 0x00FFFFFFu,
                     0x003C0064u}) {
    gpu_write_gp0(w);
  }
  // A vertex word has y in the high half: 0x000A0014 is x = 20, y = 10. Colours are the low 24
  // bits of their words, so the command byte 0x38 is gone from the first.
  const std::string quads =
      "{\"id\":1,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[20,10,100,10,20,60,100,60],"
      "\"c\":[\"0xFF0000\",\"0x00FF00\",\"0x0000FF\",\"0xFFFFFF\"]}]}\n";
  EXPECT_EQ(run("get_quads", "{}"), quads);
  for (uint32_t w : {0x38FF0000u, 0x000A0014u, 0x0000FF00u, 0x000A0064u, 0x000000FFu, 0x003C0014u, 0x00FFFFFFu,
                     0x003C0064u}) {
    gpu_write_gp0(w);
  }
  // The quad was drawn a second time; a capture still armed would have counted it.
  EXPECT_EQ(run("get_quads", "{}"), quads) << "disarmed: the same list again";
}

TEST_F(Capture, GteRegistersAndRings) {
  EXPECT_EQ(run("gte_state", "{}"), error("no cpu"));
  CPUState cpu{};
  // Each register gets its own value, and the two banks differ in the top byte, so a swapped bank
  // or index is noticed.
  for (int i = 0; i < 32; ++i) {
    cpu.gte_data[i] = 0xD0000000u + static_cast<uint32_t>(i);
    cpu.gte_ctrl[i] = 0xC0000000u + static_cast<uint32_t>(i);
  }
  debug_server_set_cpu(&cpu);
  EXPECT_EQ(reply_py(run("gte_state", "{}"), "[d['gte_exec'], d['gte_ctrl'][0], d['gte_ctrl'][31], d['gte_data'][5]]"),
            "[0, \"0xC0000000\", \"0xC000001F\", \"0xD0000005\"]");
  EXPECT_EQ(run("gte_ring_dump", R"({"count":0,"newest":false})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n");
  // A negative offset becomes 0, while the next request shows that an offset past the end is kept
  // and gives an empty list.
  EXPECT_EQ(run("gte_intpl_dump", R"({"offset":-4})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n");
  EXPECT_EQ(run("gte_intpl_dump", R"({"offset":3,"count":99999})"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":3,\"entries\":[]}\n");
  EXPECT_EQ(run("gte_frame_stats", "{}"), "{\"id\":1,\"ok\":true,\"emitted\":0,\"frames\":[]}\n");
  EXPECT_EQ(run("gte_latch_dump", "{}"), "{\"id\":1,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n");
}

}  // namespace
