/* PGXP: precise shadows of guest words that hold projected screen positions.
 *
 * Tracking is off in this build: every update hook returns after one test of
 * g_pgxp_active, and every query answers "no precise value". The interface
 * is complete so that the GTE, the interpreter and the GPU call it as they
 * will when tracking is switched on.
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

/* Enabled and not suppressed; every update hook tests it first. */
extern int g_pgxp_active;

/* Control. */
int pgxp_set_enabled(int on);
int pgxp_enabled(void);
/* CPU-mode propagation (stores and returns on != 0) and the tolerance
 * (negative: no check). */
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
void pgxp_invalidate_all(void);
int pgxp_suppress_begin(void);
void pgxp_suppress_end(void);

/* GTE side. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t packed);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_get_gte_sxy_checked(int i, uint32_t raw, int check, int32_t* x, int32_t* y);

/* Interpreter side (after the instruction). */
void psx_pgxp_load(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t instr, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState* cpu, uint32_t instr, uint32_t result, uint32_t rs_value,
                  uint32_t rt_value);
void psx_pgxp_muldiv(CPUState* cpu, uint64_t product, uint32_t hi, uint32_t lo);

/* Queries. pgxp_get_precise_vertex: 2 from a shadow, 1 from the correction
 * cache, 0 native (x << 16, y << 16, 0). */
int pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t x, int32_t y,
                            int32_t* out_x, int32_t* out_y, uint16_t* out_z);
int pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);

#ifdef __cplusplus
}
#endif

#endif
