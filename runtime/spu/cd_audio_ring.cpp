/*
 * Queues stereo CD frames in a fixed ring, filled in blocks by push and emptied one frame at a
 * time by take. When a push does not fit, the oldest frames give way to the new ones. Each push
 * also goes to the audio trace as samples and as an event, and counters keep what was pushed, lost
 * or missing.
 */
#include "runtime/spu/cd_audio_ring.h"

#include <cstring>

#include "psx_runtime.h"
#include "runtime/spu/audio_trace.h"

namespace {

constexpr uint32_t kFrames = SPU_CD_RING_FRAMES;

int16_t s_ring[kFrames * 2];
uint32_t s_read_pos = 0;
uint32_t s_write_pos = 0;
// Tells a full ring from an empty one, since the read and write positions are equal in both cases.
uint32_t s_frame_count = 0;
uint64_t s_push_frames = 0;
uint64_t s_overflow_frames = 0;
uint64_t s_underflow_frames = 0;
// Frames written since the last reset, capped at the ring: a reset zeroes
// only what was touched (most resets find the ring nearly untouched).
uint32_t s_touched = 0;

}  // namespace

extern "C" {

void spu_cd_audio_reset(void) {
  std::memset(s_ring, 0, size_t{s_touched} * 2 * sizeof(int16_t));
  s_touched = 0;
  s_read_pos = s_write_pos = 0;
  s_frame_count = 0;
  s_push_frames = s_overflow_frames = s_underflow_frames = 0;
}

void spu_cd_audio_push(const int16_t* frames, int32_t count) {
  if (!frames || count < 1) return;
  uint32_t n = static_cast<uint32_t>(count);
  // A block larger than the ring keeps only its newest frames; the skipped ones count as overflow,
  // not as pushed.
  if (n > kFrames) {
    s_overflow_frames += n - kFrames;
    frames += size_t{n - kFrames} * 2;
    n = kFrames;
  }
  // Makes room by moving the read position past the oldest frames: pushing 10 with 3 free drops 7.
  if (s_frame_count + n > kFrames) {
    uint32_t excess = s_frame_count + n - kFrames;
    s_read_pos = (s_read_pos + excess) % kFrames;
    s_frame_count -= excess;
    s_overflow_frames += excess;
  }
  uint32_t first = kFrames - s_write_pos;
  if (first > n) first = n;
  std::memcpy(&s_ring[size_t{s_write_pos} * 2], frames, size_t{first} * 2 * sizeof(int16_t));
  if (n > first) {
    std::memcpy(s_ring, frames + size_t{first} * 2, size_t{n - first} * 2 * sizeof(int16_t));
    // A wrapped write reaches both ends of the ring, so the next reset has to clear all of it.
    s_touched = kFrames;
  } else if (s_write_pos + n > s_touched) {
    s_touched = s_write_pos + n;
  }
  s_write_pos = (s_write_pos + n) % kFrames;
  s_frame_count += n;
  s_push_frames += n;

  // Uses the trimmed pointer and count, so the trace holds only frames that entered the ring.
  audio_trace_pcm(AUDIO_TAP_CD_IN, frames, static_cast<int32_t>(n));
  audio_trace_event(AUDIO_EV_CD_PUSH, static_cast<int32_t>(static_cast<uint32_t>(psx_get_cycle_count())),
                    s_frame_count);
}

void spu_cd_audio_take(int cd_audio_enabled, int16_t* left, int16_t* right) {
  if (s_frame_count > 0) {
    *left = s_ring[size_t{s_read_pos} * 2];
    *right = s_ring[size_t{s_read_pos} * 2 + 1];
    s_read_pos = s_read_pos + 1 == kFrames ? 0 : s_read_pos + 1;
    --s_frame_count;
    return;
  }
  *left = *right = 0;
  // An empty ring counts as an underflow only if CD audio is enabled and something was pushed
  // since the last reset.
  if (cd_audio_enabled && s_push_frames != 0) ++s_underflow_frames;
}

void spu_cd_audio_get_stats(SpuCdAudioStats* out) {
  if (!out) return;
  std::memset(out, 0, sizeof(*out));
  out->frame_count = s_frame_count;
  out->read_pos = s_read_pos;
  out->write_pos = s_write_pos;
  out->push_frames = s_push_frames;
  out->overflow_frames = s_overflow_frames;
  out->underflow_frames = s_underflow_frames;
}

// Copies the oldest queued frames without removing them. out needs room for two samples per frame
// returned.
uint32_t spu_cd_audio_peek(int16_t* out, uint32_t max) {
  if (!out) return 0;
  uint32_t n = max < s_frame_count ? max : s_frame_count;
  uint32_t pos = s_read_pos;
  for (uint32_t i = 0; i < n; ++i) {
    out[i * 2] = s_ring[size_t{pos} * 2];
    out[i * 2 + 1] = s_ring[size_t{pos} * 2 + 1];
    pos = pos + 1 == kFrames ? 0 : pos + 1;
  }
  return n;
}

}  // extern "C"
