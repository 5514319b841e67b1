/*
 * Keeps a fixed table of program addresses to watch, together with an armed flag and a sample
 * limit. Addresses arrive from a text list or from built-in sets, and both go through add, which
 * normalises them. Lists accumulate until pc_probe_reset empties the table.
 */
#include "runtime/debug/pc_probe.h"

#include <cstdlib>
#include <cstring>

namespace {

PcProbeSlot s_pc_probe[PC_PROBE_MAX];
int s_pc_probe_n = 0;
int s_pc_probe_armed = 0;
int s_pc_probe_sample_max = 32;

// The mask drops the segment bits, so 0x80044580 and 0x44580 share one slot. Zero, duplicates and
// addresses beyond PC_PROBE_MAX are dropped silently.
void add(uint32_t pc) {
  pc &= 0x1FFFFFFFu;
  if (pc == 0) return;
  for (int i = 0; i < s_pc_probe_n; ++i) {
    if (s_pc_probe[i].pc == pc) return;
  }
  if (s_pc_probe_n < PC_PROBE_MAX) s_pc_probe[s_pc_probe_n++] = PcProbeSlot{pc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

template <size_t N>
void add_set(const uint32_t (&pcs)[N]) {
  for (uint32_t pc : pcs) add(pc);
}

}  // namespace

extern "C" {

void pc_probe_reset(int sample_max) {
  std::memset(s_pc_probe, 0, sizeof s_pc_probe);
  s_pc_probe_n = 0;
  s_pc_probe_armed = 0;
  s_pc_probe_sample_max = sample_max;
}

int pc_probe_count(void) { return s_pc_probe_n; }
uint32_t pc_probe_pc(int index) { return index >= 0 && index < s_pc_probe_n ? s_pc_probe[index].pc : 0; }
const PcProbeSlot* pc_probe_slot(int index) {
  return index >= 0 && index < s_pc_probe_n ? &s_pc_probe[index] : nullptr;
}
int pc_probe_armed(void) { return s_pc_probe_armed; }
void pc_probe_set_armed(int armed) { s_pc_probe_armed = armed != 0; }
int pc_probe_sample_max(void) { return s_pc_probe_sample_max; }

// Works on a copy because strtok_r writes into its input; text past 511 characters is ignored.
// Base 0 reads 0x as hexadecimal, a leading 0 as octal and the rest as decimal. A token that is no
// number becomes 0, which add drops.
void pc_probe_parse_list(const char* text) {
  if (!text || !*text) return;
  char buf[512];
  std::strncpy(buf, text, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  char* save = nullptr;
  for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save)) {
    add(static_cast<uint32_t>(std::strtoul(tok, nullptr, 0)));
  }
}

// Like the sets below, this only adds addresses; the armed flag changes through pc_probe_set_armed
// or a reset. The sets overlap, for instance at 0x44580, and can be combined without double slots.
void pc_probe_arm_qx_intro_defaults(void) {
  static const uint32_t pcs[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10,
                                 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
  add_set(pcs);
}

void pc_probe_arm_qx_intro_ot_defaults(void) {
  static const uint32_t pcs[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
  add_set(pcs);
}

void pc_probe_arm_qx_intro_wood_defaults(void) {
  static const uint32_t pcs[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
  add_set(pcs);
}

void pc_probe_arm_qx_intro_depth_defaults(void) {
  static const uint32_t pcs[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580,
                                 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
  add_set(pcs);
}

void pc_probe_arm_qx_intro_wood_dl_defaults(void) {
  static const uint32_t pcs[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};
  add_set(pcs);
}

}  // extern "C"
