/*
 * Answers debug commands about the sound chip and the audio path, copying state, sound RAM or
 * recorded events out of the SPU and audio-trace modules and formatting one JSON reply per
 * request. Handlers with a count or length clamp it before sizing a temporary array, then format
 * what the module actually returned. Event listings go through a text buffer sized from that
 * number, and the array is released before the reply is sent or an error returned. Only the WAV
 * command has a file written, and it checks the path first. No state is kept here between calls.
 */
#include "runtime/debug/debug_cmd_spu.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

namespace {

using ull = unsigned long long;

// message goes into the JSON unescaped, so callers must pass text without quotes or backslashes.
void send_err(int id, const char* message) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, message);
}

// The kind number is the index; 0 and anything past the last name read ?. A new kind needs its
// name in place and a higher bound.
const char* spu_event_kind(unsigned kind) {
  static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
  return kind < 6 ? names[kind] : "?";
}

const char* audio_event_kind(unsigned kind) {
  static const char* const names[] = {"?",    "REG",    "RENDER",  "SKIP",    "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
  return kind < 11 ? names[kind] : "?";
}

// A listing sent as one line through the "%s" format.
void send_listing(DebugText* t) {
  // Sending through %s keeps a percent sign in the text from being taken as a conversion. The text
  // is freed next, so callers must not use it afterwards.
  debug_server_send_fmt("%s", t->text());
  debug_text_free(t);
}

// "start" and "count" of audio_wav: 64-bit literals when present.
int64_t wide_field(const char* line, const char* key, int64_t fallback) {
  char text[32];
  if (!json_get_str(line, key, text, sizeof text)) return fallback;
  // Base 0 takes decimal, 0x hex and leading-zero octal: 0x100 is 256 and 010 is 8. A value that
  // is present but not a number gives 0, not the fallback.
  return std::strtoll(text, nullptr, 0);
}

}  // namespace

extern "C" {

void handle_spu_status(int id, const char*) {
  SpuDebugInfo d{};
  spu_debug_info(&d);
  SpuGlobalState g{};
  spu_get_global_state(&g);
  // The X widths are only minimums, so the masks cap the digits: 24 bits, one per voice, for six
  // digits and 20 bits for five. The casts on cd_l and cd_r show them signed, 0xFFFF as -1.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
      "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
      "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
      "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
      "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, d.ctrl, d.active_mask & 0xFFFFFFu, d.main_l, d.main_r, static_cast<int16_t>(d.cd_l),
      static_cast<int16_t>(d.cd_r), d.key_on_count, static_cast<ull>(d.render_frames),
      static_cast<ull>(d.nonzero_frames), d.last_peak, d.peak, d.cd_frames, static_cast<ull>(d.cd_push_frames),
      static_cast<ull>(d.cd_overflow_frames), static_cast<ull>(d.cd_underflow_frames), g.pmon & 0xFFFFFFu,
      g.non & 0xFFFFFFu, g.eon & 0xFFFFFFu, g.endx & 0xFFFFFFu, g.irq_flag, g.irq_addr & 0xFFFFFu, g.reverb_on,
      g.reverb_mbase & 0xFFFFFu, g.reverb_cur & 0xFFFFFu, g.capture_pos & 0xFFFu, g.noise_lfsr,
      g.sweep_l_mask & 0xFFFFFFu, g.sweep_r_mask & 0xFFFFFFu, g.sweep_main);
}

void handle_spu_voices(int id, const char*) {
  SpuGlobalState g{};
  spu_get_global_state(&g);
  DebugText t;
  // Shared by the header and 24 voices, which leaves over 600 bytes for each voice. More keys per
  // voice draw on that margin.
  if (!debug_text_open(&t, 16384)) return send_err(id, "alloc");
  t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
        "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"active_mask\":\"0x%06X\",\"voices\":[",
        id, g.ctrl, g.main_l, g.main_r, g.kon, g.koff, g.pmon, g.non, g.eon, g.endx, g.active_mask);
  for (uint32_t v = 0; v < 24; ++v) {
    SpuVoiceState s{};
    spu_get_voice_state(v, &s);
    // start and loop are scaled by 8 into byte addresses, so 0x0200 prints as 0x01000, while
    // cur_addr and repeat_addr print as they stand. The cast on env keeps a negative level to four
    // digits instead of eight.
    t.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
          "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
          "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
          "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
          v ? "," : "", static_cast<int>(v), s.active, s.vol_l, s.vol_r, s.pitch, s.start * 8u, s.loop * 8u,
          s.adsr_lo, s.adsr_hi, s.cur_addr, s.repeat_addr, s.flags, s.sample_idx, s.phase,
          static_cast<uint16_t>(s.env), s.env_phase, s.vol_cur_l, s.vol_cur_r);
  }
  t.add("]}");
  debug_text_send(&t);
}

// Dumps up to 4096 bytes of sound RAM as uppercase hex. The reply's len is the number copied, so a
// read that yields nothing still answers ok, with len 0 and an empty hex.
void handle_spu_ram(int id, const char* line) {
  int addr = 0, len = 16;
  debug_field_int(line, "addr", &addr);
  debug_field_int(line, "len", &len);
  len = debug_clamp(len, 1, 4096);
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(len)));
  char* hex = static_cast<char*>(std::malloc(static_cast<size_t>(len) * 2 + 1));
  // One allocation may have succeeded without the other. free accepts null, so both are released
  // without telling them apart.
  if (!bytes || !hex) {
    std::free(bytes);
    std::free(hex);
    return send_err(id, "alloc");
  }
  // A negative address reads nothing, as one past the end of sound RAM.
  const uint32_t copied = addr < 0 ? 0 : spu_ram_peek(static_cast<uint32_t>(addr), bytes, static_cast<uint32_t>(len));
  static const char digits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < copied; ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 15];
  }
  // copied can be less than len, so the terminator goes after the last digit written: 3 bytes end
  // at hex[6].
  hex[2 * copied] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id,
                        static_cast<uint32_t>(addr), copied, hex);
  std::free(bytes);
  std::free(hex);
}

void handle_spu_events(int id, const char* line) {
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, 4096);
  SpuEvent* events = static_cast<SpuEvent*>(std::malloc(static_cast<size_t>(count) * sizeof(SpuEvent)));
  if (!events) return send_err(id, "alloc");
  const uint32_t copied = static_cast<uint32_t>(spu_event_get(events, static_cast<uint32_t>(count)));
  DebugText t;
  // Sized from the events returned, not the count asked for: 256 bytes each, plus 256 for the JSON
  // around them. 10 events take 2816.
  if (!debug_text_open(&t, static_cast<size_t>(copied) * 256 + 256)) {
    std::free(events);
    return send_err(id, "alloc");
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, static_cast<ull>(spu_event_total()),
        copied);
  for (uint32_t i = 0; i < copied; ++i) {
    const SpuEvent& e = events[i];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
          "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
          i ? "," : "", static_cast<ull>(e.seq), e.frame, spu_event_kind(e.kind), e.voice, e.pitch, e.addr,
          e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  t.add("]}");
  // The formatted text no longer needs the array, so it can go before the send.
  std::free(events);
  send_listing(&t);
}

void handle_spu_events_reset(int id, const char*) {
  spu_event_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Combines the trace module's counters with the host's output figures. The reply has two underruns
// keys: the outer one comes from the trace, the one inside out from the host hook.
void handle_audio_stats(int id, const char*) {
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  // Zeros are what the reply shows for any value the hook doesn't write; legacy at 0 reads as
  // bridge-pull.
  double fill_ms = 0, target_ms = 0, correction = 0;
  uint64_t underruns = 0, overflows = 0;
  int legacy = 0, host_rate = 0;
  const int active = g_psx_host.diag.audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy,
                                         &host_rate);
  // The position is the tap number, which also indexes the counters and goes to
  // audio_trace_tap_rate, so the order must match the trace module's.
  static const char* const names[3] = {"spu_out", "cd_in", "host"};
  char taps[3][192];
  for (uint32_t i = 0; i < 3; ++i) {
    std::snprintf(taps[i], sizeof taps[i],
                  "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                  names[i], static_cast<ull>(s.frames[i]), static_cast<ull>(s.nonzero[i]),
                  static_cast<ull>(s.audible[i]), s.peak[i], static_cast<unsigned>(audio_trace_tap_rate(i)));
  }
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
      "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
      "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
      "\"overflow_drops\":%llu,\"correction\":%.5f}}",
      id, taps[0], taps[1], taps[2], static_cast<ull>(s.pump_calls), static_cast<ull>(s.pump_skips),
      static_cast<ull>(s.underruns), s.queue_hiwater, s.queue_lowater, static_cast<ull>(s.mutes),
      static_cast<ull>(s.unmutes), static_cast<ull>(s.events_total), active, legacy ? "legacy-push" : "bridge-pull",
      host_rate, fill_ms, target_ms, static_cast<ull>(underruns), static_cast<ull>(overflows), correction);
}

void handle_audio_wav(int id, const char* line) {
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path)) return send_err(id, "missing path");
  // This has to come before the dump, which is the step that writes to the path.
  if (!platform::path_confined_to(".", path)) {
    return send_err(id, "path refused (relative path inside the run folder only)");
  }
  int tap = 0;
  debug_field_int(line, "tap", &tap);
  // Read as 64-bit because debug_field_int fills an int, too narrow for large frame positions. A
  // missing start is passed on as -1 and a missing count as 0.
  const int64_t start = wide_field(line, "start", -1);
  const int64_t count = wide_field(line, "count", 0);
  const int64_t frames =
      audio_trace_dump_wav(static_cast<uint32_t>(tap), path, start, static_cast<uint64_t>(count));
  // A negative result is the failure signal; 0 frames still answers ok.
  if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                        static_cast<long long>(frames), static_cast<unsigned>(audio_trace_tap_rate(static_cast<uint32_t>(tap))),
                        static_cast<ull>(audio_trace_tap_total(static_cast<uint32_t>(tap))));
}

void handle_audio_events(int id, const char* line) {
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, 8192);
  AudioTraceEvent* events =
      static_cast<AudioTraceEvent*>(std::malloc(static_cast<size_t>(count) * sizeof(AudioTraceEvent)));
  if (!events) return send_err(id, "alloc");
  const uint32_t copied = static_cast<uint32_t>(audio_trace_events_get(events, static_cast<uint32_t>(count)));
  DebugText t;
  // At 192 bytes an event the full 8192 come to about 1.5 MB. A longer entry format needs a larger
  // factor here.
  if (!debug_text_open(&t, static_cast<size_t>(copied) * 192 + 256)) {
    std::free(events);
    return send_err(id, "alloc");
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
        static_cast<ull>(audio_trace_events_total()), copied);
  for (uint32_t i = 0; i < copied; ++i) {
    const AudioTraceEvent& e = events[i];
    // The cast prints a as 32 bits, so -1 shows as 0xFFFFFFFF.
    t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
          static_cast<ull>(e.seq), static_cast<ull>(e.smp), e.frame, audio_event_kind(e.kind),
          static_cast<uint32_t>(e.a), e.b);
  }
  t.add("]}");
  std::free(events);
  send_listing(&t);
}

}  // extern "C"
