/* The command handlers' toolkit: request fields found by a plain text
 * search (requests are not parsed as JSON), the reply under construction,
 * and formatters several command families share. Emulation thread only. */
#ifndef PSX_DEBUG_DEBUG_REPLY_H
#define PSX_DEBUG_DEBUG_REPLY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- request fields ------------------------------------------------------ */

/* The value after the first "key" (in double quotes) anywhere in line: a
 * quoted text up to the next quote, or a bare value up to a space, comma or
 * '}' (a bare all-digit value becomes "0x%llX" of its decimal value). At
 * most size - 1 characters. NULL (out untouched) when the key is absent. */
char* json_get_str(const char* line, const char* key, char* out, unsigned size);

/* The numeric scan: after the quoted key, spaces and colons, and one
 * optional double quote, a '-' or a digit starts a signed integer read with
 * base prefix (0x hex, leading 0 octal), saturated to 32 bits. 1 and *out
 * when found; 0 (out untouched) otherwise. */
int debug_field_int(const char* line, const char* key, int* out);
/* A hex field: the json_get_str text (32 bytes) with an optional 0x or 0X
 * skipped, read in base 16 (a quoted 4096 is 0x4096; a bare one arrives as
 * 0x1000). 1 and *out when present; 0 (out untouched) otherwise. */
int debug_field_hex(const char* line, const char* key, uint32_t* out);
/* An unsigned 64-bit field: the json_get_str text read with base prefix. */
int debug_field_u64(const char* line, const char* key, uint64_t* out);

/* ---- reply --------------------------------------------------------------- */

#define DEBUG_REPLY_INITIAL_CAP 65536u
#define DEBUG_REPLY_MAX_CAP 67108864u

/* Appends text and "\n" while a command runs; a line that would pass the
 * 64 MiB cap, or whose memory cannot be had, is dropped. */
void debug_server_send_line(const char* text);
/* printf-style; exactly one reply line per call. */
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* "{"id":%d,"ok":true}" */
void send_ok(int id);
/* "{"id":%d,"ok":false,"error":"%s"}" */
void send_error(int id, const char* message);
/* Characters one more reply line may still have before the cap: listings
 * stop early when an entry would not fit, and still close their JSON. */
size_t debug_reply_room(void);

/* Server side: the reply is collected only between begin and end. */
int debug_reply_reserve(void); /* the first 65,536 bytes; 0 when refused */
void debug_reply_begin(void);
void debug_reply_end(void);
int debug_reply_in_command(void);
const char* debug_reply_data(size_t* length);

/* ---- shared formatters ---------------------------------------------------- */

/* "[" + the words as "0x%08X" in quotes, comma separated, while the position
 * is below capacity - 16, + "]"; *position advances; never writes past
 * capacity. */
void append_word_array(char* buf, uint64_t capacity, uint64_t* position, const uint32_t* words,
                       unsigned count);

/* An RGB PNG (rows of width x 3 bytes, top row first) encoded in memory by
 * the program's one PNG writer and written to path through a temporary
 * file renamed over it: 1 written; 0 when it cannot be encoded (no memory,
 * or a size one IDAT cannot hold); -1 when the file cannot be written (an
 * old file stays untouched). */
int png_write_rgb(const char* path, const uint8_t* rgb, unsigned width, unsigned height);

/* Arguments of the function-entry and function-exit dumps. */
void fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                   uint32_t* addr_hi, int* count);

/* A guest address range [lo, hi), both reduced to their low 29 bits. */
typedef struct PsxTraceRange {
  uint32_t lo;
  uint32_t hi;
} PsxTraceRange;
/* "lo,hi; lo,hi; ..." -> number of ranges; -1 on a syntax error or a bad
 * argument, -2 when there are more than capacity (the ranges parsed before
 * stay stored). */
int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int capacity);

/* One memory-card transaction (sio_diag.h) as reply lines that together
 * form one JSON object: its fields, then the sent and received bytes (at
 * most 256 each), each byte and each separating comma a line of its own.
 * live marks the transaction in progress. */
struct SioCardTxn;
void emit_card_txn_json(const struct SioCardTxn* txn, int live);
/* Reply bytes emit_card_txn_json needs at most for txn (lines and their
 * line feeds): listings use it to choose what fits before they start. */
size_t emit_card_txn_json_bound(const struct SioCardTxn* txn);

#ifdef __cplusplus
}
#endif

#endif
