/* SIO0: controller and memory-card port, with its card diagnostics and the
 * card unstick mechanism. */
#ifndef PSX_DEVICES_SIO_H
#define PSX_DEVICES_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
/* Pacing step; the I/O router calls sio_tick(0) before every I_STAT read. */
void sio_tick(uint32_t cycles);

/* Device stepping: cycles elapsed; the distance is 0xFFFFFFFF for none. */
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t i_mask);

/* 1 while a memory-card exchange is in progress. */
int sio_card_protocol_active(void);
/* Progress signal: the byte sequence number. */
uint32_t sio_get_seq(void);
/* GPU present hand-off: 1 while a card exchange should hold the present. */
int sio_hold_present_for_card(void);

/* I_MASK write hooks of the I/O router. */
int sio_card_should_hold_imask_bit7(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
/* Interrupt poll and vblank: runs a pending card unstick step. */
void sio_ruk_card_unstick_pump(void);

/* Card-data write watch. The RAM store path tests the armed flag before
 * calling the check, so an unarmed watch costs one load. */
extern int g_card_data_watch_armed;
void card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width);

/* Netplay: both pads back to a canonical idle state. */
void sio_netplay_canonicalize_session_pads(void);

/* Start-up pad-port configuration from game.toml and settings.toml. */
void sio_set_multitap_port(int is_port_2);
/* Stores on != 0 as the multitap-analog switch; returns the stored value. */
int sio_set_multitap_analog(int on);
void sio_set_legacy_cfg(int on);

#ifdef __cplusplus
}
#endif

#endif
