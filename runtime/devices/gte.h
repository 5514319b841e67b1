/* GTE: the geometry coprocessor (coprocessor 2).
 *
 * Its 64 registers live in the CPUState (gte_data[32], gte_ctrl[32]) so that
 * savestates, thread switches and overlay code see them with the rest of the
 * CPU context. The CPU-side entry points (MTC2/MFC2/CTC2/CFC2, commands) are
 * declared in psx_runtime.h; this header adds the module's other services
 * and, for C++, what the register file and the commands share: the register
 * numbers, the knowledge of which backing is canonical, the command table
 * and the unpacked register set.
 */
#ifndef PSX_DEVICES_GTE_H
#define PSX_DEVICES_GTE_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Brings the 64-word backing into canonical form: 16-bit registers widened by
 * their own rule, SXYP = SXY2, RES1 = 0, IRGB/ORGB from IR1-IR3, LZCR from
 * LZCS. FLAG is left as stored. */
void gte_cpu_canonicalize_backing(CPUState* cpu);

/* After a CPU context was loaded whole (savestate): canonicalise and drop all
 * precise-geometry data. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* The machine's CPU record (null: none), bound once it is prepared. Its
 * backing stays canonical from one transfer or command to the next, so they
 * skip the whole canonicalisation; binding counts as a write around them (a
 * prepared record is zeroed, its LZCR not derived yet). Any other record is
 * canonicalised whole by every transfer and command. */
void gte_bind_cpu(CPUState* cpu);

/* Replay sandbox around shadow re-execution: 1 when opened, 0 when it was
 * already open (not nested). */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* Commands are not counted: always 0. */
uint64_t gte_get_exec_count(void);

/* Precise NCLIP sign: 1 when the last NCLIP had a precise negative sign and
 * value is its MAC0; otherwise bit 31 of value. */
int gte_nclip_precise_bltz(uint32_t value);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);

#ifdef __cplusplus
}

namespace PSXBrenmark::GTE {

/* The registers unpacked for computation. Matrices are [row][column]. */
struct GTEState {
  int16_t V[3][3];  // V0..V2, each X, Y, Z
  uint8_t RGBC[4];  // R, G, B, CODE
  uint16_t OTZ;
  int16_t IR[4];      // IR0..IR3
  int16_t SXY[4][2];  // SXY0, SXY1, SXY2, SXYP; each X, Y
  uint16_t SZ[4];     // SZ0..SZ3
  uint8_t RGB[3][4];  // colour FIFO RGB0..RGB2
  int32_t MAC[4];     // MAC0..MAC3
  uint32_t LZCS, LZCR;
  int16_t RT[3][3], L[3][3], LR[3][3];
  int32_t TR[3], BK[3], FC[3];
  int32_t OFX, OFY;
  uint16_t H;
  int16_t DQA;
  int32_t DQB;
  int16_t ZSF3, ZSF4;
  uint32_t FLAG;
};

/* 1 while a replay sandbox is open. */
extern uint8_t s_gte_replay_sandbox;

/* Register numbers (data as MFC2, control as CFC2) the register file and the
 * commands name. */
enum DataReg : uint32_t {
  kVZ0 = 1, kVZ1 = 3, kVZ2 = 5, kRGBC = 6, kOTZ = 7, kIR0 = 8, kIR1 = 9, kIR2 = 10, kIR3 = 11,
  kSXY0 = 12, kSXY1 = 13, kSXY2 = 14, kSXYP = 15, kSZ0 = 16, kSZ3 = 19, kRGB0 = 20, kRGB2 = 22,
  kRES1 = 23, kMAC0 = 24, kIRGB = 28, kORGB = 29, kLZCS = 30, kLZCR = 31,
};
enum CtrlReg : uint32_t {
  kRT33 = 4, kL33 = 12, kLB3 = 20, kH = 26, kDQA = 27, kZSF3 = 29, kZSF4 = 30, kFLAG = 31,
};

/* The 15-bit conversion of IR1-IR3 that IRGB and ORGB read. */
inline uint32_t gte_color5(int32_t ir) {
  if (ir <= 0) return 0;
  if (ir >= 0xF80) return 31;
  return static_cast<uint32_t>(ir) >> 7;
}
inline uint32_t gte_orgb_of(int32_t ir1, int32_t ir2, int32_t ir3) {
  return gte_color5(ir1) | gte_color5(ir2) << 5 | gte_color5(ir3) << 10;
}

/* The bound record while its backing is known to be canonical, else null. */
extern CPUState* g_gte_canonical_cpu;
/* Canonicalises cpu's backing whole; the bound record is then known to be. */
void gte_canonicalize_unknown(CPUState* cpu);
/* Brings cpu's backing into canonical form unless it is known to be there:
 * the first step of every transfer and command. */
inline void gte_backing_make_canonical(CPUState* cpu) {
  if (__builtin_expect(cpu != g_gte_canonical_cpu, 0)) gte_canonicalize_unknown(cpu);
}

/* Unpack from / write back to a 64-word backing (data[32], ctrl[32]). Unpack
 * reads every register with its own width; pack writes canonical form. */
void gte_unpack(const uint32_t* data, const uint32_t* ctrl, GTEState& s);
void gte_pack(const GTEState& s, uint32_t* data, uint32_t* ctrl);

/* Register transfers on an unpacked set, numbered as MFC2/MTC2/CFC2/CTC2. */
uint32_t gte_mfc2(const GTEState& s, uint32_t n);
void gte_mtc2(GTEState& s, uint32_t n, uint32_t value);
uint32_t gte_cfc2(const GTEState& s, uint32_t n);
void gte_ctc2(GTEState& s, uint32_t n, uint32_t value);

/* The commands on a backing (data[32], ctrl[32]) in canonical form, indexed
 * by function code (null for codes the GTE does not have): each stores its
 * results and FLAG in canonical form and leaves every other word as it is,
 * so the backing stays canonical. */
typedef void (*GteCommand)(uint32_t* data, uint32_t* ctrl, uint32_t instruction);
extern const GteCommand kGteCommands[64];

/* Commands on an unpacked set; each starts with FLAG = 0 and ends with the
 * FLAG bit 31 summary. instruction carries sf (bit 19), lm (bit 10) and, for
 * MVMVA, the operand selectors. */
void gte_rtps(GTEState& s, uint32_t instruction);
void gte_rtpt(GTEState& s, uint32_t instruction);
void gte_nclip(GTEState& s, uint32_t instruction);
void gte_avsz3(GTEState& s, uint32_t instruction);
void gte_avsz4(GTEState& s, uint32_t instruction);
void gte_ncs(GTEState& s, uint32_t instruction);
void gte_nct(GTEState& s, uint32_t instruction);
void gte_nccs(GTEState& s, uint32_t instruction);
void gte_ncct(GTEState& s, uint32_t instruction);
void gte_ncds(GTEState& s, uint32_t instruction);
void gte_ncdt(GTEState& s, uint32_t instruction);
void gte_cc(GTEState& s, uint32_t instruction);
void gte_cdp(GTEState& s, uint32_t instruction);
void gte_dpcs(GTEState& s, uint32_t instruction);
void gte_dpct(GTEState& s, uint32_t instruction);
void gte_dpcl(GTEState& s, uint32_t instruction);
void gte_intpl(GTEState& s, uint32_t instruction);
void gte_mvmva(GTEState& s, uint32_t instruction);
void gte_op(GTEState& s, uint32_t instruction);
void gte_sqr(GTEState& s, uint32_t instruction);
void gte_gpf(GTEState& s, uint32_t instruction);
void gte_gpl(GTEState& s, uint32_t instruction);

/* The shared lighting steps (shift 12 whatever sf says, except the depth
 * cue, which honours sf). They add to FLAG and do not reset it. */
void light_transform(GTEState& s, int vector, bool lm);
void light_color(GTEState& s, bool lm);
void color_output(GTEState& s, bool lm);
void depth_cue_from_ir(GTEState& s, bool sf, bool lm);

/* H / SZ3 as a 1.16 quotient through the reciprocal table; valid when
 * H < 2 x SZ3. */
uint32_t gte_divide(uint32_t h, uint32_t sz3);

}  // namespace PSXBrenmark::GTE

#endif

#endif
