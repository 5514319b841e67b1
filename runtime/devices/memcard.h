/* Memory-card images: one 131,072-byte card per port (1,024 sectors of 128
 * bytes), bound to a file at machine set-up and written back whole, through
 * a temporary file and a rename, after every accepted sector write and at
 * shut-down. The write-back after a sector runs on the card writer's thread
 * (memcard_writer.h), so the guest never waits on the disk; a crash loses at
 * most the sectors not yet written back. Flushing, unbinding, rebinding and
 * reloading wait for it. Slot 0 is port 1. Slots outside 0-1 and sectors
 * outside 0-1,023 are refused everywhere.
 *
 * A card file is used only when it is a regular file of exactly 131,072
 * bytes; a missing one is created freshly formatted. A refused file leaves
 * the slot absent (the port behaves as empty) and is never written. */
#ifndef PSX_DEVICES_MEMCARD_H
#define PSX_DEVICES_MEMCARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_SIZE 131072
#define MEMCARD_SECTOR_SIZE 128
#define MEMCARD_SECTOR_COUNT 1024
#define MEMCARD_PATH_MAX 511
#define MEMCARD_BLOCKS 15

typedef struct MemcardSlotConfig {
  const char* card1_path; /* empty or null: the default name in the folder */
  int card1_enabled;
  const char* card2_path;
  int card2_enabled;
} MemcardSlotConfig;

typedef struct MemcardSummary {
  int32_t exists;
  int32_t valid;
  int32_t used_blocks;
  int32_t total_blocks; /* always 15 */
  uint8_t in_use[MEMCARD_BLOCKS];
  int64_t mtime; /* seconds */
  int64_t bytes_read;
} MemcardSummary;

/* Binds both slots: "<dir>/card1.mcd" and "<dir>/card2.mcd" unless the
 * config names a path; a null config binds both with default names. */
void memcard_init_slots(const char* dir, const MemcardSlotConfig* config);
void memcard_init(const char* dir);

/* The freshly formatted image. */
void memcard_format(uint8_t* buffer);
int memcard_format_file(const char* path);
/* memcard_format_file that, failing, writes the reason into why (why_size
 * bytes, cut to fit). */
int memcard_format_file_why(const char* path, char* why, size_t why_size);

int memcard_is_present(int slot);
/* 0, or -1 for a bad slot or sector or an absent card. */
int memcard_read_sector(int slot, int sector, uint8_t* out);
int memcard_write_sector(int slot, int sector, const uint8_t* in);
/* Asks the card writer for a write-back of a dirty image and returns at
 * once (the card protocol, after each accepted sector). */
void memcard_flush_later(int slot);
/* Writes a dirty image to its file and waits for it; the image stays dirty
 * when that fails (the failure is logged once per failing streak). 0 when
 * nothing is left to write, -1 otherwise. */
int memcard_flush(int slot);
/* Both slots, waiting for both: at exit, a game torn down or a state load. */
void memcard_flush_all(void);

/* What binding would make of a card file, checked as binding checks it;
 * card1_path (for slot 2, null otherwise) is card 1's file. */
typedef enum MemcardFileCheck {
  MEMCARD_FILE_CARD = 0,         /* a card image, used (formatted or not) */
  MEMCARD_FILE_MISSING = 1,      /* made freshly formatted at binding */
  MEMCARD_FILE_WRONG_SIZE = 2,   /* not used */
  MEMCARD_FILE_NOT_A_FILE = 3,   /* not used */
  MEMCARD_FILE_UNREADABLE = 4,   /* not used */
  MEMCARD_FILE_SAME_AS_CARD1 = 5, /* slot 2 naming card 1's file: not used */
  MEMCARD_FILE_READ_ONLY = 6,    /* used, but no save reaches the file */
  MEMCARD_FILE_CANNOT_CREATE = 7, /* missing, and its folder cannot take it */
  MEMCARD_FILE_PATH_TOO_LONG = 8 /* empty or over 511 characters: not used */
} MemcardFileCheck;
int memcard_check_file(const char* path, const char* card1_path);

/* Inspects a card file without binding it; -1 only for a null summary. */
int memcard_summary_path(const char* path, MemcardSummary* summary);

int memcard_debug_info(int slot, const char** path, uint8_t first_two[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dst);

int memcard_export_raw(int slot, uint8_t* dst);
int memcard_import_raw(int slot, const uint8_t* src);
void memcard_rebind_dir(const char* dir);
void memcard_rebind_paths(const char* path1, const char* path2);
/* An empty path unbinds the slot. 0, or -1 for a bad slot or a path over
 * 511 characters. */
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound(void);

/* Creates every folder level of path ('/' separates levels). */
void memcard_ensure_dir(const char* path);

#ifdef __cplusplus
}
#endif

#endif
