/* Memory-card, serial-interrupt and interrupt-mask trace commands: they
 * read the traces the serial port and the interrupt registers keep while
 * the guest talks to a memory card (closed and open card transactions, the
 * first card sector reads, guest writes into card data buffers, serial
 * interrupts, interrupt-mask changes, card hand-off events), and reset two
 * of them. card_trace_dump has no trace behind it and answers as empty. */
#ifndef PSX_DEBUG_DEBUG_CMD_CARD_H
#define PSX_DEBUG_DEBUG_CMD_CARD_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_card_trace_dump(int id, const char* line);
void handle_card_txn_dump(int id, const char* line);
void handle_card_read_summary(int id, const char* line);
void handle_card_read_summary_reset(int id, const char* line);
void handle_card_data_writes(int id, const char* line);
void handle_card_data_writes_reset(int id, const char* line);
void handle_sio_irq_dump(int id, const char* line);
void handle_sio_irq_window(int id, const char* line);
void handle_imask_trace(int id, const char* line);
void handle_card_handoff(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
