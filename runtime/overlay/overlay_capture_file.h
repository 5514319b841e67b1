/* The overlay capture file "overlay_captures.json" and the places a capture
 * is kept: the latest file at the capture path, a content-addressed store
 * beside it ("<path>.d/<FNV-1a 64>.json") and the optional durable history
 * (an addendum of JSON lines, and immutable copies in a project folder).
 * Called by the preserve writer, the periodic writer and the emulation
 * thread; the store and latest-file steps and the history are serialised. */
#ifndef PSX_OVERLAY_OVERLAY_CAPTURE_FILE_H
#define PSX_OVERLAY_OVERLAY_CAPTURE_FILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* History set-up: enabled, persist folder (NULL or empty: none), game id. */
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

#ifdef __cplusplus
}

#include <string>

namespace psx_overlay {

// Writes the capture of the selected pages and commits it to the store, the
// latest file (unless a newer snapshot got there first) and the history.
// The content hash, or 0 when it could not be written and stored.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages,
                                   const uint32_t* dispatch_bits, const uint32_t* exec_bits,
                                   const uint8_t* ram, const char* reason, uint64_t sequence);

// The capture text itself (what write_and_commit_snapshot writes).
std::string capture_json(uint32_t word_count, const uint32_t* pages, const uint32_t* dispatch_bits,
                         const uint32_t* exec_bits, const uint8_t* ram);
uint64_t capture_fnv1a(const void* data, size_t size, uint64_t hash);
constexpr uint64_t kCaptureFnvBasis = 0x14650FB0739D0383ull;

// Set by the capture path setter; read under the commit lock.
void capture_file_set_path(const char* path);

}  // namespace psx_overlay
#endif

#endif
