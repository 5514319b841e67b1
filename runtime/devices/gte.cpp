// GTE CPU interface: the command entry, the replay sandbox and the
// canonicalisation after a CPU context is loaded. The register transfers
// live with the register file (gte_regs.cpp).

#include "runtime/devices/gte.h"

#include "runtime/core/cpu_timing.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"

namespace PSXBrenmark::GTE {

uint8_t s_gte_replay_sandbox = 0;

namespace {

using Command = void (*)(GTEState&, uint32_t);

// Indexed by function code; null for codes the GTE does not have.
constexpr Command kCommands[64] = {
    /*00*/ nullptr,    gte_rtps,  nullptr,   nullptr,   nullptr,   nullptr,   gte_nclip, nullptr,
    /*08*/ nullptr,    nullptr,   nullptr,   nullptr,   gte_op,    nullptr,   nullptr,   nullptr,
    /*10*/ gte_dpcs,   gte_intpl, gte_mvmva, gte_ncds,  gte_cdp,   nullptr,   gte_ncdt,  nullptr,
    /*18*/ nullptr,    nullptr,   nullptr,   gte_nccs,  gte_cc,    nullptr,   gte_ncs,   nullptr,
    /*20*/ gte_nct,    nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,
    /*28*/ gte_sqr,    gte_dpcl,  gte_dpct,  nullptr,   nullptr,   gte_avsz3, gte_avsz4, nullptr,
    /*30*/ gte_rtpt,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,   nullptr,
    /*38*/ nullptr,    nullptr,   nullptr,   nullptr,   nullptr,   gte_gpf,   gte_gpl,   gte_ncct,
};

}  // namespace
}  // namespace PSXBrenmark::GTE

using namespace PSXBrenmark::GTE;

extern "C" void gte_execute(CPUState* cpu, uint32_t instruction) {
  const uint32_t code = instruction & 0x3F;
  const Command command = kCommands[code];
  if (__builtin_expect(command == nullptr, 0)) {
    psx_fatal_haltf("GTE unknown command 0x%02X (word 0x%08X)", code, instruction);
  }
  if (!s_gte_replay_sandbox) {
    if (code == 0x01) g_gte_ws.note_project(1);
    else if (code == 0x30) g_gte_ws.note_project(3);
  }
  GTEState s;
  gte_unpack(cpu->gte_data, cpu->gte_ctrl, s);
  command(s, instruction);
  gte_pack(s, cpu->gte_data, cpu->gte_ctrl);
  psx_gte_set(cpu, psx_gte_cmd_latency(code));
}

extern "C" void gte_canonicalize_cpu_state(CPUState* cpu) {
  gte_cpu_canonicalize_backing(cpu);
  gte_precision_timeline_invalidate();
}

extern "C" int gte_replay_side_effects_begin(void) {
  if (s_gte_replay_sandbox) return 0;
  s_gte_replay_sandbox = 1;
  pgxp_suppress_begin();
  return 1;
}

extern "C" void gte_replay_side_effects_end(void) {
  if (!s_gte_replay_sandbox) return;
  pgxp_suppress_end();
  s_gte_replay_sandbox = 0;
}

extern "C" uint64_t gte_get_exec_count(void) { return 0; }
