/* The disc boot of the TESTBIOS stand-in, as a console's BIOS does it: run
 * the shell (the intro), then read the disc through the CD-ROM controller
 * (Init, Setmode for double speed, Setloc, ReadN, the data FIFO, Pause;
 * flags polled with interrupts off): the volume descriptor, the root folder,
 * SYSTEM.CNF, and the EXE its BOOT line names. The EXE is copied to its load
 * address, its bss cleared, and started with gp0, its stack and ra 0 (its
 * return ends the run). Any failure stops at a BREAK whose code says which.
 *
 * Sectors are read as streams (Setloc, ReadN, sector after sector, Pause):
 * the root folder usually follows the volume descriptor closely, and the
 * EXE's body follows its header, so one seek serves both. */
#include "guest.h"
#include "testbios_rom.h"

#define CD_REG(n) (*(volatile uint8_t*)(0x1F801800u + (n)))

enum {
  CD_SETLOC = 0x02,
  CD_READN = 0x06,
  CD_PAUSE = 0x09,
  CD_INIT = 0x0A,
  CD_SETMODE = 0x0E,
};

#define MODE_DOUBLE_SPEED 0x80
/* Sectors a stream reads past rather than seeking anew: at double speed a
 * sector passes in half the time a seek's first sector takes. */
#define STREAM_SKIP_MAX 2

enum {
  INT_DATA_READY = 1,
  INT_COMPLETE = 2,
  INT_ACKNOWLEDGE = 3,
};

/* BREAK codes. */
enum {
  FAIL_DRIVE = 1,   /* an error or unexpected interrupt */
  FAIL_VOLUME,      /* no ISO9660 volume descriptor */
  FAIL_CNF,         /* no SYSTEM.CNF */
  FAIL_BOOT_LINE,   /* no usable BOOT line */
  FAIL_EXE_MISSING, /* the BOOT file is not on the disc */
  FAIL_EXE_HEADER,  /* not a PS-X EXE, or shorter than its header says */
  FAIL_EXE_RANGE,   /* its load or bss range leaves the user RAM */
};

extern char __image_start[];

static uint8_t sector[2048];
static char cnf[2048];

#define FAIL(code) __asm__ volatile("break %0" : : "i"(code))

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | v % 10); }

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

static void cd_ack(void) {
  CD_REG(0) = 1;
  CD_REG(3) = 0x1F;
}

/* Waits for an interrupt of type want (a stray data-ready is dropped) and
 * returns its status byte; the caller acknowledges it. */
static uint32_t cd_wait(uint32_t want) {
  for (;;) {
    CD_REG(0) = 1;
    uint32_t flag;
    do {
      flag = CD_REG(3) & 7;
    } while (flag == 0);
    if (flag == want) return CD_REG(1);
    if (flag != INT_DATA_READY) FAIL(FAIL_DRIVE);
    cd_ack();
  }
}

static void cd_command(uint32_t cmd, const uint8_t* params, uint32_t count) {
  CD_REG(0) = 0;
  for (uint32_t i = 0; i < count; ++i) CD_REG(2) = params[i];
  CD_REG(1) = (uint8_t)cmd;
  cd_wait(INT_ACKNOWLEDGE);
  cd_ack();
}

/* A read stream: started at an LBA, then sector after sector. */
static uint32_t stream_next_lba;

static void stream_begin(uint32_t lba) {
  const uint32_t pos = lba + 150;
  const uint8_t loc[3] = {bcd(pos / 4500), bcd(pos / 75 % 60), bcd(pos % 75)};
  cd_command(CD_SETLOC, loc, 3);
  cd_command(CD_READN, 0, 0);
  stream_next_lba = lba;
}

/* The stream's next bytes bytes (whole sectors, the last one cut) into dst;
 * a null dst skips them. */
static void stream_read(uint8_t* dst, uint32_t bytes) {
  while (bytes) {
    cd_wait(INT_DATA_READY);
    const uint32_t n = bytes < 2048 ? bytes : 2048;
    if (dst) {
      CD_REG(0) = 0;
      CD_REG(3) = 0x80; /* the host wants the sector's data */
      for (uint32_t i = 0; i < n; ++i) dst[i] = CD_REG(2);
      CD_REG(3) = 0x00;
      dst += n;
    }
    cd_ack();
    bytes -= n;
    ++stream_next_lba;
  }
}

static void stream_end(void) { cd_command(CD_PAUSE, 0, 0); }

/* bytes bytes from lba on, into dst: from the running stream when lba lies
 * just ahead of it, else after a new seek. The stream keeps running: the
 * caller's work before its next read must stay well below a sector's time
 * (a third sector arriving unacknowledged would replace the second). */
static int streaming;

static void cd_read(uint32_t lba, uint8_t* dst, uint32_t bytes) {
  if (streaming && lba >= stream_next_lba && lba - stream_next_lba <= STREAM_SKIP_MAX) {
    stream_read(0, (lba - stream_next_lba) * 2048);
  } else {
    if (streaming) stream_end();
    stream_begin(lba);
    streaming = 1;
  }
  stream_read(dst, bytes);
}

/* Stops the stream (before the CPU goes off to other work). */
static void cd_pause(void) {
  if (streaming) stream_end();
  streaming = 0;
}

/* A directory record's name against one path component, both up to ';',
 * ignoring case. */
static int name_matches(const uint8_t* name, uint32_t name_len, const char* want, uint32_t want_len) {
  uint32_t i = 0;
  for (; i < name_len && name[i] != ';'; ++i) {
    if (i >= want_len || upper((char)name[i]) != upper(want[i])) return 0;
  }
  return i == want_len || want[i] == ';';
}

typedef struct Entry {
  uint32_t lba;
  uint32_t size;
} Entry;

/* The last folder sector read, kept: the root is looked in twice (for
 * SYSTEM.CNF, then for the EXE). */
static uint8_t folder[2048];
static uint32_t folder_lba = 0xFFFFFFFFu;

/* The entry named name (len characters) in the folder at dir. */
static int find_in_folder(const Entry* dir, const char* name, uint32_t len, Entry* out) {
  for (uint32_t done = 0; done < dir->size; done += 2048) {
    const uint32_t lba = dir->lba + done / 2048;
    if (lba != folder_lba) {
      cd_read(lba, folder, 2048);
      folder_lba = lba;
    }
    for (uint32_t off = 0; off + 33 <= 2048;) {
      const uint32_t rec = folder[off];
      if (rec < 33 || off + rec > 2048) break; /* the rest of the sector is padding */
      const uint32_t name_len = folder[off + 32];
      if (33 + name_len <= rec && name_matches(&folder[off + 33], name_len, name, len)) {
        out->lba = le32(&folder[off + 2]);
        out->size = le32(&folder[off + 10]);
        return 1;
      }
      off += rec;
    }
  }
  return 0;
}

/* A file by its path below the root, components split at '\' or '/'. */
static int find_path(const Entry* root, const char* path, Entry* out) {
  Entry at = *root;
  for (;;) {
    uint32_t len = 0;
    while (path[len] && path[len] != '\\' && path[len] != '/') ++len;
    if (!find_in_folder(&at, path, len, &at)) return 0;
    if (!path[len]) break;
    path += len + 1;
  }
  *out = at;
  return 1;
}

static int key_is(const char* line, const char* key) {
  while (*key) {
    if (upper(*line++) != *key++) return 0;
  }
  return *line == ' ' || *line == '\t' || *line == '=';
}

/* The value of "KEY = value" at the start of a SYSTEM.CNF line; 0 when no
 * line has the key. */
static const char* cnf_value(const char* key) {
  for (const char* line = cnf; *line;) {
    if (key_is(line, key)) {
      while (*line && *line != '=' && *line != '\n') ++line;
      if (*line != '=') return 0;
      ++line;
      while (*line == ' ' || *line == '\t') ++line;
      return line;
    }
    while (*line && *line != '\n') ++line;
    if (*line) ++line;
  }
  return 0;
}

static uint32_t parse_hex(const char* s) {
  uint32_t v = 0;
  for (;; ++s) {
    const char c = upper(*s);
    if (c >= '0' && c <= '9') v = v << 4 | (uint32_t)(c - '0');
    else if (c >= 'A' && c <= 'F') v = v << 4 | (uint32_t)(c - 'A' + 10);
    else return v;
  }
}

/* [addr, addr + size) lies in the user RAM below this program. */
static int in_user_ram(uint32_t addr, uint32_t size) {
  const uint32_t lo = addr & 0x1FFFFFFFu;
  const uint32_t user = TESTBIOS_USER_RAM & 0x1FFFFFFFu;
  const uint32_t top = (uint32_t)__image_start & 0x1FFFFFFFu;
  return size == 0 || (lo >= user && lo < top && size <= top - lo);
}

static uint8_t* ram(uint32_t addr) { return (uint8_t*)((addr & 0x1FFFFFFFu) | 0x80000000u); }

static __attribute__((noreturn)) void start(uint32_t pc0, uint32_t gp0, uint32_t sp) {
  register uint32_t r_pc __asm__("$8") = pc0;
  register uint32_t r_gp __asm__("$9") = gp0;
  register uint32_t r_sp __asm__("$10") = sp;
  __asm__ volatile("move $28, $9\n\tmove $29, $10\n\tmove $31, $0\n\tjr $8\n\tnop" : : "r"(r_pc), "r"(r_gp), "r"(r_sp));
  __builtin_unreachable();
}

int main(void) {
  ((void (*)(void))TESTBIOS_SHELL_ENTRY)();

  cd_ack();
  CD_REG(0) = 0;
  CD_REG(1) = CD_INIT;
  cd_wait(INT_ACKNOWLEDGE);
  cd_ack();
  cd_wait(INT_COMPLETE);
  cd_ack();
  const uint8_t mode = MODE_DOUBLE_SPEED;
  cd_command(CD_SETMODE, &mode, 1);

  cd_read(16, sector, 2048);
  if (sector[0] != 1 || sector[1] != 'C' || sector[2] != 'D' || sector[3] != '0' || sector[4] != '0' ||
      sector[5] != '1' || sector[6] != 1) {
    FAIL(FAIL_VOLUME);
  }
  const Entry root = {le32(&sector[156 + 2]), le32(&sector[156 + 10])};

  Entry file;
  if (!find_path(&root, "SYSTEM.CNF", &file)) FAIL(FAIL_CNF);
  cd_read(file.lba, (uint8_t*)cnf, file.size < sizeof cnf - 1 ? file.size : sizeof cnf - 1);

  const char* boot = cnf_value("BOOT");
  if (!boot || upper(boot[0]) != 'C' || upper(boot[1]) != 'D' || upper(boot[2]) != 'R' || upper(boot[3]) != 'O' ||
      upper(boot[4]) != 'M' || boot[5] != ':') {
    FAIL(FAIL_BOOT_LINE);
  }
  boot += 6;
  while (*boot == '\\' || *boot == '/') ++boot;
  char path[64];
  uint32_t n = 0;
  while (n < sizeof path - 1 && boot[n] && boot[n] != ';' && boot[n] != ' ' && boot[n] != '\t' && boot[n] != '\r' &&
         boot[n] != '\n') {
    path[n] = boot[n];
    ++n;
  }
  path[n] = 0;
  if (n == 0) FAIL(FAIL_BOOT_LINE);
  const char* stack_line = cnf_value("STACK");
  const uint32_t cnf_stack = stack_line ? parse_hex(stack_line) : 0;

  if (!find_path(&root, path, &file)) FAIL(FAIL_EXE_MISSING);
  if (file.size < 2048) FAIL(FAIL_EXE_HEADER);
  cd_read(file.lba, sector, 2048);
  static const char kMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
  for (uint32_t i = 0; i < 8; ++i) {
    if (sector[i] != (uint8_t)kMagic[i]) FAIL(FAIL_EXE_HEADER);
  }
  const uint32_t pc0 = le32(&sector[0x10]), gp0 = le32(&sector[0x14]);
  const uint32_t t_addr = le32(&sector[0x18]), t_size = le32(&sector[0x1C]);
  const uint32_t b_addr = le32(&sector[0x28]), b_size = le32(&sector[0x2C]);
  const uint32_t s_addr = le32(&sector[0x30]), s_size = le32(&sector[0x34]);
  if (t_size > file.size - 2048) FAIL(FAIL_EXE_HEADER);
  if (!in_user_ram(t_addr, t_size) || !in_user_ram(b_addr, b_size)) FAIL(FAIL_EXE_RANGE);

  cd_read(file.lba + 1, ram(t_addr), t_size);
  cd_pause();
  uint8_t* bss = ram(b_addr);
  for (uint32_t i = 0; i < b_size; ++i) bss[i] = 0;

  const uint32_t sp = s_addr ? s_addr + s_size : cnf_stack ? cnf_stack : 0x801FFF00u;
  start(pc0, gp0, sp);
}
