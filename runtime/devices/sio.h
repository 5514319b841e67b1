/* SIO0: the controller and memory-card port (0x1F801040-0x1F80105F).
 *
 * A transmitted byte shifts for 1,088 cycles; the addressed device's
 * acknowledge shows 170 cycles later and raises interrupt line 7 when enabled.
 * The first byte of a transaction picks the device: 0x01 the pad of the
 * selected port, 0x81 its memory card. Time reaches the port only through
 * sio_advance and sio_cycles_to_irq; the service never steps it past the
 * distance the query reported. Emulation thread only.
 *
 * Diagnostics and the card unstick live in sio_diag.h, card images in
 * memcard.h. */
#ifndef PSX_DEVICES_SIO_H
#define PSX_DEVICES_SIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reset: STAT 5, RX 0xFF, no pad connected, both card FLAGs 0x08. */
void sio_init(void);
/* Registers, by full I/O address; other addresses of the window read 0. */
uint32_t sio_read(uint32_t address);
/* Whether a read of SIO_STAT now acts beyond returning the register (a
 * pending interrupt counted down by accesses, a card being unstuck): only
 * such a read needs the devices brought up to the current cycle first. */
int sio_stat_read_acts(void);
void sio_write(uint32_t address, uint32_t value);
/* One pacing step when cycles > 0, then the legacy countdown and a pending
 * card unstick. Every register access and every I_STAT read calls
 * sio_tick(0). */
void sio_tick(uint32_t cycles);
void sio_tick_quantum(void);

/* Device stepping: cycles elapsed; the distance is 0xFFFFFFFF when mask bit
 * 7 is clear or nothing is due. */
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t i_mask);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);

/* 1 while the port has a shift, a buffered byte or an acknowledge to time. */
extern int32_t g_sio_timing_active;

/* Views without side effects. */
uint32_t sio_peek_stat(void);
uint32_t sio_peek_ctrl(void);
uint32_t sio_peek_rx_data(void);
void sio_get_freeze_diag(int* irq_pending, int* countdown, uint32_t* stat, uint32_t* ctrl,
                         int* card_busy);

/* ---- Pads (index 0 = port 1); setters ignore ports outside 0-1 ---------- */
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
/* Analog flag, sticks; a pending type request is dropped. */
void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
/* Mode for the next idle byte (unless configuring or locked). */
void sio_request_pad_type(int port, int analog);
void sio_set_pad_config_capable(int port, int capable);
void sio_set_pad_connected(int port, int connected);
void sio_connect_pad(int port);
/* Legacy configuration rules (game.toml's legacy_pad_config); both pads
 * leave configuration mode. */
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);

uint16_t sio_get_pad_buttons(void);
int sio_get_pad_buttons_slot(int port); /* -1 for other ports */
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
/* Small motor; both through the out-pointers (0 when not connected). */
int sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large);

/* No multitap in this build; the analog flag is stored and returned only. */
void sio_set_multitap(int on);
void sio_set_multitap_port(int is_port_2);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
int sio_set_multitap_analog(int flag);
int sio_get_multitap_analog(void);

/* Netplay: both pads back to a canonical idle state. */
void sio_netplay_canonicalize_session_pads(void);

/* ---- Memory-card protocol -------------------------------------------- */
/* 1 while a card exchange is live or saved on either port. */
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

/* ---- Snapshot: 557 bytes (541 without the rumble part still read) ----- */
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* buffer);
/* 1 when applied; 0 (SIO untouched) for another length or a bad block. */
int sio_snapshot_read(const uint8_t* buffer, size_t length);
/* Ends of registers, pads, card, pacing and the whole block. */
void sio_snapshot_section_ends(uint32_t ends[5]);

#ifdef __cplusplus
}
#endif

#endif
