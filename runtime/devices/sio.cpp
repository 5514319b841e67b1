#include "runtime/devices/sio.h"

// The port is not built yet: registers read 0, no device answers and no
// card exchange is ever in progress.

int g_card_data_watch_armed = 0;

extern "C" {

void sio_init(void) { g_card_data_watch_armed = 0; }
uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}

void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

int sio_card_protocol_active(void) { return 0; }
uint32_t sio_get_seq(void) { return 0; }
int sio_hold_present_for_card(void) { return 0; }

int sio_card_should_hold_imask_bit7(void) { return 0; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
void sio_ruk_card_unstick_pump(void) {}

void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}

void sio_netplay_canonicalize_session_pads(void) {}

}  // extern "C"
