/* The showcase: registers, the layout of its disc files and the interface of
 * its overlay. Shared by the main program, the overlay and (through the
 * defines) the asset maker and the host's report. */
#ifndef SHOWCASE_H
#define SHOWCASE_H

#include <stdint.h>

/* Devices. */
#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define GPUSTAT REG32(0x1F801814)
#define MDEC_DATA REG32(0x1F801820)
#define MDEC_CTRL REG32(0x1F801824)
#define DMA_MADR(ch) REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) REG32(0x1F801088 + 16 * (ch))
#define DMA_DPCR REG32(0x1F8010F0)
#define T1_COUNT REG32(0x1F801110)
#define T1_MODE REG32(0x1F801114)
#define CD_REG(n) REG8(0x1F801800 + (n))
#define SIO_DATA REG8(0x1F801040)
#define SIO_STAT REG16(0x1F801044)
#define SIO_MODE REG16(0x1F801048)
#define SIO_CTRL REG16(0x1F80104A)
#define SIO_BAUD REG16(0x1F80104E)
#define SPU(off) REG16(0x1F801C00 + (off))

/* The kernel's interrupt count (TESTBIOS_KVAR_IRQ_COUNT). */
#define KERNEL_IRQ_COUNT REG32(0x80000200)

/* Pad buttons (active low in the pad's reply, active high here). */
enum {
  PAD_SELECT = 1 << 0,
  PAD_START = 1 << 3,
  PAD_UP = 1 << 4,
  PAD_RIGHT = 1 << 5,
  PAD_DOWN = 1 << 6,
  PAD_LEFT = 1 << 7,
  PAD_CROSS = 1 << 14,
};

/* Screen and VRAM. */
#define SCREEN_W 320
#define SCREEN_H 240
#define BUFFER_Y(b) ((b) ? 256 : 0)
#define MESH_TEX_X 640 /* 4-bit 64 x 64: 16 halfwords wide */
#define FONT_TEX_X 704 /* 4-bit 128 x 48: 32 halfwords wide */
#define HUD_TEX_X 768  /* 15-bit 32 x 32 */
#define CLUT_Y 480     /* the mesh's CLUT at (640, 480), the font's at (640, 481) */
#define OT_LEN 512

/* Disc files (ISO9660, root folder). Every size is a multiple of 4.
 *   TEX.BIN    16-colour CLUT (32 bytes), then 64 x 64 4-bit texels
 *   FONT.BIN   16-colour CLUT, then 128 x 48 4-bit texels: glyphs ' '..'~'
 *              in rows of 16
 *   HUD.BIN    32 x 32 15-bit texels
 *   SOUND.BIN  SoundHeader, then ADPCM blocks (64-byte multiple)
 *   MESH.BIN   MeshHeader, then each mesh's vertices, normals, uvs, faces
 *   TITLE.MDC  quant tables command + 32 words (luma, colour), scale
 *              command + 32 words (frequency major, 1.15 fixed point),
 *              decode command + its codes: 20 x 15 macroblocks, column by
 *              column, 15-bit
 *   MESH.OVL   the overlay, loaded at OVERLAY_BASE
 * Track 2 is CD audio (the title's music). */
#define TEX_BYTES (32 + 64 * 64 / 2)
#define FONT_BYTES (32 + 128 * 48 / 2)
#define HUD_BYTES (32 * 32 * 2)

typedef struct SoundHeader {
  uint32_t lead_offset; /* bytes from the data start */
  uint32_t bass_offset;
  uint32_t data_bytes;
  uint32_t lead_hz;     /* the lead's frequency at pitch 0x1000, x 256 */
} SoundHeader;

#define MESH_COUNT 2
typedef struct MeshInfo {
  uint32_t offset; /* bytes from the file start: vertices, normals, uvs, faces */
  uint16_t vertices; /* a multiple of 3 */
  uint16_t faces;
} MeshInfo;
typedef struct MeshHeader {
  MeshInfo mesh[MESH_COUNT];
} MeshHeader;
typedef struct Vec4 {
  int16_t x, y, z, pad;
} Vec4;
typedef struct Face {
  uint16_t a, b, c, pad;
} Face;

/* The overlay: its header sits at OVERLAY_BASE. */
#define OVERLAY_BASE 0x800E0000u
#define OVERLAY_MAGIC 0x4C564F53u /* "SOVL" */

typedef struct MeshJob {
  /* In */
  const Vec4* vertices;
  const Vec4* normals;
  const uint16_t* uvs; /* v << 8 | u per vertex */
  const Face* faces;
  uint32_t vertex_count;
  uint32_t face_count;
  uint32_t* ot;        /* OT_LEN entries */
  uint32_t* packets;   /* room for 10 words per face */
  uint32_t* scratch;   /* 3 words per vertex */
  uint16_t tpage;      /* texture page word of the faces */
  uint16_t clut;
  /* Out */
  uint32_t drawn;      /* faces put in the table (front-facing, in range) */
  uint32_t* packets_end;
} MeshJob;

typedef struct OverlayHeader {
  uint32_t magic;
  uint32_t (*transform_and_sort)(MeshJob* job);
} OverlayHeader;

/* Results left for the host at and above the start stack pointer. */
#define RESULT_MAGIC 0x53585350u /* "PSXS" */
enum {
  RESULT_MAGIC_WORD,
  RESULT_FRAMES,     /* frames shown (title included) */
  RESULT_CHECKSUM,   /* FNV-1a over the last frame's 320 x 240 pixels */
  RESULT_SAVES,      /* the save count when the program ended */
  RESULT_SAVES_READ, /* the count read from the card at start */
  RESULT_DRAWN,      /* faces drawn in the last frame */
  RESULT_LINES,      /* hblanks (root counter 1) the last frame's work took */
  RESULT_STEPS,      /* STEP_* bits: what worked */
  RESULT_MESH,       /* the mesh shown at the end */
  RESULT_ANGLE,      /* the mesh's turn (y << 16 | x) at the end */
  RESULT_WORDS
};
enum {
  STEP_FILES = 1 << 0,   /* every file found and read */
  STEP_OVERLAY = 1 << 1, /* the overlay's magic */
  STEP_MDEC = 1 << 2,    /* the title decoded */
  STEP_CDDA = 1 << 3,    /* track 2 found and played */
  STEP_CARD = 1 << 4,    /* the card answered */
  STEP_PAD = 1 << 5,     /* the pad answered */
};

#endif
