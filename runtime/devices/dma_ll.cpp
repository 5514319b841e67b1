#include "runtime/devices/dma_ll.h"

#include <cstring>

namespace {

inline uint32_t resolve(const GpuLlOps* ops, void* user, uint32_t a) {
  return ops->resolve_address ? ops->resolve_address(user, a) : a;
}

inline int begin(const GpuLlOps* ops, void* user, uint32_t node, uint32_t count) {
  return ops->begin_node ? ops->begin_node(user, node, count) != 0 : 1;
}

void finish(GpuLinkedList* s, const GpuLlOps* ops, void* user) {
  s->active = 0;
  s->phase = 0;
  s->wait = 0;
  if (ops->complete) ops->complete(user, s->limit_hit);
}

// A header (phase 1) or the beginning of a node (phase 2); sets the wait
// before the next step.
void step(GpuLinkedList* s, const GpuLlOps* ops, void* user) {
  if (s->phase == 2) {
    s->emit = uint8_t(begin(ops, user, s->node, s->count));
    s->phase = 3;
    s->wait = 1;
    return;
  }
  if (s->nodes >= s->limit) {
    s->limit_hit = 1;
    finish(s, ops, user);
    return;
  }
  s->node = resolve(ops, user, s->node);
  const uint32_t header = ops->read_word(user, s->node);
  if (ops->observe_header) ops->observe_header(user, s->node, header);
  s->count = header >> 24;
  s->next = header & DMA_LL_END;
  s->emitted = 0;
  ++s->nodes;
  ++s->steps;
  if (s->count > 0) {
    s->phase = 2;
    s->emit = 1;
    s->wait = 0;  // the node begins in the same cycle
    return;
  }
  ++s->empty_nodes;
  s->emit = uint8_t(begin(ops, user, s->node, 0));
  if (s->next == DMA_LL_END) {
    finish(s, ops, user);
    return;
  }
  s->node = resolve(ops, user, s->next);
  s->wait = 1;
}

// The words of the current node from this step on, one per cycle, as far as
// the cycles reach: the same steps as phase 3 one at a time.
void emit_words(GpuLinkedList* s, uint32_t* cycles, const GpuLlOps* ops, void* user) {
  uint32_t n = s->count - s->emitted;
  if (n - 1 > *cycles) n = *cycles + 1;  // this step is paid; each further word costs a cycle
  *cycles -= n - 1;
  const uint32_t first = s->node + 4 * s->emitted + 4;
  if (s->emit && ops->emit_word) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t a = resolve(ops, user, first + 4 * i);
      ops->emit_word(user, a, ops->read_word(user, a));
    }
  }
  s->emitted += n;
  s->steps += n;
  s->wait = 1;
  if (s->emitted < s->count) return;
  if (s->next == DMA_LL_END) {
    finish(s, ops, user);
    return;
  }
  s->phase = 1;
  s->node = resolve(ops, user, s->next);
}

}  // namespace

extern "C" {

void dma_gpu_ll_start(GpuLinkedList* s, uint32_t head, uint32_t limit) {
  std::memset(s, 0, sizeof *s);
  s->active = 1;
  s->phase = 1;
  s->head = head;
  s->node = head;
  s->wait = 1;
  s->limit = limit;
  s->empty_nodes = -1;
}

void dma_gpu_ll_cancel(GpuLinkedList* s) { std::memset(s, 0, sizeof *s); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedList* s) {
  if (!s->active) return 0xFFFFFFFFu;
  return s->wait == 0 ? 1u : s->wait;
}

uint32_t dma_gpu_ll_words_short_of_end(const GpuLinkedList* s) {
  if (!s->active || s->phase != 3 || s->wait != 1) return 0;
  const uint32_t left = s->count - s->emitted;
  return s->next == DMA_LL_END ? left - 1 : left;
}

void dma_gpu_ll_advance(GpuLinkedList* s, uint32_t cycles, const GpuLlOps* ops, void* user) {
  if (!ops || cycles == 0 || !s->active || !ops->read_word) return;
  // A step with no wait is due even when the cycles are used up.
  while (s->active) {
    if (cycles < s->wait) {
      s->wait -= cycles;
      return;
    }
    cycles -= s->wait;
    s->wait = 0;
    if (s->phase == 3) {
      emit_words(s, &cycles, ops, user);
    } else {
      step(s, ops, user);
    }
  }
}

}  // extern "C"
