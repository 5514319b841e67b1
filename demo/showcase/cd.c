/* The showcase's disc access: files of the ISO9660 root folder read through
 * the CD-ROM controller (Setloc, ReadN, each sector's data moved by DMA
 * channel 3, Pause), the table of contents, and CD audio playback. Polled:
 * the controller's interrupts are seen through its flag register. */
#include "main.h"

enum {
  CD_GETSTAT = 0x01,
  CD_SETLOC = 0x02,
  CD_PLAY = 0x03,
  CD_READN = 0x06,
  CD_PAUSE = 0x09,
  CD_SETMODE = 0x0E,
  CD_GETTD = 0x14,
};

enum { INT_DATA_READY = 1, INT_COMPLETE = 2, INT_ACKNOWLEDGE = 3 };

#define MODE_CDDA 0x01
#define MODE_DOUBLE_SPEED 0x80

static uint8_t s_sector[2048] __attribute__((aligned(4)));
static uint8_t s_folder[2048] __attribute__((aligned(4)));
static uint8_t s_reply[8];
static uint32_t s_root_lba, s_root_size;

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | v % 10); }
static uint32_t from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

static void cd_ack(void) {
  CD_REG(0) = 1;
  CD_REG(3) = 0x1F;
  CD_REG(0) = 0;
}

/* Waits for an interrupt; keeps its reply bytes; returns its type (0 for an
 * error, which is acknowledged). A stray data-ready or completion (the boot
 * program's last Pause completes after it has gone) is dropped unless it is
 * the one wanted. */
static uint32_t cd_wait(uint32_t want) {
  for (;;) {
    CD_REG(0) = 1;
    uint32_t flag;
    do {
      flag = CD_REG(3) & 7;
    } while (flag == 0);
    uint32_t n = 0;
    while ((CD_REG(0) & 0x20) && n < sizeof s_reply) s_reply[n++] = CD_REG(1);
    if (flag == want) return flag;
    cd_ack();
    if (flag != INT_DATA_READY && flag != INT_COMPLETE) return 0;
  }
}

static int cd_command(uint32_t cmd, const uint8_t* params, uint32_t count) {
  CD_REG(0) = 0;
  for (uint32_t i = 0; i < count; ++i) CD_REG(2) = params[i];
  CD_REG(1) = (uint8_t)cmd;
  const uint32_t t = cd_wait(INT_ACKNOWLEDGE);
  if (t) cd_ack();
  return t != 0;
}

static void cd_setloc(uint32_t lba) {
  const uint32_t pos = lba + 150;
  const uint8_t loc[3] = {bcd(pos / 4500), bcd(pos / 75 % 60), bcd(pos % 75)};
  cd_command(CD_SETLOC, loc, 3);
}

/* Reads count sectors from lba into dst (2,048 bytes each, the last one cut
 * to bytes), each by DMA channel 3. */
static int cd_read(uint32_t lba, uint8_t* dst, uint32_t bytes) {
  const uint8_t mode = MODE_DOUBLE_SPEED;
  cd_command(CD_SETMODE, &mode, 1);
  cd_setloc(lba);
  if (!cd_command(CD_READN, 0, 0)) return 0;
  while (bytes) {
    if (cd_wait(INT_DATA_READY) != INT_DATA_READY) return 0;
    const uint32_t n = bytes < 2048 ? bytes : 2048;
    uint8_t* to = n == 2048 ? dst : s_sector;
    CD_REG(0) = 0;
    CD_REG(3) = 0x80; /* the host wants the sector's data */
    dma_start(3, to, (1u << 16) | 512u, 0x11000000u);
    dma_wait(3);
    CD_REG(3) = 0x00;
    cd_ack();
    if (to != dst) copy_bytes(dst, s_sector, n);
    dst += n;
    bytes -= n;
  }
  cd_command(CD_PAUSE, 0, 0);
  return cd_wait(INT_COMPLETE) == INT_COMPLETE ? (cd_ack(), 1) : 0;
}

int cd_init(void) {
  if (!cd_read(16, s_sector, 2048)) return 0;
  const uint8_t* d = s_sector;
  if (d[0] != 1 || d[1] != 'C' || d[2] != 'D' || d[3] != '0' || d[4] != '0' || d[5] != '1') return 0;
  s_root_lba = le32(&d[156 + 2]);
  s_root_size = le32(&d[156 + 10]);
  return 1;
}

static int name_is(const uint8_t* name, uint32_t len, const char* want) {
  uint32_t i = 0;
  for (; i < len && name[i] != ';'; ++i) {
    if (!want[i] || name[i] != (uint8_t)want[i]) return 0;
  }
  return want[i] == 0;
}

int cd_find(const char* name, uint32_t* lba, uint32_t* size) {
  for (uint32_t done = 0; done < s_root_size; done += 2048) {
    if (!cd_read(s_root_lba + done / 2048, s_folder, 2048)) return 0;
    for (uint32_t off = 0; off + 33 <= 2048;) {
      const uint32_t rec = s_folder[off];
      if (rec < 33 || off + rec > 2048) break;
      const uint32_t name_len = s_folder[off + 32];
      if (33 + name_len <= rec && name_is(&s_folder[off + 33], name_len, name)) {
        *lba = le32(&s_folder[off + 2]);
        *size = le32(&s_folder[off + 10]);
        return 1;
      }
      off += rec;
    }
  }
  return 0;
}

uint32_t cd_load(const char* name, void* dst, uint32_t room) {
  uint32_t lba, size;
  if (!cd_find(name, &lba, &size) || size > room) return 0;
  return cd_read(lba, (uint8_t*)dst, size) ? size : 0;
}

/* GetTD names the track's start to the second only: Play is given the track
 * itself. */
int cd_play_track(uint32_t track) {
  const uint8_t t = bcd(track);
  if (!cd_command(CD_GETTD, &t, 1) || from_bcd(s_reply[1]) * 60 + from_bcd(s_reply[2]) < 2) return 0;
  /* The CD-ROM's audio to the SPU: left to left, right to right, full. */
  CD_REG(0) = 2;
  CD_REG(2) = 0x80;
  CD_REG(3) = 0x00;
  CD_REG(0) = 3;
  CD_REG(1) = 0x80;
  CD_REG(2) = 0x00;
  CD_REG(3) = 0x20;
  CD_REG(0) = 0;
  const uint8_t mode = MODE_CDDA;
  cd_command(CD_SETMODE, &mode, 1);
  return cd_command(CD_PLAY, &t, 1);
}

void cd_stop_audio(void) {
  cd_command(CD_PAUSE, 0, 0);
  if (cd_wait(INT_COMPLETE) == INT_COMPLETE) cd_ack();
}
