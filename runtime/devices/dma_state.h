// State of the DMA controller shared by its translation units (dma.cpp, the
// snapshot in dma_snapshot.cpp). Not for other modules.
#ifndef PSX_DEVICES_DMA_STATE_H
#define PSX_DEVICES_DMA_STATE_H

#include <stdint.h>

#include "runtime/devices/dma.h"

struct DmaChannel {
  uint32_t madr, bcr, chcr; // stored as written
};

// Everything the snapshot keeps.
struct DmaController {
  DmaChannel channels[7];
  uint32_t dpcr;
  uint32_t dicr; // without bit 31
  DmaAsyncState mdec_async[2];
  DmaAsyncState cdrom_async;
  GpuLinkedList gpu_linked_list;
  DmaDelayedCompletion delayed_complete[7];
};

extern DmaController g_dma;

namespace dma_bits {
constexpr uint32_t kFromRam = 1u << 0;
constexpr uint32_t kBackward = 1u << 1;
constexpr uint32_t kStart = 1u << 24;
constexpr uint32_t kTrigger = 1u << 28;
constexpr uint32_t kForce = 1u << 15;
constexpr uint32_t kMaster = 1u << 23;
constexpr uint32_t kFlags = 0x7F000000u;
constexpr uint32_t kRamMask = 0x1FFFFCu;
}  // namespace dma_bits

#endif
