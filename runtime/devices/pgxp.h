/* PGXP: precise shadows of guest words that hold projected screen positions.
 *
 * Every RAM word, scratchpad word, general register (with HI and LO) and GTE
 * data register has a PGXPValue. The GTE's projection pushes the sub-pixel
 * position into SXY2; loads, stores, GTE transfers and register moves carry
 * it along (simple arithmetic too in CPU mode), and a shadow is dropped as
 * soon as the guest word no longer matches it. The GPU asks for the precise
 * position of a packet's vertex word.
 *
 * A shadow is current when its generation equals the module's; invalidation
 * starts a new generation (a wrap from 0xFFFFFFFF zeroes every table and
 * restarts at 1). Every update hook returns after one test of g_pgxp_active
 * (enabled and not suppressed).
 */
#ifndef PSX_DEVICES_PGXP_H
#define PSX_DEVICES_PGXP_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The precise shadow of one guest word. x, y: 16.16 values of the low and
 * high halfwords; flags bit 0 x valid, bit 1 y valid, bit 2 z valid. */
typedef struct PGXPValue {
  int32_t x;
  int32_t y;
  uint16_t z;
  uint16_t flags;
  uint32_t value;
  uint32_t generation;
} PGXPValue;

#define PGXP_VALID_X 1u
#define PGXP_VALID_Y 2u
#define PGXP_VALID_Z 4u

/* Counters, in order. */
typedef struct PGXPStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject, w_valid,
      produced, swc2_stores;
} PGXPStats;

/* Enabled and not suppressed; every update hook tests it first. */
extern int g_pgxp_active;

/* Control. pgxp_set_enabled allocates the RAM shadows on the first enable
 * (on failure tracking stays off) and returns the active state. */
int pgxp_set_enabled(int on);
/* PGXP's users: tracking runs while any of them wants it (the GPU's texture
 * correction, the GTE's geometry correction, the widescreen's precise
 * NCLIP). Each pushes its own wants when they change: the bits of users
 * take those of wants; returns pgxp_set_enabled's answer for all of them. */
#define PGXP_WANT_TEXTURE 1u
#define PGXP_WANT_GEOMETRY 2u
#define PGXP_WANT_NCLIP 4u
int pgxp_set_wants(unsigned users, unsigned wants);
int pgxp_enabled(void);
int pgxp_set_cpu_mode(int flag);
int pgxp_cpu_mode(void);
/* Largest fractional part accepted for a precise vertex; negative: any. */
void pgxp_set_tolerance(float t);
float pgxp_tolerance(void);
void pgxp_invalidate_all(void);
int pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_get_stats(PGXPStats* out);

/* GTE side. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t packed);
/* A GTE data register written by the CPU becomes plain (unless suppressed;
 * this one does not test the active flag). */
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
/* SWC2 of generated code. */
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(int i, uint32_t raw, int check, int32_t* x, int32_t* y);

/* Interpreter side (after the instruction). */
void psx_pgxp_load(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t instr, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState* cpu, uint32_t instr, uint32_t result, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_muldiv(CPUState* cpu, uint64_t product, uint32_t hi, uint32_t lo);

/* Queries. pgxp_get_precise_vertex (address 0xFFFFFFFF: unknown): 2 from a
 * shadow, 1 from the geometry-correction cache, 0 native (x << 16, y << 16,
 * 0). pgxp_load_precise_word: outputs a current, matching shadow with x and y
 * valid; returns 1 only when it also has a non-zero depth. */
int pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_z);
int pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);

/* Test hooks. */
void pgxp_test_seed_gte_sxy(int i, uint32_t raw, int32_t x, int32_t y, uint16_t z, int current);
int pgxp_test_get_gte_sxy(int i, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z, int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t g);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);
/* The shadow of a general register (0..31, 32 HI, 33 LO) or of a memory word
 * (null when the address has none). */
const PGXPValue* pgxp_test_gpr(int reg);
const PGXPValue* pgxp_test_mem(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
