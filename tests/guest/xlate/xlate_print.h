/* What the text-translation program prints and fills, shared with its test.
 * Strings are Shift-JIS bytes without their terminators; fixed places hold
 * 16-bit little-endian character codes. */
#ifndef XLATE_PRINT_H
#define XLATE_PRINT_H

/* Printed through the A0 print function, each once, then XL_REPEATS more
 * prints in turn. */
#define XL_HELLO "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"    /* nul */
#define XL_WELCOME "\x82\xe6\x82\xa4\x82\xb1\x82\xbb"          /* 0xFF 0xFF */
#define XL_BYE "\x82\xb3\x82\xe6\x82\xa4\x82\xc8\x82\xe7"      /* nul */
#define XL_BELL "\x82\xa0\x07\x82\xa2"                         /* nul, a control byte */
#define XL_START "START"                                       /* nul, ASCII */
#define XL_STRINGS 5
#define XL_REPEATS 600

/* Filled at frame 3: a label, a message and a separator pair. */
#define XL_LABEL_ADDR 0x80180000u
#define XL_LABEL "\xaf\x82\xc1\x82\xc4\x82"
#define XL_LABEL_NEXT 0x5A /* the byte after it, inside the label's width */
#define XL_MSG_ADDR 0x80180100u
#define XL_MSG "\x9f\x82\xe8\x82\xaa\x82\xc6\x82\xa4\x82\xb2\x82"
#define XL_SEP_ADDR 0x80180200u

/* A 16 x 8 image uploaded once half (the left 8 columns), then twice whole. */
#define XL_VRAM_X 640
#define XL_VRAM_Y 256
#define XL_VRAM_W 16
#define XL_VRAM_H 8
#define XL_VRAM_SRC(i) (0x1000u + (i))
#define XL_VRAM_DST(i) (0x7C00u + (i))

/* GUEST_RESULT words: the strings' addresses, then the fixed places' bytes
 * as they were before frame 3 ended the wait. */
#define XL_RESULT_STRINGS 0

#endif
