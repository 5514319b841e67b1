/*
 * Records PCM frames and audio events in rings and reads them back as statistics, event copies or
 * WAV files. Positions are running totals masked to the ring size, so one number gives both how
 * much was logged and where the next item goes. Writers first make sure the rings exist, then
 * store the data and only then release the new total; readers acquire the total and work back from
 * it. Each event carries tap 0's frame total and the last noted frame number, which ties the event
 * log to the samples.
 */
#include "runtime/spu/audio_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "platform/pages.h"
#include "runtime/debug/recorder_pages.h"

namespace {

constexpr uint64_t kTapMask = AUDIO_TRACE_TAP_FRAMES - 1;
constexpr uint64_t kEventMask = AUDIO_TRACE_EVENTS - 1;
constexpr int32_t kDefaultRate = 44100;
// Masking equals a modulo only for powers of two. With 4,194,304 frames, total 4,194,305 lands on
// position 1.
static_assert((AUDIO_TRACE_TAP_FRAMES & kTapMask) == 0 && (AUDIO_TRACE_EVENTS & kEventMask) == 0);
static_assert(sizeof(AudioTraceEvent) == 32);

// Matches one interleaved left and right pair of the callers' sample arrays, so whole runs can be
// copied with memcpy.
struct Frame {
  int16_t l, r;
};

// One writer per tap, so the counters are plain loads and stores; they are
// atomics because tap 2's writer is the audio thread. frames is published
// (release) after the samples it counts.
struct Tap {
  Frame* pcm;
  std::atomic<uint64_t> frames;
  std::atomic<uint64_t> nonzero;
  std::atomic<uint64_t> audible;
  std::atomic<int32_t> peak;
  RecorderAhead pages;  // the tap's writer only
};

Tap s_taps[AUDIO_TRACE_TAPS];
AudioTraceEvent* s_events;
RecorderAhead s_event_pages;
std::atomic<uint64_t> s_event_head;
std::atomic<uint32_t> s_noted_frame;
int32_t s_tap_rate[AUDIO_TRACE_TAPS] = {kDefaultRate, kDefaultRate, kDefaultRate, kDefaultRate};

// Plain variables, unlike the tap counters: they are changed only by audio_trace_event and
// audio_trace_init.
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
uint32_t s_queue_hiwater;
// Starts at the maximum so the first RENDER event always lowers it or matches it; the statistics
// report this starting value as 0.
uint32_t s_queue_lowater = 0xFFFFFFFFu;

// The rings exist before any append can run: the first caller on any thread
// allocates them once (a function-local static is initialised exactly once).
bool rings_ready() {
  // The outcome is kept for good: after a failed allocation, later calls return false without
  // trying again.
  static const bool ready = [] {
    void* pcm[AUDIO_TRACE_TAPS];
    for (uint32_t t = 0; t < AUDIO_TRACE_TAPS; ++t)
      pcm[t] = recorder_pages_alloc(&s_taps[t].pages, AUDIO_TRACE_TAP_FRAMES, sizeof(Frame));
    void* events = recorder_pages_alloc(&s_event_pages, AUDIO_TRACE_EVENTS, sizeof(AudioTraceEvent));
    bool all = events != nullptr;
    for (void* p : pcm) all = all && p != nullptr;
    // All or nothing: if one ring is missing the others are given back, and the ring pointers are
    // never set.
    if (!all) {
      for (void* p : pcm) platform_pages_free(p, AUDIO_TRACE_TAP_FRAMES * sizeof(Frame));
      platform_pages_free(events, AUDIO_TRACE_EVENTS * sizeof(AudioTraceEvent));
      return false;
    }
    for (uint32_t t = 0; t < AUDIO_TRACE_TAPS; ++t) s_taps[t].pcm = static_cast<Frame*>(pcm[t]);
    s_events = static_cast<AudioTraceEvent*>(events);
    return true;
  }();
  return ready;
}

// Stores count frames (zeros for a null source) after the tap's newest, in
// pieces that end at the ring's end; publish then counts them.
void append(Tap& t, const int16_t* frames, int32_t count) {
  const uint64_t total = t.frames.load(std::memory_order_relaxed);
  // Passes the position of the last frame about to be written, before any of them is stored.
  recorder_pages_note(&t.pages, (total + uint64_t(count) - 1) & kTapMask);
  uint64_t done = 0;
  while (done < uint64_t(count)) {
    const uint64_t pos = (total + done) & kTapMask;
    uint64_t piece = AUDIO_TRACE_TAP_FRAMES - pos;
    if (piece > uint64_t(count) - done) piece = uint64_t(count) - done;
    if (frames)
      std::memcpy(t.pcm + pos, frames + 2 * done, piece * sizeof(Frame));
    else
      std::memset(t.pcm + pos, 0, piece * sizeof(Frame));
    done += piece;
  }
}

void publish(Tap& t, int32_t count) {
  // The release pairs with the acquire in the readers: whoever sees the new total also sees the
  // samples stored before it.
  t.frames.store(t.frames.load(std::memory_order_relaxed) + uint64_t(count), std::memory_order_release);
}

// Widens before negating, because 32768, the magnitude of -32768, does not fit in 16 bits.
inline uint32_t magnitude(int16_t s) { return s < 0 ? uint32_t(-int32_t(s)) : uint32_t(s); }

// Writes byte by byte, so the header fields come out little-endian on any host.
void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

extern "C" {

void audio_trace_init(void) {
  rings_ready();
  // Old samples stay in memory, but readers go by these totals and no longer reach them.
  for (Tap& t : s_taps) {
    t.frames.store(0);
    t.nonzero.store(0);
    t.audible.store(0);
    t.peak.store(0);
  }
  s_event_head.store(0);
  s_noted_frame.store(0);
  s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
  s_queue_hiwater = 0;
  s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(uint32_t tap, int32_t rate) {
  if (tap < AUDIO_TRACE_TAPS && rate != 0) s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap < AUDIO_TRACE_TAPS ? s_tap_rate[tap] : kDefaultRate; }

void audio_trace_note_frame(uint32_t frame) { s_noted_frame.store(frame, std::memory_order_release); }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
  if (tap >= AUDIO_TRACE_TAPS || !frames || count < 1 || !rings_ready()) return;
  Tap& t = s_taps[tap];
  uint64_t nonzero = 0, audible = 0;
  uint32_t peak = uint32_t(t.peak.load(std::memory_order_relaxed));
  // The louder channel speaks for the frame, so a frame counts once. The pair -300 and 10 has
  // magnitude 300 and is both nonzero and audible, while 256 is only nonzero.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t ml = magnitude(frames[2 * i]), mr = magnitude(frames[2 * i + 1]);
    const uint32_t m = ml > mr ? ml : mr;
    nonzero += m != 0;
    audible += m > 256;
    peak = m > peak ? m : peak;
  }
  append(t, frames, count);
  t.nonzero.store(t.nonzero.load(std::memory_order_relaxed) + nonzero, std::memory_order_relaxed);
  t.audible.store(t.audible.load(std::memory_order_relaxed) + audible, std::memory_order_relaxed);
  t.peak.store(int32_t(peak), std::memory_order_relaxed);
  // Comes last, so a reader that acquires the new frame total also sees statistics that include
  // these frames.
  publish(t, count);
}

void audio_trace_silence(uint32_t tap, int32_t count) {
  if (tap >= AUDIO_TRACE_TAPS || count < 1 || !rings_ready()) return;
  // Zeros leave every statistic but the frame count as it is.
  append(s_taps[tap], nullptr, count);
  publish(s_taps[tap], count);
}

void audio_trace_event(uint16_t kind, int32_t a, uint32_t b) {
  if (!rings_ready()) return;
  const uint64_t head = s_event_head.load(std::memory_order_relaxed);
  recorder_pages_note(&s_event_pages, head & kEventMask);
  AudioTraceEvent& e = s_events[head & kEventMask];
  // The sequence number is the head before this event, so it also gives the entry's ring position
  // once masked.
  e.seq = head;
  e.smp = s_taps[AUDIO_TAP_SPU_OUT].frames.load(std::memory_order_relaxed);
  e.frame = s_noted_frame.load(std::memory_order_relaxed);
  e.kind = kind;
  e.zero = 0;
  e.a = a;
  e.b = b;
  // The head moves only after the entry is filled, so a reader that acquires it finds a complete
  // event.
  s_event_head.store(head + 1, std::memory_order_release);
  // Only the kinds listed here feed the pump statistics; for RENDER, b is the queue fill that
  // moves the high and low marks. Other kinds are just stored.
  switch (kind) {
    case AUDIO_EV_RENDER:
      ++s_pump_calls;
      if (b > s_queue_hiwater) s_queue_hiwater = b;
      if (b < s_queue_lowater) s_queue_lowater = b;
      break;
    case AUDIO_EV_SKIP: ++s_pump_skips; break;
    case AUDIO_EV_UNDERRUN: ++s_underruns; break;
    case AUDIO_EV_MUTE: ++s_mute_events; break;
    case AUDIO_EV_UNMUTE: ++s_unmute_events; break;
    default: break;
  }
}

void audio_trace_get_stats(AudioTraceStats* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  for (uint32_t i = 0; i < AUDIO_TRACE_TAPS; ++i) {
    out->frames[i] = s_taps[i].frames.load(std::memory_order_acquire);
    out->nonzero[i] = s_taps[i].nonzero.load(std::memory_order_relaxed);
    out->audible[i] = s_taps[i].audible.load(std::memory_order_relaxed);
    out->peak[i] = s_taps[i].peak.load(std::memory_order_relaxed);
  }
  out->pump_calls = s_pump_calls;
  out->pump_skips = s_pump_skips;
  out->underruns = s_underruns;
  out->queue_hiwater = s_queue_hiwater;
  out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
  out->mutes = s_mute_events;
  out->unmutes = s_unmute_events;
  out->events_total = s_event_head.load(std::memory_order_acquire);
}

uint64_t audio_trace_tap_total(uint32_t tap) {
  return tap < AUDIO_TRACE_TAPS ? s_taps[tap].frames.load(std::memory_order_acquire) : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head.load(std::memory_order_acquire); }

uint64_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count) {
  if (!out || count == 0) return 0;
  const uint64_t head = s_event_head.load(std::memory_order_acquire);
  // Limited by the request, by what was logged and by the ring. With head 524,298 and a request
  // for 600,000, n is 524,288 and the first event copied has sequence number 10.
  uint64_t n = count;
  if (n > head) n = head;
  if (n > AUDIO_TRACE_EVENTS) n = AUDIO_TRACE_EVENTS;
  for (uint64_t i = 0; i < n; ++i) out[i] = s_events[(head - n + i) & kEventMask];
  return n;
}

int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start_frame, uint64_t max_frames) {
  if (tap >= AUDIO_TRACE_TAPS || !path || !path[0]) return -1;
  const Tap& t = s_taps[tap];
  const uint64_t total = t.frames.load(std::memory_order_acquire);
  // Also covers rings that were never allocated: their total is 0, so pcm is not touched.
  if (total == 0) return -1;
  // With total 5,000,000, the ring holds 4,194,304 frames and the oldest is 805,696. A start_frame
  // of 100 is moved up to that, while 900,000 is kept and leaves 4,100,000 frames.
  uint64_t held = total < AUDIO_TRACE_TAP_FRAMES ? total : AUDIO_TRACE_TAP_FRAMES;
  uint64_t start = total - held;
  if (start_frame >= 0) {
    if (uint64_t(start_frame) > start) start = uint64_t(start_frame);
    if (start >= total) return -1;
    held = total - start;
  }
  uint64_t count = (max_frames == 0 || max_frames > held) ? held : max_frames;
  if (count > AUDIO_TRACE_TAP_FRAMES) count = AUDIO_TRACE_TAP_FRAMES;

  // The whole file is built first and written through the atomic writer:
  // a failed dump leaves an earlier file of that name as it was.
  const uint32_t rate = uint32_t(s_tap_rate[tap]);
  // Four bytes a frame; a full ring gives 16,777,216 bytes, well within 32 bits.
  const uint32_t data_bytes = uint32_t(count * 4);
  uint8_t* file = static_cast<uint8_t*>(std::malloc(size_t{data_bytes} + 44));
  if (!file) return -1;
  uint8_t* h = file;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36 of the 44 header
  // bytes.
  put_le32(h + 4, data_bytes + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  // The format chunk: 16 bytes long, PCM, two channels, the rate, bytes per second (176,400 at
  // 44,100), 4 bytes a frame and 16 bits a sample.
  put_le32(h + 16, 16);
  put_le16(h + 20, 1);
  put_le16(h + 22, 2);
  put_le32(h + 24, rate);
  put_le32(h + 28, rate * 4);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
  uint64_t done = 0;
  while (done < count) {
    const uint64_t pos = (start + done) & kTapMask;
    // A range that crosses the ring's end is copied in two pieces, which puts the frames in time
    // order in the file.
    uint64_t piece = AUDIO_TRACE_TAP_FRAMES - pos;
    if (piece > count - done) piece = count - done;
    std::memcpy(file + 44 + done * sizeof(Frame), t.pcm + pos, piece * sizeof(Frame));
    done += piece;
  }
  const bool written = platform::write_file_atomic(path, file, size_t{data_bytes} + 44);
  std::free(file);
  return written ? int64_t(count) : -1;
}

}  // extern "C"
