/* Linked-list walker of DMA channel 2: follows an ordering table (a chain of
 * nodes, each a header word = word count << 24 | next node, then the words)
 * as guest time passes, one header or one word per cycle. It knows nothing
 * of memory or the GPU: a table of operations reads and delivers. */
#ifndef PSX_DEVICES_DMA_LL_H
#define PSX_DEVICES_DMA_LL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_LL_END 0x00FFFFFFu

/* The walk in progress; every field is kept in the DMA snapshot. */
typedef struct GpuLinkedList {
  uint8_t active;
  uint8_t phase;     /* 1 read the next header, 2 begin the node, 3 emit its words */
  uint8_t emit;      /* the node's words are delivered */
  uint8_t limit_hit; /* the walk stopped at the node limit */
  uint32_t head;
  uint32_t node;     /* current node */
  uint32_t next;     /* link of the current header (24 bits) */
  uint32_t count;    /* word count of the current node */
  uint32_t emitted;  /* words of the current node processed */
  uint32_t wait;     /* cycles until the next step */
  uint32_t nodes;    /* headers read */
  uint32_t limit;    /* headers allowed per walk */
  uint32_t steps;    /* headers plus words processed */
  int32_t empty_nodes; /* headers without words, from -1: the walk's rank */
} GpuLinkedList;

/* Operations of a consumer; each gets the user argument first. Only
 * read_word is required. */
typedef struct GpuLlOps {
  uint32_t (*resolve_address)(void* user, uint32_t address);
  uint32_t (*read_word)(void* user, uint32_t address);
  void (*observe_header)(void* user, uint32_t address, uint32_t header);
  int (*begin_node)(void* user, uint32_t address, uint32_t count); /* -> deliver the words */
  void (*emit_word)(void* user, uint32_t address, uint32_t word);
  void (*complete)(void* user, int stopped_at_limit);
} GpuLlOps;

/* A fresh walk from head: the first header is read 1 cycle later. */
void dma_gpu_ll_start(GpuLinkedList* s, uint32_t head, uint32_t limit);
/* Clears the walk without completing it. */
void dma_gpu_ll_cancel(GpuLinkedList* s);
/* Cycles until the next step (at least 1); 0xFFFFFFFF when inactive. */
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedList* s);
/* Cycles of the current node's words the walk emits before its next header
 * or its end, one per cycle, the step that ends the walk left out: advanced
 * by at most that many, the walk only reads and delivers words. */
uint32_t dma_gpu_ll_words_short_of_end(const GpuLinkedList* s);
/* Runs the walk for the given cycles. A node of k words takes k + 1 cycles
 * (header and begin together, then one per word), an empty node 1; the walk
 * completes in the step that reaches the end marker. */
void dma_gpu_ll_advance(GpuLinkedList* s, uint32_t cycles, const GpuLlOps* ops, void* user);

#ifdef __cplusplus
}
#endif

#endif
