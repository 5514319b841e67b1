/* Screen colour table: a 32,768-entry lookup from 15-bit colours to 8-bit RGB
 * that models the colour response of a television (CRT, composite signal,
 * Trinitron tube). Kind 0 ("raw") is the plain bit expansion. */
#ifndef PSX_COLOR_LUT_H
#define PSX_COLOR_LUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SCREEN_KIND_RAW = 0, SCREEN_KIND_CRT = 1, SCREEN_KIND_COMPOSITE = 2, SCREEN_KIND_TRINITRON = 3 };

typedef struct ColorLutParams {
  int32_t kind;     /* 0..3 */
  double strength;  /* gamma strength 0..1 for kinds 1 and 2; negative = the kind's default */
  int32_t wide_gamut; /* 1: Display P3 primaries; otherwise sRGB */
} ColorLutParams;

/* 98,305 bytes: RGB triples of colours 0..32767, then the pass-through flag. */
typedef struct ColorLut ColorLut;
#define COLOR_LUT_BYTES 98305

/* 1 and *kind for "raw", "crt", "composite", "trinitron" (case-sensitive);
 * 0 otherwise, *kind untouched. */
int screen_kind_from_name(const char* name, int* kind);
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* table);
int color_lut_is_passthrough(const ColorLut* table);
void color_lut_map555(const ColorLut* table, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif

#endif
