/* SIO0 byte exchange for guest test programs. Only line 7 is enabled in
 * I_MASK, so the TESTBIOS handler's count is the number of SIO interrupts.
 * Each byte: transmit, wait for RX, wait (interrupts off) for I_STAT bit 7,
 * then let the handler take the interrupt and acknowledge with CTRL bit 4.
 * Root counter 2 (system clock) times TX to RX and RX to interrupt. */
#ifndef SIO_GUEST_H
#define SIO_GUEST_H

#include "guest.h"

#define SIO_DATA (*(volatile uint8_t*)0x1F801040)
#define SIO_STAT (*(volatile uint16_t*)0x1F801044)
#define SIO_CTRL (*(volatile uint16_t*)0x1F80104A)
#define T2_COUNT (*(volatile uint32_t*)0x1F801120)
#define T2_MODE (*(volatile uint32_t*)0x1F801124)
#define KERNEL_IRQ_COUNT GUEST_REG32(0x80000200)

#define SIO_CTRL_POLL 0x1003u
#define SR_IRQ_ON 0x401u

typedef struct SioByte {
  uint8_t rx;
  uint8_t irq;        /* the handler took an interrupt for this byte */
  uint16_t tx_to_rx;  /* counter-2 ticks from the TX write to RX seen */
  uint16_t rx_to_irq; /* from RX seen to I_STAT bit 7 seen */
} SioByte;

static inline void set_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12" : : "r"(sr)); }

static inline void sio_begin(void) {
  GUEST_I_STAT = 0;
  GUEST_I_MASK = 0x80;
  T2_MODE = 0; /* system clock, free running; the write restarts the count */
  set_sr(SR_IRQ_ON);
}

static inline void sio_select(uint32_t port) { SIO_CTRL = (uint16_t)(SIO_CTRL_POLL | (port << 13)); }

static inline void sio_deselect(void) { SIO_CTRL = 0; }

static void sio_xfer(uint8_t byte, SioByte* out) {
  const uint32_t irqs = KERNEL_IRQ_COUNT;
  set_sr(0);
  const uint16_t t0 = (uint16_t)T2_COUNT;
  SIO_DATA = byte;
  while (!(SIO_STAT & 2)) {
  }
  const uint16_t t1 = (uint16_t)T2_COUNT;
  out->rx = SIO_DATA;
  uint32_t spins = 0;
  while (!(GUEST_I_STAT & 0x80) && ++spins < 400) {
  }
  const uint16_t t2 = (uint16_t)T2_COUNT;
  set_sr(SR_IRQ_ON);
  for (uint32_t i = 0; i < 4 && KERNEL_IRQ_COUNT == irqs; ++i) {
  }
  out->irq = (uint8_t)(KERNEL_IRQ_COUNT - irqs);
  out->tx_to_rx = (uint16_t)(t1 - t0);
  out->rx_to_irq = (uint16_t)(t2 - t1);
  SIO_CTRL = (uint16_t)(SIO_CTRL | 0x10);
}

/* A transaction on port (0 = port 1); the select is dropped at the end. */
static void sio_transaction(uint32_t port, const uint8_t* tx, uint32_t n, SioByte* out) {
  sio_select(port);
  for (uint32_t i = 0; i < n; ++i) sio_xfer(tx[i], &out[i]);
  sio_deselect();
}

#endif
