/* A save of a whole block on the card in port 1, as a game writes it:
 * sectors 64-127 (block 1) one after the other, each with a pattern of its
 * own; then the program ends at once, and with it the run. No interrupt is
 * enabled: each byte's acknowledge is watched in I_STAT and cleared there.
 * The end byte of each write goes to GUEST_RESULT. */
#include "guest.h"

#define SIO_DATA (*(volatile uint8_t*)0x1F801040)
#define SIO_STAT (*(volatile uint16_t*)0x1F801044)
#define SIO_CTRL (*(volatile uint16_t*)0x1F80104A)
#define SIO_CTRL_POLL 0x1003u

static uint8_t s_tx[138];

static uint8_t xfer(uint8_t byte) {
  SIO_DATA = byte;
  while (!(SIO_STAT & 2)) {
  }
  const uint8_t rx = SIO_DATA;
  for (uint32_t spins = 0; !(GUEST_I_STAT & 0x80) && spins < 400; ++spins) {
  }
  SIO_CTRL = (uint16_t)(SIO_CTRL | 0x10);
  GUEST_I_STAT = ~0x80u;
  return rx;
}

static uint8_t write_sector(uint16_t sector) {
  for (uint32_t i = 0; i < 138; ++i) s_tx[i] = 0;
  s_tx[0] = 0x81;
  s_tx[1] = 0x57;
  s_tx[4] = (uint8_t)(sector >> 8);
  s_tx[5] = (uint8_t)sector;
  uint8_t x = (uint8_t)((sector >> 8) ^ sector);
  for (uint32_t i = 0; i < 128; ++i) {
    s_tx[6 + i] = (uint8_t)(sector * 7 + i * 3);
    x ^= s_tx[6 + i];
  }
  s_tx[134] = x;
  SIO_CTRL = SIO_CTRL_POLL;
  uint8_t end = 0;
  for (uint32_t i = 0; i < 138; ++i) end = xfer(s_tx[i]);
  SIO_CTRL = 0;
  return end;
}

int main(void) {
  volatile uint8_t* out = (volatile uint8_t*)GUEST_RESULT;
  GUEST_I_MASK = 0;
  for (uint16_t sector = 64; sector < 128; ++sector) *out++ = write_sector(sector);
  return 0;
}
