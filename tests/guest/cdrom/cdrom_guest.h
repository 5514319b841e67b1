/* Polling CD-ROM driver of the CD-ROM guest programs: interrupts stay off;
 * each interrupt is seen through I_STAT bit 2 and logged to RAM as
 * {type, count, bytes...} words at CD_LOG, the word count at CD_LOG_WORDS. */
#ifndef CDROM_GUEST_H
#define CDROM_GUEST_H

#include "guest.h"

#define CD ((volatile uint8_t*)0x1F801800)
#define CD_LOG ((volatile uint32_t*)0x80100000)
#define CD_LOG_WORDS GUEST_RESULT[0]

static uint32_t s_log_words;

static void cd_param(uint8_t p) { CD[2] = p; }

static void cd_command(uint8_t cmd) { CD[1] = cmd; }

/* Waits for line 2, logs the interrupt and returns its type; leaves it
 * unacknowledged. */
static uint32_t cd_wait(void) {
  while (!(GUEST_I_STAT & 4u)) {
  }
  GUEST_I_STAT = ~4u;
  CD[0] = 1;
  uint32_t type = CD[3] & 7u;
  CD[0] = 0;
  uint32_t at = s_log_words;
  CD_LOG[at] = type;
  uint32_t n = 0;
  while (CD[0] & 0x20) CD_LOG[at + 2 + n++] = CD[1];
  CD_LOG[at + 1] = n;
  s_log_words = at + 2 + n;
  CD_LOG_WORDS = s_log_words;
  return type;
}

static void cd_ack(void) {
  CD[0] = 1;
  CD[3] = 0x1F;
  CD[0] = 0;
}

static uint32_t cd_wait_ack(void) {
  uint32_t t = cd_wait();
  cd_ack();
  return t;
}

/* The sector of the last INT1 through the data register. */
static void cd_read_sector(volatile uint8_t* dst, uint32_t bytes) {
  CD[3] = 0x80;
  for (uint32_t i = 0; i < bytes; ++i) dst[i] = CD[2];
  CD[3] = 0x00;
}

#endif
