/*
 * Brings the machine from the chosen settings to the point where the guest can run.
 * guest_start_netplay comes first: it checks the disc, starts the session and can end the run by
 * returning false. guest_start_prepare follows with the CPU, the BIOS plan, hotkeys, savestates
 * and traces, and its staging of PSX_LOAD_SLOT depends on whether a session is already active. The
 * disc fingerprint is the state held here between sessions, so a later one can start without a
 * newly chosen disc.
 */
#include "frontend/guest_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_options.h"
#include "frontend/launcher_handoff.h"
#include "frontend/machine_setup.h"
#include "frontend/netplay_hooks.h"
#include "frontend/runtime_paths.h"
#include "platform/paths.h"
#include "runtime/cdrom/disc_identity.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/traces.h"
#include "runtime/memory/memory.h"
#include "runtime/state/savestate.h"
#include "runtime/state/selfcheck.h"

namespace {

// The TOC fingerprint of the disc of the current netplay session, kept for a
// later session of the same process.
std::string g_session_disc_fp;

constexpr uint32_t kParityTcbDefault = 0xA000E35C;
constexpr uint32_t kParityTriggerDefault = 0x800CD3F8;
// arm_traces copies as many bytes as its own six-entry array holds, so this list and that array
// must keep the same length.
constexpr uint32_t kParityWatchDefault[] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};

// Looks at the first character alone: unset, empty, "0" and "01" are off, while "1" and also "no"
// are on.
bool flag_env(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// A request the environment may override: on when set, non-empty and not
// starting with '0', off when set otherwise.
bool env_request(const char* name, bool value) {
  const char* v = std::getenv(name);
  return v ? (v[0] != '\0' && v[0] != '0') : value;
}

// Picks the local player whose input feeds the session; the first match wins. An explicit 0 or 1
// in the config is taken as it is, then player 0 if its kind is not 0, then the session slot's
// player, then player 1, and 0 as the last resort. With input_player -1, slot 1 and a non-zero
// kind for player 1 alone, the result is 1.
int derive_input_player(const PsxNetplayConfig& net) {
  if (net.input_player == 0 || net.input_player == 1) return net.input_player;
  if (g_players[0].kind != 0) return 0;
  if ((net.slot == 0 || net.slot == 1) && g_players[net.slot].kind != 0) return net.slot;
  if (g_players[1].kind != 0) return 1;
  return 0;
}

// Gathers what is wanted and what the BIOS image offers, and leaves the decision to
// psx_bios_hle_plan. A wish the image cannot meet is reported on its own line and the start goes
// on.
void configure_hle(const GuestStartInputs& in) {
  BiosHleRequest req{};
  req.hle_wanted = env_request("PSX_BIOS_HLE", in.bios_hle);
  req.keep_intro = env_request("PSX_BIOS_HLE_KEEP_INTRO", in.keep_intro);
  req.fast_boot_wanted = in.fast_boot;
  req.has_deliver_event_ret = psx_bios_image.deliver_event_ret != 0;
  req.has_shell_entry = psx_bios_image.shell_entry_phys != 0;
  // Skipping the boot shell is tied to a known game entry point; 0 means game.toml gave none.
  req.boot_skip_gate = in.entry_pc != 0;
  const BiosHlePlan plan = psx_bios_hle_plan(req);
  const char* image = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
  if (plan.warn_call_tier_unavailable) {
    std::printf("psxbrenmark: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls "
                "stay LLE\n",
                image);
  }
  if (plan.warn_boot_skip_unavailable) {
    std::printf("psxbrenmark: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                image);
  }
  // Must come before the summary line, which asks the HLE module for its settings and does not
  // print the plan.
  psx_bios_hle_configure(plan.call_tier_on, plan.boot_skip_on);
  std::printf("psxbrenmark: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

// A config.ini next to the executable wins over one in the working directory. When neither is a
// regular file, the loader is still called, with null.
void load_host_keymap(const char* argv0) {
  const std::string beside = (exe_dir_from_argv(argv0) / "config.ini").string();
  if (platform::is_regular_file(beside)) host_keymap_load(beside.c_str());
  else if (platform::is_regular_file("config.ini")) host_keymap_load("config.ini");
  else host_keymap_load(nullptr);
}

// The disc scope is set before the savestates are configured, and the slot request comes last
// because it needs both in place.
void configure_savestates(const GuestStartInputs& in) {
  const PsxBiosBackend* bundled = psx_bios_bundled();
  const char* token = psx_bios_image.bundled ? "openbios" : "scph1001";
  // Checksum of the bundled BIOS image, or 0 when there is no bundled backend or it has no image.
  const uint32_t open_sum = bundled && bundled->image ? bundled->image->image_wordsum : 0;
  const uint32_t checksum = memory_get_bios_checksum();
  // Just a set of two or more discs is scoped by disc number; a single-disc game passes 0.
  savestate_set_disc_scope(in.disc_count >= 2 ? in.disc_number : 0);
  savestate_configure(in.memcard_folder.c_str(), checksum, in.entry_pc, token, open_sum);
  psx_rewind_set_enabled(g_rewind_enabled);
  psx_rewind_set_depth(g_rewind_depth);
  psx_rewind_set_interval(g_rewind_interval);
  psx_rewind_configure(checksum, in.entry_pc);
  guest_start_stage_load_slot();
}

void arm_traces() {
  const bool parity = flag_env("PSX_PARITY_TRACE");
  if (parity) {
    const uint32_t tcb = env_number_or_default("PSX_PARITY_TCB", kParityTcbDefault);
    const uint32_t trigger = env_number_or_default("PSX_PARITY_TRIGGER", kParityTriggerDefault);
    uint32_t watch[6];
    int count = 6;
    std::memcpy(watch, kParityWatchDefault, sizeof watch);
    if (const char* list = std::getenv("PSX_PARITY_WATCH"); list && *list) {
      // A non-empty list replaces the defaults entirely instead of adding to them.
      count = 0;
      // Splits at commas, skips empty items and stops after six. "0x80010000,,4096" gives two
      // watches, 0x80010000 and 0x1000. Base 0 in strtoul means that a 0x prefix reads as
      // hexadecimal and a leading 0 as octal, so "010" is 8.
      for (const char* p = list; *p && count < 6;) {
        const char* end = std::strchr(p, ',');
        const std::string item(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
        if (!item.empty()) watch[count++] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 0));
        if (!end) break;
        p = end + 1;
      }
    }
    parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
    parity_trace_arm(1);
    std::printf("psxbrenmark: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    std::fflush(stdout);
  }
  // The parity trace brings the device trace with it, whatever PSX_DEVTRACE says.
  if (parity || flag_env("PSX_DEVTRACE")) {
    device_trace_arm(1);
    std::printf("psxbrenmark: device-event trace ARMED\n");
    std::fflush(stdout);
  }
}

}  // namespace

// Accepts digits alone, so " 5" and "+5" give -1, while "007" gives 7.
int guest_start_load_slot(const char* text) {
  if (!text || !*text) return -1;
  int slot = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    slot = slot * 10 + (*p - '0');
    // Checked after each digit, so the number cannot overflow on long input: it is at most 11
    // before a step and 119 after it. "12" ends here with -1.
    if (slot > 11) return -1;
  }
  return slot;
}

void guest_start_stage_load_slot(void) {
  const int slot = guest_start_load_slot(std::getenv("PSX_LOAD_SLOT"));
  // Unset, empty and malformed values all arrive as -1 and are passed over without a line.
  if (slot < 0) return;
  if (psx_netplay_active()) {
    std::printf("psxbrenmark: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
  } else if (savestate_request_load(slot)) {
    std::printf("psxbrenmark: PSX_LOAD_SLOT=%d staged\n", slot);
  }
}

void guest_start_forget_session_disc(void) { g_session_disc_fp.clear(); }

bool guest_start_netplay(const GuestStartInputs& in) {
  // Dereferenced before enabled is read, so in.netplay must point to a config even when no session
  // is wanted. The config is also written to: input_player is filled in below.
  PsxNetplayConfig& net = *in.netplay;
  if (!net.enabled) return true;
  if (!in.stock_disc.empty()) {
    const std::string expected = expected_serial_for_disc(in.stock_disc, g_lnch_expected_serial);
    const PSXBrenmarkV4::NetplayDiscExpect expect = netplay_expect_for_disc(in.stock_disc);
    const PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(
        in.stock_disc, expected, g_lnch_expected_crc, g_lnch_has_crc, false, &expect);
    g_session_disc_fp = id.toc_fingerprint;
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    // Both are required: a fingerprint to compare with the other side and a passed netplay check.
    if (g_session_disc_fp.empty() || !id.netplay_ok) {
      std::fprintf(stderr, "psxbrenmark: netplay refused — disc mount not valid for online (%s)\n",
                   id.netplay_message.empty() ? "TOC fingerprint missing or policy failed" : id.netplay_message.c_str());
      return false;
    }
  } else if (g_session_disc_fp.empty()) {
    // No disc was chosen this time and no fingerprint is left from an earlier session, so there is
    // nothing to identify the disc by.
    std::fprintf(stderr, "psxbrenmark: netplay refused — no verified disc TOC fingerprint (mount the supported .cue "
                         "dump)\n");
    return false;
  }
  if (net.bind_addr[0] == '\0') {
    std::fprintf(stderr, "psxbrenmark: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", net.bind_addr,
                 net.peer_addr, net.session_id);
    return false;
  }
  // Settled before the start call, which receives the whole config.
  net.input_player = derive_input_player(net);
  const int r = psx_netplay_start(&net);
  if (r != 0) {
    std::fprintf(stderr,
                 "psxbrenmark: netplay start failed (%d) — built without brenmark-net, or bind/peer invalid "
                 "(slot=%d bind=%s peer=%s)\n",
                 r, net.slot, net.bind_addr, net.peer_addr);
    return false;
  }
  apply_netplay_local_viewport_aspect(1);
  const char* transport = psx_netplay_transport_name();
  // Under the "ice" transport the line shows "(ice)" in place of the configured peer address.
  std::printf("psxbrenmark: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
              "session=%u\n",
              transport, net.slot, net.input_player, net.delay, net.force_turn, net.bind_addr,
              std::strcmp(transport, "ice") == 0 ? "(ice)" : net.peer_addr, net.session_id);
  return true;
}

// The reset comes first, since the binding, the self-check and the printed PC below all use this
// context.
void guest_start_prepare(CPUState* cpu, const GuestStartInputs& in) {
  machine_cpu_reset(cpu);
  configure_hle(in);
  load_host_keymap(in.argv0);
  // Without an entry point savestates and rewind stay unconfigured, and PSX_LOAD_SLOT is not
  // looked at either.
  if (in.entry_pc != 0) configure_savestates(in);

  psx_netplay_bind_guest_saves();
  machine_cpu_bind(cpu);
  psx_selfcheck_init(cpu, memory_get_bios_checksum(), in.entry_pc);
  std::printf("psxbrenmark runtime: executing from PC=0x%08X\n", cpu->pc);
  std::printf("psxbrenmark: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  std::fflush(stdout);
  arm_traces();
}
