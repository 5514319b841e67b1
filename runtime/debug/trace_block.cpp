/*
 * Manages the zero-filled memory behind trace rings through an allocator that tests can swap, and
 * answers dump requests for rings without records. The presence of the pages decides between an
 * error and an empty dump.
 */
#include "runtime/debug/trace_block.h"

#include "platform/pages.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"

namespace {

void* (*s_alloc)(size_t) = platform_pages_alloc;

}  // namespace

extern "C" {

void trace_block_alloc(TraceBlock* block, size_t bytes) {
  if (block->pages) return;
  block->pages = s_alloc(bytes);
  // A failed allocation leaves size 0 beside the null pointer, and a later call tries again.
  block->bytes = block->pages ? bytes : 0;
}

int trace_block_present(const TraceBlock* block) { return block->pages != nullptr; }

void trace_block_reset(TraceBlock* block) { platform_pages_zero(block->pages, block->bytes); }

void trace_block_empty_dump(int id, const TraceBlock* block, const char* missing, size_t text_size,
                            const char* body) {
  if (!block->pages) return send_error(id, missing);
  DebugText t;
  if (!debug_text_open(&t, text_size)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,%s}", id, body);
  debug_text_send(&t);
}

void trace_block_set_alloc_for_tests(void* (*alloc)(size_t bytes)) {
  s_alloc = alloc ? alloc : platform_pages_alloc;
}

}  // extern "C"
