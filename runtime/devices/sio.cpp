#include "runtime/devices/sio.h"

// The port is not built yet: registers read 0, no device answers and no
// card exchange is ever in progress.

int g_card_data_watch_armed = 0;

namespace {
int s_multitap_analog = 1;
}  // namespace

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

// The multitap is an interface only in this build.
void sio_set_multitap_port(int) {}
int sio_set_multitap_analog(int on) {
  s_multitap_analog = on != 0;
  return s_multitap_analog;
}
void sio_set_legacy_cfg(int) {}

}  // extern "C"
