/* Memory card on port 1: identify, read sector 0, write sector 0x3F, read it
 * back, write sector 0x40 with a bad checksum, abort a write after the
 * address MSB; then identify the card on port 2. The reply bytes go to
 * GUEST_RESULT, one transaction after another (sizes in the host test). */
#include "sio_guest.h"

static SioByte s_bytes[140];
static uint8_t s_tx[140];

static volatile uint8_t* s_out;

static void run(uint32_t port, uint32_t n) {
  sio_transaction(port, s_tx, n, s_bytes);
  for (uint32_t i = 0; i < n; ++i) *s_out++ = s_bytes[i].rx;
  *s_out++ = 0xEE;
  uint32_t irqs = 0;
  for (uint32_t i = 0; i < n; ++i) irqs += s_bytes[i].irq;
  *s_out++ = (uint8_t)irqs;
}

static void header(uint8_t cmd, uint16_t sector) {
  for (uint32_t i = 0; i < 140; ++i) s_tx[i] = 0;
  s_tx[0] = 0x81;
  s_tx[1] = cmd;
  s_tx[4] = (uint8_t)(sector >> 8);
  s_tx[5] = (uint8_t)sector;
}

static void write_sector(uint16_t sector, uint8_t seed, uint8_t checksum_delta) {
  header(0x57, sector);
  uint8_t x = (uint8_t)((sector >> 8) ^ sector);
  for (uint32_t i = 0; i < 128; ++i) {
    s_tx[6 + i] = (uint8_t)(seed + i * 5);
    x ^= s_tx[6 + i];
  }
  s_tx[134] = (uint8_t)(x + checksum_delta);
  run(0, 138);
}

int main(void) {
  s_out = (volatile uint8_t*)GUEST_RESULT;
  sio_begin();
  header(0x53, 0);
  run(0, 8);
  header(0x52, 0);
  run(0, 140);
  write_sector(0x3F, 0x21, 0);
  header(0x52, 0x3F);
  run(0, 140);
  write_sector(0x40, 0x90, 1);
  header(0x57, 0x41);
  run(0, 5);
  header(0x53, 0);
  run(1, 8);
  set_sr(0);
  return 0;
}
