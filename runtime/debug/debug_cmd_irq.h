/* Interrupt, timer and DMA inspection commands: the interrupt registers
 * with the CPU's enable bits, vblank counters, the cycles until each device
 * next interrupts, the root counters, the DMA controller with its
 * ordering-table walker, the DMA trace and the CD-ROM transfer history. */
#ifndef PSX_DEBUG_DEBUG_CMD_IRQ_H
#define PSX_DEBUG_DEBUG_CMD_IRQ_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_irq_state(int id, const char* line);
void handle_vblank_rate(int id, const char* line);
void handle_cycles_to_next_event(int id, const char* line);
void handle_timers_state(int id, const char* line);
void handle_dma_state(int id, const char* line);
void handle_dma_trace_dump(int id, const char* line);
void handle_dma_trace_clear(int id, const char* line);
void handle_dma_cdrom_history(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
