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

}  // namespace PSXBrenmark::GTE

using namespace PSXBrenmark::GTE;

extern "C" void gte_execute(CPUState* cpu, uint32_t instruction) {
  const uint32_t code = instruction & 0x3F;
  const GteCommand command = kGteCommands[code];
  if (__builtin_expect(command == nullptr, 0)) {
    psx_fatal_haltf("GTE unknown command 0x%02X (word 0x%08X)", code, instruction);
  }
  if (!s_gte_replay_sandbox) {
    if (code == 0x01) g_gte_ws.note_project(1);
    else if (code == 0x30) g_gte_ws.note_project(3);
  }
  gte_backing_make_canonical(cpu);
  command(cpu->gte_data, cpu->gte_ctrl, instruction);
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
