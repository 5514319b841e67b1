#include "runtime/core/irq_poll.h"

// Least behaviour until delivery is built: nothing is ever delivered.
extern "C" {

void psx_check_interrupts(CPUState*) {}
void psx_check_interrupts_at(CPUState*, uint32_t) {}
void psx_check_interrupts_dispatch_entry(CPUState*, uint32_t) {}
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
int psx_interrupt_delivery_needed(CPUState*) { return 0; }
void psx_rfe_mark_escape(void) {}
void psx_rfe_escape_check(CPUState*) {}
void psx_exception_longjmp(void) { __builtin_trap(); }
void psx_restore_state_escape(void) {}
int psx_get_in_exception(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint64_t psx_exception_setjmp_epoch(void) { return 0; }

}  // extern "C"
