// Control commands run as the poll runs them: movies, input, turbo and the
// dirty break, frame history, the function rings and the event ring, the
// overlay loader, loading and autocompile, and the instruction watches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "control_test_util.h"
#include "debug_test_util.h"
#include "frontend/frame_accel.h"
#include "frontend/frontend_hooks.h"
#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_options.h"
#include "frontend/present_rings.h"
#include "platform/clock.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/irq_poll.h"
#include "runtime/debug/debug_cmd_calls.h"
#include "runtime/debug/debug_cmd_movie.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/frame_recorder.h"
#include "platform/hash.h"
#include "runtime/devices/sio.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/insn_watch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/state/savestate.h"
#include "support/test_support.h"

namespace {

using ctltest::error;
using ctltest::reply_py;
using ctltest::run;
using ctltest::starts_with;

// One request and the exact reply it must draw. Rows of a table run one after another against the
// same process state, so a row may depend on what an earlier row has set; keep their order when
// adding one.
struct Case {
  const char* cmd;
  // The request's JSON object, without the command name. Number forms matter here: many commands
  // read 16 and "16" differently, so the quotes in a row are part of what it tests.
  std::string line;
  // The whole reply, compared byte for byte. Some commands end with one line feed and others with
  // two, so the tail has to match the command.
  std::string expected;
};

// Uses EXPECT, so a failing row is reported with its command and request and the rest still run.
// When rows build on each other, one failure can therefore bring later ones with it; look at the
// first.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.cmd, c.line), c.expected) << c.cmd << " " << c.line;
}

// Adds nothing to the base fixture. It gives the tests in this file their suite name and is the
// base that History extends.
class Control : public ctltest::CommandTest {};

// ---- MDEC and movies ---------------------------------------------------------------------

// A trace source of 5,000 events whose fields are as long as they get.
uint32_t s_asked_capacity = 0;
// The window that mdec_trace passed to fake_copy. The test compares these with the limits it
// expects, which shows the command's own clamping apart from what the reply prints.
uint64_t s_asked_lo = 0, s_asked_hi = 0;
// With 5,000 events the oldest one that the command will offer is 904, since it counts back 4,096
// from the total: 5000 - 4096 = 904.
uint64_t fake_total() { return 5000; }
// Serves the half-open range from lo up to but not including hi, and stops early at capacity, so
// it returns the smaller of hi - lo and capacity. It notes its arguments first, so they are kept
// even when nothing is copied.
uint32_t fake_copy(uint64_t lo, uint64_t hi, MdecTraceEvent* out, uint32_t capacity) {
  s_asked_lo = lo;
  s_asked_hi = hi;
  s_asked_capacity = capacity;
  uint32_t n = 0;
  for (uint64_t s = lo; s < hi && n < capacity; ++s, ++n) {
    // Filled by position, so the field order of MdecTraceEvent matters: first the sequence number,
    // third the kind. Taking the kind as s % 13 yields 0 to 12, which covers the named kinds 1 to
    // 11 and one unnamed number on either side.
    out[n] = MdecTraceEvent{s, 4000000000u, static_cast<uint32_t>(s % 13), 4000000000u, 4000000000u,
                            4000000000u, 4000000000u, 4000000000u, 4000000000u, 4000000000u,
                            4000000000u, 4000000000u, 4000000000u};
  }
  return n;
}

// The expected state is printed from the getter, not from constants, so decoder state left by
// other code does no harm. The trace total is a literal 0, however, so the trace has to be empty
// when this runs.
TEST_F(Control, MdecStateAndTheEmptyTrace) {
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  char expect[1024];
  std::snprintf(expect, sizeof expect,
                "{\"id\":1,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,"
                "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,"
                "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
                "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
                "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
                "\"trace_total\":0}\n",
                s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
                s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
                s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
                s.dma_in_words, s.dma_out_words, s.dma_read_underflows);
  // In the second trace request seq_lo "7" is kept while seq_hi 99 is lowered to the total, 0. The
  // window then runs backwards, from 7 to 0, and must give an empty list instead of a huge count
  // from the subtraction.
  expect_cases({
      {"mdec_state", "{}", expect},
      {"mdec_trace", "{}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"mdec_trace", R"({"seq_lo":"7","seq_hi":99})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":7,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"mdec_trace_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
  });
}

// Checks how the command limits its window by swapping the event source for the fake above. Each
// request is checked twice: by what fake_copy was asked for and by what the reply says.
TEST_F(Control, MdecTraceWindow) {
  debug_movie_set_event_source_for_tests(fake_total, fake_copy);
  // A request with the limits the command should hand on. lo and hi are the window after clamping,
  // and capacity is the count after it is held to 1 to 4,096.
  struct Window {
    std::string line;
    uint64_t lo, hi;
    uint32_t capacity;
  };
  // The default start does not follow count: with count -5 the window still begins at 5000 - 256 =
  // 4744, and only the capacity falls to 1. In the last row, the clamped window 904 to 5000 holds
  // exactly the 4,096 events that the capacity allows.
  for (const Window& w : std::vector<Window>{
           {"{}", 4744, 5000, 256},                             // the newest 256 by default
           {R"({"seq_lo":"0x10","seq_hi":"99999"})", 904, 5000, 256},  // raised to the oldest, lowered to the total
           {R"({"seq_lo":1000,"seq_hi":1010,"count":0})", 1000, 1010, 1},
           {R"({"count":-5})", 4744, 5000, 1},
           {R"({"count":100000,"seq_lo":"0"})", 904, 5000, 4096},
       }) {
    // Must run before the s_asked values are read, because the command's call to fake_copy is what
    // sets them for this row.
    const std::string r = run("mdec_trace", w.line);
    EXPECT_EQ(s_asked_lo, w.lo) << w.line;
    EXPECT_EQ(s_asked_hi, w.hi) << w.line;
    EXPECT_EQ(s_asked_capacity, w.capacity) << w.line;
    // The smaller of window and capacity decides. For 1000 to 1010 with capacity 1 that is 1
    // entry, not 10.
    const uint64_t emitted = std::min<uint64_t>(w.hi - w.lo, w.capacity);
    EXPECT_EQ(reply_py(r, "[d['total'], d['oldest'], d['seq_lo'], d['seq_hi'], d['emitted']]"),
              "[5000, 904, " + std::to_string(w.lo) + ", " + std::to_string(w.hi) + ", " + std::to_string(emitted) +
                  "]")
        << w.line;
    // Even events of ten-digit fields stay within the 384 bytes each has.
    EXPECT_EQ(reply_py(r, "len(d['entries'])"), std::to_string(emitted)) << w.line;
  }
  // Kinds 1-11 by name, any other number "unknown".
  const std::string r = run("mdec_trace", R"({"seq_lo":1001,"seq_hi":1014,"count":13})");
  // 1001 is 77 * 13, so sequence numbers 1001 to 1013 run through the kinds 0 to 12 in order. The
  // slice keeps the first twelve pairs, kinds 0 to 11, and leaves kind 12 to the next check.
  EXPECT_EQ(reply_py(r, "[len(d['entries']), [(e['seq'] % 13, e['kind']) for e in d['entries']][:12]]"),
            "[13, [[0, \"unknown\"], [1, \"reset\"], [2, \"ctrl_write\"], [3, \"cmd_begin\"], [4, \"cmd_done\"], "
            "[5, \"decode_done\"], [6, \"dma_in_start\"], [7, \"dma_in_end\"], [8, \"dma_out_start\"], "
            "[9, \"dma_out_end\"], [10, \"output_drained\"], [11, \"read_underflow\"]]]");
  // 1013 % 13 is 12, the first number past the named kinds. A window of one event makes sure that
  // the "unknown" found belongs to it and not to kind 0.
  EXPECT_NE(run("mdec_trace", R"({"seq_lo":1013,"seq_hi":1014})").find("\"kind\":\"unknown\""), std::string::npos);
  // The source is shared by the whole process. With the fake still in place, a later test that
  // expects an empty trace would see 5,000 events.
  debug_movie_set_event_source_for_tests(nullptr, nullptr);
}

// The fmv_state reply of the settings below, config_path as given.
std::string fmv_reply(const std::string& path) {
  // The decoder, CD and pad fields come from the live getters, so only the settings that the
  // caller makes need fixed values in the text.
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  char tail[512];
  // The one fixed number here, 81985529216486895, is 0x0123456789ABCDEF in decimal, the delivery
  // count that the test stores. A reply that printed only 32 bits of it would not match.
  std::snprintf(tail, sizeof tail,
                "\"mdec_decode_count\":%u,\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,"
                "\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":81985529216486895,"
                "\"pad1\":\"0x%04X\"}\n",
                mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words, cdrom_xa_stream_active(),
                static_cast<unsigned long long>(cdrom_get_dataready_fires()), sio_get_pad_buttons());
  // The path goes in as it is given, so the caller passes the text already escaped. That keeps the
  // escaping rules out of the helper and visible in the test's table.
  return "{\"id\":1,\"ok\":true,\"config_path\":\"" + path +
         "\",\"auto_skip_fmv\":1,\"fmv_skip_no_xa_hold\":7,\"fmv_skip_total_table\":\"0x8001F00D\","
         "\"fmv_skip_movie_id\":\"0x0000002A\"," +
         tail;
}

// Sets the settings to values that are easy to tell apart in the reply, then varies only the
// config path, to check both the JSON escapes and the cut at 1,023 bytes of escaped text.
TEST_F(Control, FmvStateEscapesTheConfigPath) {
  g_auto_skip_fmv = 1;
  g_fmv_skip_no_xa_hold = 7;
  // The global is an int and 0x8001F00D is above its range, so the stored value is negative. The
  // reply has to print it as the same eight hex digits, without sign extension.
  g_fmv_skip_total_table = static_cast<int>(0x8001F00Du);
  g_fmv_skip_movie_id = 42;
  g_cdrom_deliver_count = 0x0123456789ABCDEFull;
  struct Row {
    std::string path;
    std::string shown;
  };
  // The limit counts escaped bytes and an escape is not split. 1,021 letters and a two-byte quote
  // make 1,023 and fit. 1,022 letters and a quote would make 1,024, so the copy ends before the
  // quote, and the b after it is lost as well although it alone would fit.
  const std::string a1021(1021, 'a'), a1022(1022, 'a');
  for (const Row& r : std::vector<Row>{
           {"C:\\games\\game.toml", "C:\\\\games\\\\game.toml"},
           {"odd\"name\x01\x1f.toml", "odd\\\"name\\u0001\\u001F.toml"},
           {a1021 + "\"", a1021 + "\\\""},  // the escape ends on byte 1,023
           {a1022 + "\"b", a1022},           // it would pass byte 1,023: the copy stops
           {a1022 + "bc", a1022 + "b"},
       }) {
    // Stores a pointer into the row's string, not a copy. It is good only while the table lives,
    // so the command has to run inside the loop.
    g_active_config_path = r.path.c_str();
    EXPECT_EQ(run("fmv_state", "{}"), fmv_reply(r.shown)) << r.path.size();
  }
  // The strings that the pointer referred to are gone once the loop ends, so it has to be replaced
  // before the next request. The null also checks that the reply then shows the text (null).
  g_active_config_path = nullptr;
  EXPECT_EQ(run("fmv_state", "{}"), fmv_reply("(null)"));
  // These are process-wide settings; leaving movie skipping on would reach later tests. The hold
  // on the next line goes back to 4, not to 0.
  g_auto_skip_fmv = g_fmv_skip_total_table = g_fmv_skip_movie_id = 0;
  g_fmv_skip_no_xa_hold = 4;
  g_cdrom_deliver_count = 0;
}

// ---- input injection ---------------------------------------------------------------------

std::string override_of(const std::string& pad) { return reply_py(pad, "[d['override'], d['override_frames']]"); }

// Covers how buttons and stick values are read, that a refused request leaves the override as it
// was, and how a timed press runs out.
TEST_F(Control, InputOverridesAndSticks) {
  // The override belongs to the process and outlives a test, so the test begins by dropping
  // whatever is set.
  run("clear_input", "{}");
  // The last two fields hold reply_py's printed form: first the override and its frame count, then
  // the four axes with their valid flag.
  struct Press {
    const char* cmd;
    std::string line;
    std::string override_frames;
    std::string axes;
  };
  // set_input reads quoted buttons as hex even without 0x, so "65534" becomes 0x65534 = 415028,
  // and 0x123456789 keeps its low 32 bits, 0x23456789. press goes by the prefix, so "010" is octal
  // 8, and an oversized bare number stops at 2147483647. The axes are lx, ly, rx, ry: 300 is cut
  // to 255, a negative one counts as not given, and one given axis makes the set valid with 128
  // for the others.
  for (const Press& p : std::vector<Press>{
           {"set_input", R"({"buttons":"FFFE"})", "[65534, 0]", "[[128, 128, 128, 128], false]"},
           {"set_input", R"({"buttons":65534})", "[65534, 0]", "[[128, 128, 128, 128], false]"},
           {"set_input", R"({"buttons":"65534"})", "[415028, 0]", "[[128, 128, 128, 128], false]"},
           {"set_input", R"({"buttons":"0x123456789"})", "[591751049, 0]", "[[128, 128, 128, 128], false]"},
           {"set_input", R"({"buttons":"1","lx":300})", "[1, 0]", "[[255, 128, 128, 128], true]"},
           {"set_input", R"({"buttons":"1","ry":0,"lx":-4})", "[1, 0]", "[[128, 128, 128, 0], true]"},
           {"press", R"({"buttons":"0x10"})", "[16, 2]", "[[128, 128, 128, 128], false]"},
           {"press", R"({"buttons":"010","frames":-3,"ly":7})", "[8, -3]", "[[128, 7, 128, 128], true]"},
           {"press", R"({"buttons":99999999999,"frames":5})", "[2147483647, 5]", "[[128, 128, 128, 128], false]"},
       }) {
    EXPECT_EQ(run(p.cmd, p.line), "{\"id\":1,\"ok\":true}\n") << p.line;
    // Asking for the status does not use up a frame; only debug_server_get_input_override counts
    // down. That is why a press of 5 frames still shows 5 here and again after the refusals below.
    const std::string pad = run("pad_status", "{}");
    EXPECT_EQ(override_of(pad), p.override_frames) << p.line;
    EXPECT_EQ(reply_py(pad, "[d['override_axes'], d['override_axes_valid']]"), p.axes) << p.line;
  }
  // Refusals change nothing.
  expect_cases({
      {"set_input", R"({"lx":5})", error("missing buttons")},
      {"press", R"({"buttons":-1})", error("missing buttons")},
      {"press", R"({"frames":3})", error("missing buttons")},
  });
  // The override from the last row of the table is still in force with its 5 frames, so the three
  // refused requests wrote nothing before they failed.
  EXPECT_EQ(override_of(run("pad_status", "{}")), "[2147483647, 5]");
  // A timed press counts down through the getter and ends.
  run("press", R"({"buttons":"0x40","frames":2})");
  // Each call of the getter uses one frame. A press of 2 frames gives its buttons twice and -1,
  // meaning no override, from the third call on.
  EXPECT_EQ(debug_server_get_input_override(), 0x40);
  EXPECT_EQ(debug_server_get_input_override(), 0x40);
  EXPECT_EQ(debug_server_get_input_override(), -1);
  const std::string pad = run("pad_status", "{}");
  EXPECT_EQ(pad.substr(pad.size() - 3), "}\n\n") << "its format ends with a line feed of its own";
  // Python keeps the order of the keys, so the list pins the order of the fields too. The
  // top-level pad value has to equal slot 0's buttons, not a mix of both slots.
  EXPECT_EQ(reply_py(pad, "[list(d.keys()), d['pad'] == d['slot0']['buttons'], sorted(d['slot1'].keys())]"),
            "[[\"id\", \"ok\", \"pad\", \"slot0\", \"slot1\", \"override\", \"override_frames\", \"override_axes\", "
            "\"override_axes_valid\"], true, [\"analog\", \"buttons\", \"connected\", \"sticks\"]]");
  run("clear_input", "{}");
  // Clearing resets the axes and their valid flag together with the buttons. Resetting the buttons
  // alone would leave a stick held off centre.
  const std::string cleared = run("pad_status", "{}");
  EXPECT_NE(cleared.find(",\"override\":-1,\"override_frames\":0,\"override_axes\":[128,128,128,128],"
                         "\"override_axes_valid\":false}\n\n"),
            std::string::npos)
      << cleared;
}

// Walks a route through its life: refusals, appending, starting, playing through the getter,
// clearing, stopping and the size limit. The steps share one route, so their order matters.
TEST_F(Control, InputRoute) {
  run("input_route_clear", "{}");
  run("clear_input", "{}");
  // input_route_start reports the current frame, so it is set to a known number for the expected
  // start_frame of 12.
  s_frame_count = 12;
  // The rows also fix the order of the checks. Frames are tested before buttons, since 0 frames
  // with buttons 99999 complains about the frames; an active route is tested before either, since
  // 0 frames then reports the route. The press before the start gives the start an override to
  // end.
  expect_cases({
      {"input_route_start", "{}", error("input route is empty")},
      {"input_route_append", R"({"frames":0,"buttons":99999})", error("frames must be positive")},
      {"input_route_append", R"({"frames":2})", error("buttons must be a 16-bit pad word")},
      {"input_route_append", R"({"frames":2,"buttons":65536})", error("buttons must be a 16-bit pad word")},
      {"input_route_append", R"({"frames":2,"buttons":"0x20"})", "{\"id\":1,\"ok\":true,\"steps\":1}\n\n"},
      {"input_route_append", R"({"frames":1,"buttons":65535})", "{\"id\":1,\"ok\":true,\"steps\":2}\n\n"},
      {"press", R"({"buttons":5,"frames":0})", "{\"id\":1,\"ok\":true}\n"},
      {"input_route_start", "{}", "{\"id\":1,\"ok\":true,\"steps\":2,\"start_frame\":12}\n\n"},
      {"input_route_append", R"({"frames":0,"buttons":1})", error("input route is active")},
      {"input_route_status", "{}",
       "{\"id\":1,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":2}\n\n"},
  });
  EXPECT_EQ(override_of(run("pad_status", "{}")), "[-1, 0]") << "starting a route ends the single override";
  // The same getter that counts down a press plays the route. One call takes one frame of the
  // first step, so remaining goes from 2 to 1 while the index stays 0.
  EXPECT_EQ(debug_server_get_input_override(), 0x20);
  EXPECT_EQ(run("input_route_status", "{}"),
            "{\"id\":1,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":1}\n\n");
  // clear_input stops the route and rewinds it; its steps stay.
  EXPECT_EQ(run("clear_input", "{}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(run("input_route_status", "{}"),
            "{\"id\":1,\"ok\":true,\"active\":false,\"steps\":2,\"index\":0,\"remaining\":0}\n\n");
  // Started again after clear_input, the route plays from its first step: two frames of 0x20, one
  // frame of 0xFFFF, then -1. The value 0xFFFF is a real pad word and must not be taken for the -1
  // that means no override.
  run("input_route_start", "{}");
  EXPECT_EQ(debug_server_get_input_override(), 0x20);
  EXPECT_EQ(debug_server_get_input_override(), 0x20);
  EXPECT_EQ(debug_server_get_input_override(), 0xFFFF);
  EXPECT_EQ(debug_server_get_input_override(), -1) << "the route ended";
  // Two reads use up the two-frame first step, so the index stands at 1 when the route is stopped.
  // Unlike clear_input, which goes back to 0, stopping leaves it there.
  run("input_route_start", "{}");
  debug_server_get_input_override();
  debug_server_get_input_override();
  EXPECT_EQ(run("input_route_stop", "{}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(run("input_route_status", "{}"),
            "{\"id\":1,\"ok\":true,\"active\":false,\"steps\":2,\"index\":1,\"remaining\":0}\n\n")
      << "stop keeps the index";
  EXPECT_EQ(run("input_route_clear", "{}"), "{\"id\":1,\"ok\":true}\n");
  // Fills the route through the function itself, one frame a step, up to its capacity. The request
  // after it is valid in all other ways, so fullness is the only reason to refuse it.
  for (int i = 0; i < DEBUG_INPUT_ROUTE_MAX; ++i) debug_input_route_append(1, 1);
  EXPECT_EQ(run("input_route_append", R"({"frames":1,"buttons":1})"), error("input route is full"));
  // Empties the full route, which would otherwise make the next append in this process fail.
  run("input_route_clear", "{}");
}

// ---- savestates, turbo, run control, dirty break -------------------------------------------

TEST_F(Control, TurboRunControlAndTheDirtyBreak) {
  // For turbo, a negative enabled counts as not given and the older key on is used; a valid
  // enabled wins over on, and any other nonzero value is stored as 1. For the break range, quoted
  // "2000" is hex and equals 8192, so that window is empty and refused. The last row leaves 0x1000
  // to 0x2000 armed for the hit below.
  expect_cases({
      {"turbo", "{}", error("missing enabled")},
      {"turbo", R"({"enabled":-1})", error("missing enabled")},
      {"turbo", R"({"enabled":-1,"on":1})", "{\"id\":1,\"ok\":true,\"enabled\":1}\n"},
      {"turbo_state", "{}", "{\"id\":1,\"ok\":true,\"enabled\":1}\n"},
      {"turbo", R"({"enabled":0,"on":1})", "{\"id\":1,\"ok\":true,\"enabled\":0}\n"},
      {"turbo", R"({"enabled":5})", "{\"id\":1,\"ok\":true,\"enabled\":1}\n"},
      {"turbo", R"({"on":"0"})", "{\"id\":1,\"ok\":true,\"enabled\":0}\n"},
      {"pause", "{}",
       error("pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
             "synthesizing a snapshot")},
      {"continue", "{}", error("continue is removed (pause is removed; nothing to resume)")},
      {"step", "{}",
       error("step is removed; query a ring buffer over the window of interest instead of advancing N frames "
             "synchronously")},
      {"run_to_frame", "{}",
       error("run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead")},
      {"dirty_break_range", R"({"hi":1})", error("missing lo")},
      {"dirty_break_range", R"({"lo":1})", error("missing hi")},
      {"dirty_break_range", R"({"lo":"2000","hi":8192})", error("invalid range")},
      {"dirty_break_range", R"({"lo":4096,"hi":8192})",
       "{\"id\":1,\"ok\":true,\"active\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00002000\"}\n"},
  });
  // Register 4 is a0 and register 31 is ra. The capture must copy them at the hit, since the CPU
  // state is a local of this test; the other registers stay 0 and appear so in the reply.
  CPUState cpu{};
  cpu.gpr[4] = 0xA0;
  cpu.gpr[31] = 0x80012345;
  s_frame_count = 9;
  // 0x1800 lies inside the armed window, so this reports a hit. It is an ASSERT because the
  // replies below describe this very capture.
  ASSERT_EQ(debug_server_dirty_break_maybe_pause(0x1800, &cpu), 1);
  // The state shows active false although nothing has cleared it yet: a hit disarms the window by
  // itself, so one arming gives one capture. paused stays false because the program is not
  // stopped.
  const std::string hit =
      "{\"id\":1,\"ok\":true,\"active\":false,\"lo\":\"0x00001000\",\"hi\":\"0x00002000\",\"hits\":1,"
      "\"target\":\"0x00001800\",\"ra\":\"0x80012345\",\"a0\":\"0x000000A0\",\"a1\":\"0x00000000\","
      "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":9,\"paused\":false}\n";
  EXPECT_EQ(run("dirty_break_state", "{}"), hit);
  EXPECT_EQ(run("dirty_break_clear", "{}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(run("dirty_break_state", "{}"), hit) << "clearing keeps the window, count and capture";
  run("dirty_break_range", R"({"lo":"0x10","hi":"0x20"})");
  EXPECT_EQ(run("dirty_break_state", "{}"),
            "{\"id\":1,\"ok\":true,\"active\":true,\"lo\":\"0x00000010\",\"hi\":\"0x00000020\",\"hits\":1,"
            "\"target\":\"0x00000000\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\","
            "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":0,\"paused\":false}\n")
      << "arming again empties the capture and keeps the count";
  // Leaves the break disarmed and turbo off, as both are shared by the process.
  run("dirty_break_clear", "{}");
  run("turbo", R"({"enabled":0})");
}

// Checks the request's fields first, then what happens with and without a configured savestate
// folder. No guest runs here, so an accepted request stays pending.
TEST_F(Control, SavestateRequests) {
  const std::string refused =
      error("savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
  // The slot is checked before the op, and the op must match exactly, in case and length. Only a
  // request that passes both reaches the savestate code, which gives the refusals in the last two
  // rows.
  expect_cases({
      {"savestate", R"({"op":"save"})", error("missing slot")},
      {"savestate", R"({"slot":-1,"op":"save"})", error("missing slot")},
      {"savestate", R"({"slot":"one","op":"save"})", error("missing slot")},
      {"savestate", R"({"slot":1})", error("missing op")},
      {"savestate", R"({"slot":1,"op":"SAVE"})", error("op must be save|load")},
      {"savestate", R"({"slot":1,"op":"saved"})", error("op must be save|load")},
      {"savestate", R"({"slot":12,"op":"save"})", refused},
      {"savestate", R"({"slot":99999999999,"op":load})", refused},
  });
  psx_test::TempDir root;
  // From here on saving is configured, so the same kind of request that was refused above can be
  // accepted. The folder has to stay alive until the test ends.
  savestate_configure(root.path().c_str(), 0x1234, 0x80010000, "openbios", 0);
  EXPECT_EQ(run("savestate", R"({"slot":2,"op":save})"), "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":2}\n")
      << "the bare word works like the quoted text";
  // The request is only queued, so pending is 1; the write waits for a running program. The slice
  // skips id and ok and leaves the savestate keys, in order.
  EXPECT_EQ(reply_py(run("savestate_status", "{}"), "[list(d.keys())[2:], d['pending']]"),
            "[[\"generation\", \"pending\", \"last_ok\", \"last_op\", \"last_slot\"], 1]");
  // Asks for slot 12 again now that savestates are configured, so the missing configuration no
  // longer explains the refusal.
  EXPECT_EQ(run("savestate", R"({"slot":12,"op":"load"})"), refused);
}

// ---- frame history -----------------------------------------------------------------------

class History : public Control {
 protected:
  // Prepares for recording frames without a running machine. The variable has to be set before the
  // first frame is recorded in this process, or the display ring's choice has already been made.
  void SetUp() override {
    Control::SetUp();
    setenv("PSX_DISPLAY_RING", "0", 1);  // read once per process: history only
    // The registers in a frame record come from this CPU state, so a test decides what get_frame
    // should show by writing to cpu_ before it records.
    debug_server_set_cpu(&cpu_);
  }
  // Each call stores one frame under the current frame count and moves the count on. Starting from
  // 0, record(10) therefore gives frames 0 to 9.
  void record(int frames) {
    for (int i = 0; i < frames; ++i) debug_server_record_frame();
  }
  // Starts as all zeros, which is why tests that do not touch it expect a status register of
  // 0x00000000.
  CPUState cpu_{};
};

// Tells apart the two ways of having no data: a history that was not allocated yet and one that is
// allocated but empty.
TEST_F(History, EmptyRing) {
  // Has to come before the allocation below; afterwards the same request fails for a different
  // reason.
  expect_cases({
      {"read_frame_ram", R"({"frame":0,"addr":"0"})", error("ring buffer not allocated")},
  });
  frame_recorder_alloc_history();
  // A missing frame is an error for get_frame, an entry with available false in frame_range, and
  // null in frame_timeseries, so the two lists keep one element per frame asked for. set_snapshot
  // checks the slot before the address and treats a missing slot as an invalid one.
  expect_cases({
      {"history", "{}", "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n"},
      {"get_frame", R"({"frame":0})", error("frame not in buffer")},
      {"get_frame", R"({"frame":-1})", error("missing frame")},
      {"get_frame", R"({"frame":"x"})", error("missing frame")},
      {"first_failure", "{}", "{\"id\":1,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
      {"frame_range", R"({"start":0,"end":3})",
       "{\"id\":1,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},{\"frame\":1,\"available\":false},"
       "{\"frame\":2,\"available\":false},{\"frame\":3,\"available\":false}]}\n"},
      {"frame_timeseries", R"({"start":5,"end":6})", "{\"id\":1,\"ok\":true,\"ts\":[null,null]}\n"},
      {"frame_range", R"({"start":3})", error("missing start/end")},
      {"frame_timeseries", R"({"start":-1,"end":3})", error("missing start/end")},
      {"read_frame_ram", R"({"addr":"0"})", error("missing frame")},
      {"read_frame_ram", R"({"frame":0})", error("missing addr")},
      {"read_frame_ram", R"({"frame":0,"addr":"0"})", error("frame not in buffer")},
      {"set_snapshot", R"({"slot":4})", error("invalid slot (0-3)")},
      {"set_snapshot", R"({"addr":"100"})", error("invalid slot (0-3)")},
      {"set_snapshot", R"({"slot":3})", error("missing addr")},
      {"get_snapshots", "{}",
       "{\"id\":1,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,\"addr\":"
       "\"0x00000000\",\"active\":0},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,\"addr\":"
       "\"0x00000000\",\"active\":0}]}\n"},
  });
}

// Records more frames than the history can hold, then checks the window that is left, the full
// record of the newest frame and the limits on ranges.
TEST_F(History, WindowRangesAndRecords) {
  frame_recorder_alloc_history();
  // Each register gets its own value, so a swapped or shifted entry shows. Register 0 gets one as
  // well: the record copies the array as it is and does not force it to zero.
  for (int i = 0; i < 32; ++i) cpu_.gpr[i] = 0x1000u + static_cast<uint32_t>(i);
  cpu_.cop0[PSX_COP0_SR] = 0x40000401;
  // 40,000 frames with the oldest at 4000 means that 36,000 are kept. Frames 0 to 3999 have been
  // overwritten, which the ranges below rely on.
  record(40000);
  std::string gpr;
  for (int i = 0; i < 32; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%s\"0x%08X\"", i ? "," : "", 0x1000u + i);
    gpr += word;
  }
  // Points into the history itself. It stays good because nothing more is recorded in this test;
  // another frame could overwrite the entry. The device fields are read from it, as the test does
  // not set them.
  const FrameRecord* r = frame_history_find(39999);
  ASSERT_NE(r, nullptr);
  char head[1024];
  std::snprintf(head, sizeof head,
                "{\"id\":1,\"ok\":true,\"frame\":39999,\"verify_pass\":-1,\"diff_count\":0,\"cop0_sr\":\"0x40000401\","
                "\"cop0_cause\":\"0x00000000\",\"cop0_epc\":\"0x00000000\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
                "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":0,\"total_dispatches\":39999,"
                "\"last_func\":\"(no tracking)\",\"gpr\":[",
                r->i_stat, r->i_mask, r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_off, r->pad, r->sio_stat,
                r->sio_ctrl);
  // Both ends of a range count, so 10 to 210 is 201 frames and one too many, while 10 to 209 below
  // is just allowed. A start after the end is not an error and gives an empty list.
  expect_cases({
      {"history", "{}", "{\"id\":1,\"ok\":true,\"count\":40000,\"oldest\":4000,\"newest\":39999}\n"},
      {"get_frame", R"({"frame":3999})", error("frame not in buffer")},
      {"get_frame", R"({"frame":40000})", error("frame not in buffer")},
      {"get_frame", R"({"frame":39999})", head + gpr + "]}\n"},
      {"frame_range", R"({"start":10,"end":210})", error("max 200 frames per request")},
      {"frame_range", R"({"start":20,"end":10})", "{\"id\":1,\"ok\":true,\"frames\":[]}\n"},
      {"frame_timeseries", R"({"start":40000,"end":39999})", "{\"id\":1,\"ok\":true,\"ts\":[]}\n"},
  });
  // Three ranges of the largest size: one wholly older than the history, one across its oldest
  // frame, and one wholly inside it.
  for (auto [start, end] : std::vector<std::pair<int, int>>{{10, 209}, {3900, 4099}, {39800, 39999}}) {
    const std::string line = "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(end) + "}";
    // The frames of the range that are still kept, from 4000 to 39999. For 3900 to 4099 that is
    // 4099 - 4000 + 1 = 100; for 10 to 209 the sum is negative and becomes 0.
    const std::string held = std::to_string(std::max(0, std::min(end, 39999) - std::max(start, 4000) + 1));
    // Only a kept frame carries the sr field, so counting that key counts them. The list still has
    // 200 elements and ends on the requested last frame.
    EXPECT_EQ(reply_py(run("frame_range", line),
                       "[len(d['frames']), sum(1 for f in d['frames'] if 'sr' in f), d['frames'][-1]['frame']]"),
              "[200, " + held + ", " + std::to_string(end) + "]")
        << line;
    // The time series marks a lost frame with null, which counts as false in Python, so the same
    // number of kept frames is found another way.
    EXPECT_EQ(reply_py(run("frame_timeseries", line), "[len(d['ts']), sum(1 for f in d['ts'] if f)]"),
              "[200, " + held + "]")
        << line;
  }
  char series[256];
  std::snprintf(series, sizeof series,
                "{\"id\":1,\"ok\":true,\"ts\":[{\"f\":39999,\"v\":-1,\"sr\":\"0x40000401\",\"ist\":\"0x%08X\","
                "\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":0}]}\n",
                r->i_stat, r->i_mask, r->pad);
  EXPECT_EQ(run("frame_timeseries", R"({"start":39999,"end":39999})"), series);
}

// Shows that frames hold their own copies of the snapshot regions, how a read must fit into a
// region, and what happens after the frame counter jumps.
TEST_F(History, SnapshotRegions) {
  frame_recorder_alloc_history();
  // Each byte holds its offset from 0x80001000, so the hex in a reply tells exactly which
  // addresses were read.
  for (uint32_t i = 0; i < 256; ++i) psx_write_byte(0x80001000 + i, i);
  // A region is 128 bytes, so slot 1 at 0x80001080 begins right where slot 0 ends. Address 0
  // switches a slot off, which is why slot 3 is shown as inactive; guest address 0 can be watched
  // through 0x80000000, as slot 2 does.
  expect_cases({
      {"set_snapshot", R"({"slot":0,"addr":"80001000"})", "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80001000\"}\n"},
      {"set_snapshot", R"({"slot":1,"addr":"0x80001080"})",
       "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80001080\"}\n"},
      {"set_snapshot", R"({"slot":2,"addr":"0x80000000"})",
       "{\"id\":1,\"ok\":true,\"slot\":2,\"addr\":\"0x80000000\"}\n"},
      {"set_snapshot", R"({"slot":3,"addr":0})", "{\"id\":1,\"ok\":true,\"slot\":3,\"addr\":\"0x00000000\"}\n"},
      {"get_snapshots", "{}",
       "{\"id\":1,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x80001000\",\"active\":1},{\"slot\":1,\"addr\":"
       "\"0x80001080\",\"active\":1},{\"slot\":2,\"addr\":\"0x80000000\",\"active\":1},{\"slot\":3,\"addr\":"
       "\"0x00000000\",\"active\":0}]}\n"},
  });
  // Copies the regions into frames 0 to 9 while the pattern is in memory; the slots must be set
  // first.
  record(10);
  // Overwrites the memory after the frames were recorded. A read that went to live RAM instead of
  // the frame's copy would now return ee.
  for (uint32_t i = 0; i < 256; ++i) psx_write_byte(0x80001000 + i, 0xEE);
  // The length is held to 1 to 128, so 0 reads one byte and 999 reads 128. Two bytes from
  // 0x8000107E end exactly at slot 0's limit and are allowed.
  expect_cases({
      {"read_frame_ram", R"({"frame":3,"addr":"0x80001002","len":0})",
       "{\"id\":1,\"ok\":true,\"frame\":3,\"addr\":\"0x80001002\",\"len\":1,\"hex\":\"02\"}\n"},
      {"read_frame_ram", R"({"frame":3,"addr":"0x8000107E","len":2})",
       "{\"id\":1,\"ok\":true,\"frame\":3,\"addr\":\"0x8000107E\",\"len\":2,\"hex\":\"7e7f\"}\n"},
      {"read_frame_ram", R"({"frame":3,"addr":"0x80001100","len":1})",
       error("address not in any snapshot region for this frame")},
      // Crossing the end of slot 0's region is refused though slot 1 holds
      // the rest.
      {"read_frame_ram", R"({"frame":3,"addr":"0x8000107F","len":2})",
       error("address not in any snapshot region for this frame")},
      // The end is computed in 64 bits: no wrap past the test.
      {"read_frame_ram", R"({"frame":3,"addr":"0xFFFFFFF0","len":128})",
       error("address not in any snapshot region for this frame")},
      {"read_frame_ram", R"({"frame":3,"addr":"0x80000000","len":999})",
       "{\"id\":1,\"ok\":true,\"frame\":3,\"addr\":\"0x80000000\",\"len\":128,\"hex\":\"" + std::string(256, '0') +
           "\"}\n"},
  });
  // Offset 0x80 of the pattern begins slot 1's region, so its first two bytes are 80 and 81. The
  // full 128 bytes fit only from the region's first address.
  EXPECT_EQ(reply_py(run("read_frame_ram", R"({"frame":9,"addr":"0x80001080","len":128})"), "d['hex'][:4]"),
            "\"8081\"");
  // A jump of the frame counter leaves slots that hold older frames:
  // get_frame compares, read_frame_ram does not.
  s_frame_count = FRAME_HISTORY_SIZE + 20;
  // Stores a single frame numbered FRAME_HISTORY_SIZE + 20, which lands in slot 20. The slots
  // between were not rewritten, so the one for FRAME_HISTORY_SIZE + 1 still holds frame 1.
  record(1);
  EXPECT_EQ(run("get_frame", "{\"frame\":" + std::to_string(FRAME_HISTORY_SIZE + 1) + "}"),
            error("frame record mismatch"));
  EXPECT_EQ(reply_py(run("read_frame_ram", "{\"frame\":" + std::to_string(FRAME_HISTORY_SIZE + 1) +
                                               ",\"addr\":\"0x80001005\"}"),
                     "d['hex']"),
            "\"05\"")
      << "frame 1's bytes";
  // The frame recorded after the jump copied the memory as it was by then, so it shows the
  // overwritten bytes.
  EXPECT_EQ(reply_py(run("read_frame_ram", "{\"frame\":" + std::to_string(FRAME_HISTORY_SIZE + 20) +
                                               ",\"addr\":\"0x80001005\"}"),
                     "d['hex']"),
            "\"ee\"");
}

// No check runs in these frames, so the test writes the failures into the records itself and
// expects the earlier of the two.
TEST_F(History, FirstFailure) {
  frame_recorder_alloc_history();
  record(30);
  // The lookup returns a const record, and the cast lets the test change the stored one in place.
  // A verify_pass of 0 means failed, while frames that were not checked hold -1 and are passed
  // over.
  auto* r = const_cast<FrameRecord*>(frame_history_find(17));
  r->verify_pass = 0;
  r->diff_count = 6;
  const_cast<FrameRecord*>(frame_history_find(25))->verify_pass = 0;
  EXPECT_EQ(run("first_failure", "{}"), "{\"id\":1,\"ok\":true,\"frame\":17,\"diff_count\":6}\n");
  // frame_range shows the same record, with the changed verdict as verify. sr is zero because cpu_
  // was left untouched.
  char range[256];
  std::snprintf(range, sizeof range,
                "{\"id\":1,\"ok\":true,\"frames\":[{\"frame\":17,\"verify\":0,\"sr\":\"0x00000000\","
                "\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}]}\n",
                r->i_stat, r->pad);
  EXPECT_EQ(run("frame_range", R"({"start":17,"end":17})"), range);
}

// ---- quit, dispatch, function rings, event ring -------------------------------------------

TEST_F(Control, DispatchAndCardManager) {
  // The first address is recorded twice and the second once, so there are 3 misses at 2 addresses.
  // The expected totals are exact, so the miss counters must be at zero when the test begins.
  psx_unknown_dispatch_record(0x80300000, 0x300000, 0, 0, 0);
  psx_unknown_dispatch_record(0x80300000, 0x300000, 0, 0, 0);
  psx_unknown_dispatch_record(0x80300010, 0x300010, 0, 0, 0);
  char stats[160];
  std::snprintf(stats, sizeof stats, "{\"id\":1,\"ok\":true,\"static_hits\":%llu,\"miss_total\":3,\"miss_unique\":2}\n",
                static_cast<unsigned long long>(g_dispatch_static_hits));
  // Recording a miss does not make an address known, so 0x80300000 is still reported as not found.
  // The quoted "010" has a leading zero and is read as octal, giving address 8.
  expect_cases({
      {"dispatch_stats", "{}", stats},
      {"dispatch_check", "{}", "{\"id\":1,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n"},
      {"dispatch_check", R"({"addr":"0x80300000"})",
       "{\"id\":1,\"ok\":true,\"addr\":\"0x80300000\",\"found\":false,\"total\":0}\n\n"},
      {"dispatch_check", R"({"addr":"010"})",
       "{\"id\":1,\"ok\":true,\"addr\":\"0x00000008\",\"found\":false,\"total\":0}\n\n"},
      {"dispatch_tail", R"({"count":"5"})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n"},
      {"card_mgr_trace", R"({"count":5,"newest":0,"before":3})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n"},
      {"card_mgr_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
  });
}

// Begins with the rings not yet allocated, so nothing earlier in the process may have allocated
// them, or the first three rows fail.
TEST_F(Control, FunctionRingsAndFilter) {
  expect_cases({
      {"fn_entry_dump", "{}", error("not initialized")},
      {"fn_entry_tail", "{}", error("not initialized")},
      {"fn_exit_dump", "{}", error("not initialized")},
  });
  fn_rings_alloc();
  // fn_filter changes only the bound it is given and keeps the other, even when that leaves lo
  // above hi, and switches recording on. In the dumps an upper limit beyond the total is lowered
  // to it, here 0, while the lower limit is repeated as given.
  expect_cases({
      {"fn_filter", R"({"hi":"0x80020000"})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x00000000\",\"hi\":\"0x80020000\",\"active\":1}\n\n"},
      {"fn_filter", R"({"lo":"0x80030000"})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x80030000\",\"hi\":\"0x80020000\",\"active\":1}\n\n"},
      {"fn_stats", "{}",
       "{\"id\":1,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
       "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,"
       "\"filter_lo\":\"0x80030000\",\"filter_hi\":\"0x80020000\",\"active\":1,\"direct_seen\":0,"
       "\"direct_no_cpu\":0,\"direct_filtered\":0}\n\n"},
      {"fn_disable", "{}", "{\"id\":1,\"ok\":true,\"active\":0}\n\n"},
      {"fn_clear", "{}", "{\"id\":1,\"ok\":true}\n"},
      {"fn_entry_dump", R"({"seq_lo":500,"seq_hi":"900","count":99999})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":500,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"fn_exit_dump", R"({"seq_lo":"0x10"})",
       "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":16,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"fn_entry_tail", R"({"count":0})", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
  });
  // Reads the filter through the function that the recorder's side uses, not through a reply. The
  // return value is the active flag, 0 after fn_disable.
  uint32_t lo, hi;
  EXPECT_EQ(debug_server_fn_filter(&lo, &hi), 0);
  EXPECT_EQ(lo, 0x80030000u) << "fn_disable keeps the bounds";
  EXPECT_EQ(hi, 0x80020000u);
  // Opens the bounds to the full address range and leaves recording off, since the crossed bounds
  // set above would stay for the rest of the process.
  debug_server_set_fn_filter(0, 0, 0xFFFFFFFFu);
}

// Checks the two ways out of the event ring: the tail, limited in length and sent in the reply,
// and the dump, which writes all the events to a file.
TEST_F(Control, EventRing) {
  psx_test::TempDir dir(true);
  event_ring_clear();
  // The aux value equals the sequence number, so one event identifies itself: the last of the
  // 5,000 has aux 4999, or 0x1387.
  for (int i = 0; i < 5000; ++i) event_ring_record_aux(EVENT_RING_DMA_DONE, i & 7, i);
  EXPECT_EQ(reply_py(run("event_ring_tail", R"({"n":0})"), "[d['ring']['total'], len(d['ring']['events'])]"),
            "[5000, 1]");
  // The tail sends at most 4,000 events, oldest first. Of 5,000 it therefore starts at 5000 - 4000
  // = 1000 and ends at 4999.
  EXPECT_EQ(reply_py(run("event_ring_tail", R"({"n":10000})"),
                     "[len(d['ring']['events']), d['ring']['events'][-1]['seq'], d['ring']['events'][0]['seq']]"),
            "[4000, 4999, 1000]");
  // The dump does not have the tail's limit, so all 5,000 entries are written. Without a path it
  // uses event_ring.json in the working folder, which is this test's own.
  EXPECT_EQ(run("event_ring_dump", "{}"), "{\"id\":1,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":5000}\n\n");
  EXPECT_EQ(dbgtest::py(dir.file("event_ring.json"), "[len(d), d[4999]['aux']]"), "[5000, \"0x00001387\"]");
  // The dump does not create folders. This one has to exist for sub/e.json to work, and it also
  // serves as a path that cannot be opened as a file.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  expect_cases({
      {"event_ring_dump", R"({"path":"sub/e.json"})",
       "{\"id\":1,\"ok\":true,\"file\":\"sub/e.json\",\"entries\":5000}\n\n"},
      {"event_ring_dump", R"({"path":"nowhere/e.json"})", error("event_ring file open failed")},
      {"event_ring_dump", R"({"path":"sub"})", error("event_ring file open failed")},
      {"event_ring_clear", "{}", "{\"id\":1,\"ok\":true,\"cleared\":true}\n\n"},
      {"event_ring_tail", "{}", "{\"id\":1,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n"},
  });
  // The ring did not change between the two dumps, so both files have to be the same size. The
  // later clear empties the ring but leaves the files alone.
  EXPECT_EQ(psx_test::read_file("sub/e.json").size(), psx_test::read_file("event_ring.json").size());
}

// ---- overlay loader ------------------------------------------------------------------------

TEST_F(Control, OverlayDumpWritesDirtyRuns) {
  psx_test::TempDir dir(true);
  uint8_t* ram = memory_get_ram_ptr();
  // The page number is added because i * 7 alone repeats every 256 bytes. All pages would then
  // hold the same bytes and share one CRC, and as the files are named by CRC they would overwrite
  // each other.
  for (uint32_t i = 0; i < 0x200000; ++i) ram[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  // Pages 152-153, 155 and 511 hold written code; page 100 lies below lo.
  uint32_t words[16] = {};
  // One bit for each 4 KB page, 32 pages to a word. Page 152 is word 4, bit 24; page 511, the last
  // of the 2 MB, is word 15, bit 31.
  for (uint32_t page : {100u, 152u, 153u, 155u, 511u}) words[page >> 5] |= 1u << (page & 31);
  dirty_ram_set_bitmap_words(words, 16);
  // Builds the entry expected for one region by computing the CRC over the same bytes of RAM.
  // Addresses are offsets into RAM, without the 0x80000000 segment.
  auto region = [&](uint32_t offset, uint32_t size) {
    char text[128];
    const uint32_t crc = crc32_compute(ram + offset, size);
    std::snprintf(text, sizeof text, "{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%08X.bin\"}",
                  offset, size, crc, crc);
    return std::string(text);
  };
  // Neighbouring dirty pages join into one region, so pages 152 and 153 become 0x2000 bytes at
  // 0x98000. Page 154 is not marked, so page 155 starts a region of its own.
  const std::string three = region(0x98000, 0x2000) + "," + region(0x9B000, 0x1000) + "," + region(0x1FF000, 0x1000);
  // Page 100, at 0x64000, is under the default lower limit and appears only with lo set to 0. The
  // limit is compared with RAM offsets as it stands, so 0x80000000 and -1 are both above all of
  // RAM and give an empty list. A nested folder such as a/b is created.
  expect_cases({
      {"overlay_dump", "{}", "{\"id\":1,\"ok\":true,\"regions\":[" + three + "]}\n\n"},
      {"overlay_dump", R"({"lo":0,"dir":"a/b"})",
       "{\"id\":1,\"ok\":true,\"regions\":[" + region(0x64000, 0x1000) + "," + three + "]}\n\n"},
      {"overlay_dump", R"({"lo":"0x80000000"})", "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n"},
      {"overlay_dump", R"({"lo":"-1"})", "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n"},
  });
  const std::vector<std::string> files = dbgtest::files_starting("overlays", "");
  EXPECT_EQ(files.size(), 3u + 2u);  // with "." and ".."
  const uint32_t crc = crc32_compute(ram + 0x1FF000, 0x1000);
  char name[32];
  // Checks the content of the last region, which ends exactly at the end of RAM: 0x1FF000 + 0x1000
  // = 0x200000.
  std::snprintf(name, sizeof name, "a/b/%08X.bin", crc);
  EXPECT_EQ(psx_test::read_file(name), std::string(reinterpret_cast<char*>(ram + 0x1FF000), 0x1000));
  // A region whose file cannot be written is still listed.
  std::snprintf(name, sizeof name, "overlays/%08X.bin", crc);
  // Puts a folder where the file should go. Opening it for writing then fails whatever rights the
  // test runs with, which taking away write permission would not ensure.
  ASSERT_EQ(unlink(name), 0);
  ASSERT_EQ(mkdir(name, 0755), 0);
  EXPECT_EQ(run("overlay_dump", "{}"), "{\"id\":1,\"ok\":true,\"regions\":[" + three + "]}\n\n");
  // The marks are shared by the process, so they are removed before a later test can dump or run
  // these pages.
  uint32_t none[16] = {};
  dirty_ram_set_bitmap_words(none, 16);
}

TEST_F(Control, OverlaySwitches) {
  // The mode must match exactly; any other text means normal. Setting a rate limit also turns
  // suppression on, and the limit is at least 1. Blocked addresses lose their segment bits, so
  // 0x80012000 and 0x00012000 are one entry. clear takes effect before addr is added, but only as
  // a number: the quoted "true" keeps the list. A probe without an address keeps the last one.
  expect_cases({
      {"overlay_native_event_granularity", "{}", error("missing mode (conservative|normal)")},
      {"overlay_native_event_granularity", R"({"mode":"conservative"})",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n"},
      {"overlay_native_event_granularity", R"({"mode":"Conservative"})",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
      {"overlay_irq_ratelimit", R"({"n":0})", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n\n"},
      {"overlay_irq_suppress_off", "{}", "{\"id\":1,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n"},
      {"overlay_irq_suppress_on", "{}", "{\"id\":1,\"ok\":true,\"irq_suppress\":1}\n\n"},
      {"overlay_irq_ratelimit", R"({"n":7})", "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":7}\n\n"},
      {"overlay_irq_suppress_off", "{}", "{\"id\":1,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n"},
      {"overlay_diff_on", "{}", "{\"id\":1,\"ok\":true,\"diff_mode\":1}\n\n"},
      {"overlay_diff_off", "{}", "{\"id\":1,\"ok\":true,\"diff_mode\":0}\n\n"},
      {"overlay_native_off", "{}", "{\"id\":1,\"ok\":true,\"native_exec\":0}\n\n"},
      {"overlay_native_on", "{}", "{\"id\":1,\"ok\":true,\"native_exec\":1}\n\n"},
      {"overlay_native_block", R"({"clear":1,"addr":"0x80012000"})",
       "{\"id\":1,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00012000\"]}\n\n"},
      {"overlay_native_block", R"({"addr":"0x00012000"})",
       "{\"id\":1,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00012000\"]}\n\n"},
      {"overlay_native_block", R"({"clear":"true","addr":"0x80013000"})",
       "{\"id\":1,\"ok\":true,\"count\":2,\"hits\":0,\"blocked\":[\"0x00012000\",\"0x00013000\"]}\n\n"},
      {"overlay_native_block", R"({"clear":1})", "{\"id\":1,\"ok\":true,\"count\":0,\"hits\":0,\"blocked\":[]}\n\n"},
      {"overlay_cps_probe", R"({"addr":"0x80045678"})",
       "{\"id\":1,\"ok\":true,\"probe_pc\":\"0x00045678\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
       "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}\n\n"},
      {"overlay_cps_probe", "{}",
       "{\"id\":1,\"ok\":true,\"probe_pc\":\"0x00045678\",\"count\":0,\"chosen_addr\":\"0x00000000\",\"ci\":-2,"
       "\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}\n\n"},
      {"overlay_rescan", "{}", "{\"id\":1,\"ok\":true}\n\n"},
  });
  // The last mode request above was the misspelt one, so the switch itself has to be back to
  // normal as well as the reply.
  EXPECT_EQ(g_event_step_conservative, 0);
  // Adds 70 different addresses to a list that holds 64, so the last six do not fit.
  for (int i = 0; i < 70; ++i) overlay_loader_native_block_add(0x1000u * static_cast<uint32_t>(i + 1));
  EXPECT_EQ(reply_py(run("overlay_native_block", "{}"), "[d['count'], len(d['blocked'])]"), "[64, 64]")
      << "a 65th address is refused";
  run("overlay_native_block", R"({"clear":1})");
  // The loader's dumps go in as JSON values.
  for (const char* cmd : {"overlay_candidates", "overlay_native_ring", "overlay_shadow_dump", "overlay_shadow_detail"}) {
    // Parsing the reply is the real check. Each dump is placed inside it as JSON, so one with a
    // stray quote or comma would make the whole reply unreadable.
    EXPECT_EQ(reply_py(run(cmd, "{}"), "d['ok']"), "true") << cmd;
  }
  EXPECT_EQ(reply_py(run("overlay_candidates", R"({"pc":"0x80010000","lazy":"true"})"), "d['ok']"), "true");
  EXPECT_EQ(reply_py(run("overlay_candidates", R"({"pc":"0x80010000","lazy":1})"), "d['ok']"), "true");
}

// Pins the full list of keys and their order, which Python's dict keeps from the text. A field
// added to the status has to be added here at the same place.
TEST_F(Control, OverlayLoaderStatusKeysInOrder) {
  const std::string r = run("overlay_loader_status", "{}");
  EXPECT_EQ(r.substr(r.size() - 3), "}\n\n");
  EXPECT_EQ(reply_py(r, "list(d.keys())"),
            "[\"id\", \"ok\", \"active\", \"registered\", \"regions_checked\", \"last_crc\", \"file_found\", "
            "\"cache_dir\", \"game_id\", \"last_msg\", \"regions\", \"loads\", \"invalidations\", \"revalidations\", "
            "\"unregistered_funcs\", \"dispatch_native\", \"dispatch_interp_fallback\", \"stale_blocked\", "
            "\"last_write_pc\", \"last_write_addr\", \"last_write_size\", \"r0_valid\", \"r0_writes_since_invalid\", "
            "\"r0_fn_lo\", \"r0_fn_hi\", \"r0_crc_live\", \"reval_attempts\", \"reval_crc_miss\", \"last_reval_crc\", "
            "\"gen_fastpath\", \"range_links\", \"range_index_overflow\", \"lazy_manifests\", "
            "\"lazy_manifest_overflow\", \"candidate_overflow\", \"pair_aliases\", \"irq_need_defer\", "
            "\"irq_need_delivery\", \"irq_skip_none\", \"irq_skip_sr\", \"irq_skip_cooldown\", \"irq_skip_nested\", "
            "\"image_warm_loaded\", \"image_warm_pending\"]");
}

TEST_F(Control, OverlayLoaderStatusEscapesFolderNames) {
  // 21 bytes that escape to 27 characters, then quotes of two each: the
  // 766-character cut keeps 369 of them whole.
  const std::string dir = "/nonexistent/ca\"che\x01/" + std::string(400, '"');
  // Of the 766 characters, 766 - 27 = 739 are left for quotes of two characters each. That is 369
  // whole quotes with one character to spare, and 21 + 369 gives the 390 expected below.
  overlay_loader_init(dir.c_str(), "GA\"ME", 0);
  const std::string r = run("overlay_loader_status", "{}");
  psx_test::TempDir tmp;
  // The folder name goes to Python through a file because its quotes and control byte would break
  // the expression if they were pasted into it.
  ASSERT_TRUE(psx_test::write_file(tmp.file("dir"), dir));
  EXPECT_EQ(reply_py(r, "[len(d['cache_dir']), d['cache_dir'] == open('" + tmp.file("dir") +
                            "').read()[:390], d['game_id']]"),
            "[390, true, \"GA\\\"ME\"]");
  // The loader was set up for a folder that does not exist, so it is switched off for the tests
  // that follow.
  g_overlay_loader_active = 0;
}

TEST_F(Control, OverlayFingerprintFile) {
  psx_test::TempDir dir(true);
  // Gives one target some old content, to show that a dump replaces a file and does not append to
  // it.
  ASSERT_TRUE(psx_test::write_file("keep.json", "old"));
  ASSERT_EQ(mkdir("d", 0755), 0);
  // A path that cannot be opened still gets ok true; the failure shows only as entries -1. An
  // empty table gives 0, so the two can be told apart.
  expect_cases({
      {"overlay_fp_dump", "{}", "{\"id\":1,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":0}\n\n"},
      {"overlay_fp_dump", R"({"path":"missing/x.json"})",
       "{\"id\":1,\"ok\":true,\"file\":\"missing/x.json\",\"entries\":-1}\n\n"},
      {"overlay_fp_dump", R"({"path":"d"})", "{\"id\":1,\"ok\":true,\"file\":\"d\",\"entries\":-1}\n\n"},
      {"overlay_fp_dump", R"({"path":"keep.json"})", "{\"id\":1,\"ok\":true,\"file\":\"keep.json\",\"entries\":0}\n\n"},
  });
  // Even with no entries the file has to be a valid JSON list, not an empty file.
  EXPECT_EQ(psx_test::read_file("overlay_fp.json"), "[]\n");
  EXPECT_EQ(psx_test::read_file("keep.json"), "[]\n");
}

// ---- loading and autocompile ------------------------------------------------------------

TEST_F(Control, CdromAndLoadingCommands) {
  // These expect empty logs and zero counts, so no CD activity may have come before in this
  // process.
  expect_cases({
      {"cd_read_log", "{}", "{\"id\":1,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n"},
      {"cd_overwrite", "{}",
       "{\"id\":1,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
       "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n\n"},
  });
  // The starting rate is read, not assumed. It is needed for the rows that must leave it alone and
  // for putting it back afterwards.
  const int32_t rate = cdrom_get_instant_rate();
  const std::string current = "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":" + std::to_string(rate) + "}\n\n";
  // Zero and negative numbers only report the rate, and larger ones are held to 4096. Quoted "12"
  // is read as decimal here, not as hex.
  expect_cases({
      {"cdrom_instant_rate", R"({"n":0})", current},
      {"cdrom_instant_rate", R"({"n":-3})", current},
      {"cdrom_instant_rate", R"({"n":10000})", "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n\n"},
      {"cdrom_instant_rate", R"({"n":"12"})", "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":12}\n\n"},
  });
  // Puts back the rate found at the start, since the last row left it at 12.
  cdrom_set_instant_rate(rate);
  EXPECT_EQ(reply_py(run("cdrom_bursts", R"({"count":500})"), "[d['total'], d['bursts']]"), "[0, []]");
  EXPECT_EQ(reply_py(run("cdrom_timing", R"({"reset":2})"), "d['ok']"), "true");
  EXPECT_EQ(reply_py(run("cdrom_timing", R"({"reset":"1"})"), "d['ok']"), "true");
  const std::string status = run("autocompile_status", "{}");
  EXPECT_EQ(status.substr(status.size() - 3), "}\n\n");
  // compile has to arrive as a nested object, hence the type check: a status sent as quoted text
  // would still parse but would be a str.
  EXPECT_EQ(reply_py(status, "[list(d.keys()), list(d['autocapture'].keys()), type(d['compile']).__name__]"),
            "[[\"id\", \"ok\", \"autocapture_enabled\", \"triggers\", \"last_pressure\", \"futile_skips\", "
            "\"backoff_mult\", \"last_insns_pressure\", \"autocapture\", \"compile\"], [\"wedged\", \"gate\", "
            "\"ms_since_sample\", \"capture_active\", \"write_state\", \"write_job_pending\", \"write_job_attempts\", "
            "\"provider_pending\", \"provider_attempts\"], \"dict\"]");
  EXPECT_EQ(run("autocompile_run", "{}"), "{\"id\":1,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n")
      << "no compile command configured";
}

TEST_F(Control, TurboSwitchesTakeOnlyZeroOrOne) {
  // The frame counters are above 32 bits on purpose. If 5,000,000,000 were cut to 32 bits, the
  // reply would show 705032704.
  g_turbo_loads_frames = 5000000000ull;
  g_turbo_audio_sink_active = 1;
  g_turbo_audio_sink_frames = 6000000000ull;
  // Built once and used for all the replies, so the load and game state must not change while the
  // rows run.
  const std::string loads = ",\"load_active\":" + std::to_string(cdrom_load_in_progress()) +
                            ",\"game_started\":" + std::to_string(fntrace_is_game_started()) +
                            ",\"turbo_frames\":5000000000}\n\n";
  auto turbo = [&](int on) { return "{\"id\":1,\"ok\":true,\"enabled\":" + std::to_string(on) + loads; };
  auto sink = [](int on) {
    return "{\"id\":1,\"ok\":true,\"enabled\":" + std::to_string(on) +
           ",\"active\":1,\"discarded_spu_frames\":6000000000}\n\n";
  };
  // Both switches begin at 0, so the first row of each command shows a real change and not a value
  // that was there already.
  g_turbo_loads_enabled = 0;
  g_turbo_audio_sink_enabled = 0;
  // A request with any other n, or none, only reports the switch, which therefore keeps the value
  // of the row before. Quoted "0" still counts as a number.
  expect_cases({
      {"turbo_loads", R"({"n":1})", turbo(1)},
      {"turbo_loads", R"({"n":2})", turbo(1)},
      {"turbo_loads", "{}", turbo(1)},
      {"turbo_loads", R"({"n":"0"})", turbo(0)},
      {"turbo_loads", R"({"n":-1})", turbo(0)},
      {"turbo_audio_sink", R"({"n":1})", sink(1)},
      {"turbo_audio_sink", R"({"n":-1})", sink(1)},
      {"turbo_audio_sink", R"({"n":"x"})", sink(1)},
      {"turbo_audio_sink", R"({"n":0})", sink(0)},
  });
  g_turbo_loads_frames = 0;
  g_turbo_audio_sink_active = 0;
  g_turbo_audio_sink_frames = 0;
}

TEST_F(Control, LoadTransitionsListTheNewestEdges) {
  // The log has to be empty at this point, because the sequence numbers below are expected to
  // begin at 0.
  EXPECT_EQ(run("load_transitions", "{}"), "{\"id\":1,\"ok\":true,\"total\":0,\"edges\":[\n]}\n\n");
  // 600 edges: data-read flips every frame; edge i is frame i at i ms.
  platform_test_clock_install(0, 0);
  for (uint32_t i = 0; i < 600; ++i) {
    s_frame_count = i;
    // The three flags are bits of i: read is the inverse of bit 0, load is bit 1 and turbo is bit
    // 2. For i = 5 that gives read 0, load 0, turbo 1 and a load_run of 35. As read differs from
    // the call before, each call counts as an edge.
    load_transition_note(!(i & 1), (i >> 1) & 1, (i >> 2) & 1, i * 7);
    // The clock counts nanoseconds, so this is one millisecond and host_ms equals i.
    platform_test_clock_advance(1000000);
  }
  platform_test_clock_uninstall();
  std::string expected = "{\"id\":1,\"ok\":true,\"total\":600,\"edges\":[\n";
  // The log keeps the newest 512 edges, so of 600 the first left is 600 - 512 = 88. The total
  // still counts all of them.
  for (uint32_t i = 88; i < 600; ++i) {
    expected += (i == 88 ? "{\"seq\":" : ",{\"seq\":") + std::to_string(i) + ",\"frame\":" + std::to_string(i) +
                ",\"host_ms\":" + std::to_string(i) + ",\"read\":" + std::to_string(!(i & 1)) +
                ",\"load\":" + std::to_string((i >> 1) & 1) + ",\"turbo\":" + std::to_string((i >> 2) & 1) +
                ",\"load_run\":" + std::to_string(i * 7) + "}\n";
  }
  EXPECT_EQ(run("load_transitions", R"({"count":512})"), expected + "]}\n\n");
  const char* seqs = "[d['total'], len(d['edges']), d['edges'][0]['seq'], d['edges'][-1]['seq']]";
  // Without a count the newest 128 are sent, from 600 - 128 = 472 to 599. The two requests below
  // show the limits: 0 is raised to 1 and 100000 is lowered to 512.
  EXPECT_EQ(reply_py(run("load_transitions", "{}"), seqs), "[600, 128, 472, 599]");
  EXPECT_EQ(reply_py(run("load_transitions", R"({"count":0})"), seqs), "[600, 1, 599, 599]");
  EXPECT_EQ(reply_py(run("load_transitions", R"({"count":"100000"})"), seqs), "[600, 512, 88, 599]");
}

TEST_F(Control, AutocompileRunStartsTheCompileChild) {
  psx_test::TempDir dir;
  // The child sleeps far longer than the test takes, so it is sure to be running when the second
  // request comes. A script that ended at once would make that check depend on timing.
  ASSERT_TRUE(psx_test::write_file(dir.file("child.sh"), "sleep 300\n"));
  autocompile_configure(("sh '" + dir.file("child.sh") + "'").c_str(), dir.path().c_str());
  EXPECT_EQ(run("autocompile_run", "{}"), "{\"id\":1,\"ok\":true,\"started\":1,\"backend\":\"gcc\"}\n\n");
  EXPECT_EQ(run("autocompile_run", "{}"), "{\"id\":1,\"ok\":true,\"started\":0,\"backend\":\"gcc\"}\n\n")
      << "a run is under way";
  // Called while dir still exists, because the child was started from a script inside it.
  autocompile_shutdown();
}

// ---- instruction freeze and register watches ------------------------------------------------

TEST_F(Control, FreezeAndGate) {
  // Stale values from an earlier freeze. Setting a new freeze address must reset them, and the
  // status row below checks this by expecting count 0 and frozen 0.
  g_insn_freeze_count = 9;
  g_insn_log_frozen = 1;
  // The gate bounds are set one at a time. insn_freeze drops the segment bits, so 0xA0012340
  // becomes 0x00012340, while the gate and target keep their addresses as given. Without arguments
  // it keeps the address but puts nth back to 1. The s3 watch is armed only when hi lies above lo.
  expect_cases({
      {"dirty_insn_gate", R"({"lo":"0x80010000"})",
       "{\"id\":1,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x00000000\"}\n\n"},
      {"dirty_insn_gate", R"({"hi":4096})",
       "{\"id\":1,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x00001000\"}\n\n"},
      {"insn_freeze", R"({"addr":"0xA0012340","nth":3})",
       "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3}\n\n"},
      {"insn_freeze_status", "{}",
       "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":3,\"count\":0,\"frozen\":0,\"insn_log_seq\":" +
           std::to_string(g_dirty_ram_insn_log_seq) + "}\n\n"},
      {"insn_freeze", "{}", "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00012340\",\"nth\":1}\n\n"},
      {"insn_freeze_target", R"({"target":"0x80015000"})",
       "{\"id\":1,\"ok\":true,\"freeze_on_target\":\"0x80015000\"}\n\n"},
      {"insn_freeze_target", "{}", "{\"id\":1,\"ok\":true,\"freeze_on_target\":\"0x80015000\"}\n\n"},
      {"s3_smear_watch", R"({"lo":"0x100"})",
       "{\"id\":1,\"ok\":true,\"armed\":false,\"lo\":\"0x00000100\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\","
       "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\","
       "\"call_target\":\"0x00000000\",\"frame\":0}\n\n"},
      {"s3_smear_watch", R"({"lo":"0x100","hi":"0x200","excl":"0x180"})",
       "{\"id\":1,\"ok\":true,\"armed\":true,\"lo\":\"0x00000100\",\"hi\":\"0x00000200\",\"excl\":\"0x00000180\","
       "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\","
       "\"call_target\":\"0x00000000\",\"frame\":0}\n\n"},
  });
  std::string regs;
  // In register number order, as the reply lists them. A name in the wrong place would pass unseen
  // in the values, as they are all zero, but not in the text.
  const char* names[] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                         "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                         "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  for (int i = 0; i < 32; ++i) regs += std::string(i ? "," : "") + "\"" + names[i] + "\":\"0x00000000\"";
  // Nothing has been caught, so valid and the registers are zero. The target is the one set by
  // insn_freeze_target above, so this table has to run after that one.
  expect_cases({
      {"insn_freeze_snapshot", "{}",
       "{\"id\":1,\"ok\":true,\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"tcb\":\"0x00000000\","
       "\"target\":\"0x80015000\",\"regs\":{" +
           regs + "}}\n\n"},
      {"ra_load_watch", R"({"value":"0x8001ABCD"})",
       "{\"id\":1,\"ok\":true,\"watch\":\"0x8001ABCD\",\"valid\":0,\"load_pc\":\"0x00000000\",\"insn\":\"0x00000000\","
       "\"before_ra\":\"0x00000000\",\"src_addr\":\"0x00000000\",\"regs\":{" +
           regs + "}}\n\n"},
  });
  // Disarms the freeze, the watches and the gate. They are global and the interpreter would act on
  // them in later tests.
  g_insn_freeze_addr = g_insn_freeze_nth = 0;
  g_insn_freeze_on_target = g_ra_load_watch = 0;
  g_s3_smear_lo = g_s3_smear_hi = g_s3_smear_excl = 0;
  g_insn_gate_lo = g_insn_gate_hi = 0;
}

TEST_F(Control, CallReturnWatchForms) {
  // Arms the window directly, so the first request can be a plain query and the second can show
  // that a refused change keeps this window.
  g_callret_lo = 0x80010000;
  g_callret_hi = 0x80020000;
  g_callret_seq = 0;
  // Each row works on the window left by the one before. lo alone is refused without touching it,
  // except that lo 0 alone disarms. A window with hi not above lo is stored but does not record,
  // and the reply says so in a note.
  expect_cases({
      {"callret_watch", "{}",
       "{\"id\":1,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"total\":0,\"entries\":[]}\n"},
      {"callret_watch", R"({"lo":"0x1000"})",
       "{\"id\":1,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\","
       "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n\n"},
      {"callret_watch", R"({"lo":"0x1000","hi":"0x1000"})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00001000\",\"armed\":false,"
       "\"note\":\"empty window (hi <= lo) - NOT recording\"}\n\n"},
      {"callret_watch", R"({"lo":"0x1000","hi":"0x2000","disarm":true})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x00001000\",\"hi\":\"0x00002000\",\"armed\":true}\n\n"},
      {"callret_watch", R"({"disarm":1,"lo":"5","hi":"9"})",
       "{\"id\":1,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n"},
      {"callret_watch", R"({"lo":"0x10","hi":"0x20"})",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x00000010\",\"hi\":\"0x00000020\",\"armed\":true}\n\n"},
      {"callret_watch", R"({"lo":0})",
       "{\"id\":1,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
       "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n"},
  });
  // 100 calls: the 64 newest, oldest first.
  g_callret_lo = 0x10;
  g_callret_hi = 0x20;
  // Fills the ring as the recorder would, with slot s % 64. Records 64 to 99 overwrite slots 0 to
  // 35, so 36 to 99 remain and the oldest sits in slot 100 % 64 = 36, in the middle of the array.
  for (uint64_t s = 0; s < 100; ++s) {
    CallretRecord& r = g_callret_ring[s % CALLRET_RING_SIZE];
    r = CallretRecord{};
    // Large numbers here and in the fields below make each entry long, so that 64 of them also
    // test the space for the reply.
    r.cycle = 0xFFFFFFFFFFFFull + s;
    r.frame = static_cast<uint32_t>(s);
    r.pc = 0xFFFFFFFF;
    r.outcome = 4000000000u;
  }
  // The count of all records ever made, not an index. The dump takes both the total and the place
  // of the oldest entry from it, so it is set after the ring is filled.
  g_callret_seq = 100;
  const std::string dump = run("callret_watch", "{}");
  EXPECT_EQ(reply_py(dump, "[d['total'], len(d['entries']), d['entries'][0]['f'], d['entries'][-1]['f'], "
                           "list(d['entries'][0].keys())[-8:]]"),
            "[100, 64, 36, 99, [\"bail\", \"rfe\", \"esc\", \"in_exc\", \"dstatic\", \"dblocks\", \"dexc\", "
            "\"last_func\"]]");
  // Disarms the window and empties the ring, so the made-up records do not show up in a later
  // dump.
  g_callret_lo = g_callret_hi = 0;
  g_callret_seq = 0;
}

}  // namespace
