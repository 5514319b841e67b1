// The active plan taking effect: executable writes at the trigger and after
// savestate loads, disc writes and overlays on every sector read, plugin
// calls.
#include <cstring>
#include <map>

#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "platform/psx_log.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

namespace PSXBrenmarkV4 {

namespace {

// Hot-path gates, recomputed whenever the fields they stand for change. The
// dispatch gate holds the trigger while it is still to be handled, else a
// value no address masked to 29 bits can equal.
constexpr uint32_t kNoTrigger = 0xFFFFFFFFu;
uint32_t s_dispatch_gate = kNoTrigger;
bool s_disc_gate = false;

using Write = ModResolution::Write;

uint32_t guest(uint64_t address, uint64_t i) { return static_cast<uint32_t>(address + i); }

// The first main_exe guard byte that differs from guest memory, in plan
// order; true when there is one.
bool exe_guard_differs(const ModResolution& plan, const std::map<uint32_t, uint8_t>* planned, uint32_t& at) {
  for (const Write& w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.guard.size(); ++i) {
      const uint32_t a = guest(w.address, i);
      const uint8_t byte = static_cast<uint8_t>(psx_read_byte(a));
      if (byte == w.guard[i]) continue;
      if (planned) {
        const auto it = planned->find(a);
        if (it != planned->end() && it->second == byte) continue;
      }
      at = a;
      return true;
    }
  }
  return false;
}

void write_bytes(uint64_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(guest(address, i), bytes[i]);
  dirty_ram_mark_executable_range(guest(address, 0) & 0x1FFFFFFFu, static_cast<uint32_t>(bytes.size()));
}

// Every main_exe write in plan order; how many there were.
size_t apply_exe_writes(const ModResolution& plan) {
  size_t applied = 0;
  for (const Write& w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    if (w.fields.empty()) {
      write_bytes(w.address, w.replacement);
    } else {
      for (const Write::Field& f : w.fields) write_bytes(w.address + f.offset, f.bytes);
    }
    ++applied;
  }
  return applied;
}

// Guest address -> planned byte over every main_exe write, later bytes
// replacing earlier ones.
std::map<uint32_t, uint8_t> planned_bytes(const ModResolution& plan) {
  std::map<uint32_t, uint8_t> planned;
  for (const Write& w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    if (w.fields.empty()) {
      for (size_t i = 0; i < w.replacement.size(); ++i) planned[guest(w.address, i)] = w.replacement[i];
    } else {
      for (const Write::Field& f : w.fields) {
        for (size_t i = 0; i < f.bytes.size(); ++i) planned[guest(w.address + f.offset, i)] = f.bytes[i];
      }
    }
  }
  return planned;
}

// One patch pass over a buffer of size bytes holding sector in the target's
// space; false when a guard differed (patching is then off for good).
bool patch_pass(RuntimeMods& rt, ModPatchTarget target, uint32_t sector, uint8_t* buffer, uint64_t size) {
  const bool raw = target == ModPatchTarget::disc_raw;
  const ModSectorIndex::Span writes = (raw ? rt.raw_write_index : rt.user_write_index).find(sector);
  const ModSectorIndex::Span overlays = (raw ? rt.raw_overlay_index : rt.user_overlay_index).find(sector);
  if (writes.empty() && overlays.empty()) return true;
  const ModResolution& plan = rt.active;
  const uint64_t start = uint64_t{sector} * size;
  const uint64_t end = start + size;
  const auto inside = [&](const Write& w) { return w.address >= start && w.address + w.guard.size() <= end; };

  for (const uint64_t* p = writes.begin; p != writes.end; ++p) {
    const Write& w = plan.writes[*p];
    if (w.target != target || !inside(w)) continue;
    if (std::memcmp(buffer + (w.address - start), w.guard.data(), w.guard.size()) != 0) {
      psx_log_err("disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay disabled)\n",
                  plan.plan_id.c_str(), sector, static_cast<size_t>(w.address - start));
      rt.disc_patches_disabled = true;
      mod_runtime_refresh_hooks();
      return false;
    }
  }
  for (const uint64_t* p = writes.begin; p != writes.end; ++p) {
    const Write& w = plan.writes[*p];
    if (w.target != target || !inside(w)) continue;
    uint8_t* at = buffer + (w.address - start);
    if (w.fields.empty()) {
      std::memcpy(at, w.replacement.data(), w.replacement.size());
    } else {
      for (const Write::Field& f : w.fields) std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
    }
  }
  for (const uint64_t* p = overlays.begin; p != overlays.end; ++p) {
    const ModResolution::Overlay& o = plan.overlays[*p];
    const uint64_t s = std::max(start, o.offset);
    const uint64_t e = std::min(o.offset + o.payload.size(), end);
    if (e > s) std::memcpy(buffer + (s - start), o.payload.data() + (s - o.offset), e - s);
  }
  return true;
}

template <void (*Invoke)(const std::string&)>
void call_plugins() {
  RuntimeMods& rt = mod_runtime();
  if (!rt.initialized || !rt.active.ok) return;
  for (const ModResolution::Plugin& plugin : rt.active.plugins) {
    rt.current_plugin = &plugin;
    Invoke(plugin.id);
    rt.current_plugin = nullptr;
  }
}

}  // namespace

void mod_runtime_refresh_hooks() {
  const RuntimeMods& rt = mod_runtime();
  s_dispatch_gate = rt.initialized && rt.exe_plan_state == ModExePlanState::waiting ? rt.trigger_address : kNoTrigger;
  s_disc_gate = rt.initialized && rt.disc_patches_armed && !rt.disc_patches_disabled &&
                !(rt.raw_write_index.empty() && rt.user_write_index.empty() && rt.raw_overlay_index.empty() &&
                  rt.user_overlay_index.empty());
}

}  // namespace PSXBrenmarkV4

using namespace PSXBrenmarkV4;

extern "C" void mod_runtime_on_dispatch(uint32_t address) {
  if ((address & 0x1FFFFFFFu) != s_dispatch_gate) return;
  RuntimeMods& rt = mod_runtime();
  const ModResolution& plan = rt.active;
  uint32_t at = 0;
  if (exe_guard_differs(plan, nullptr, at)) {
    psx_log_err("mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                plan.plan_id.c_str(), at);
    rt.exe_plan_state = ModExePlanState::rejected;
  } else {
    apply_exe_writes(plan);
    rt.exe_plan_state = ModExePlanState::applied;
    if (!plan.writes.empty()) psx_log("applied mod plan %s\n", plan.plan_id.c_str());
  }
  mod_runtime_refresh_hooks();
}

extern "C" void mod_runtime_on_savestate_loaded(void) {
  RuntimeMods& rt = mod_runtime();
  const ModResolution& plan = rt.active;
  if (!rt.initialized || !plan.ok || rt.exe_plan_state == ModExePlanState::rejected) return;
  // Applied or not, the restored memory must hold the stock or the planned
  // bytes: a state saved before the executable was loaded holds neither,
  // and the plan then waits for the executable the BIOS loads next.
  const std::map<uint32_t, uint8_t> planned = planned_bytes(plan);
  uint32_t at = 0;
  if (exe_guard_differs(plan, &planned, at)) {
    psx_log_err("mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                plan.plan_id.c_str(), at);
    rt.exe_plan_state = ModExePlanState::waiting;
    mod_runtime_refresh_hooks();
    return;
  }
  const size_t applied = plan.writes.empty() ? 0 : apply_exe_writes(plan);
  rt.exe_plan_state = ModExePlanState::applied;
  mod_runtime_refresh_hooks();
  if (applied) psx_log("reapplied mod plan %s after savestate restore\n", plan.plan_id.c_str());
}

extern "C" void mod_runtime_enable_disc_patches(void) {
  mod_runtime().disc_patches_armed = true;
  mod_runtime_refresh_hooks();
}

extern "C" void mod_runtime_activate_plugins(void) { call_plugins<mod_invoke_activation_plugin>(); }

extern "C" void mod_runtime_on_vblank(void) { call_plugins<mod_invoke_vblank_plugin>(); }

extern "C" void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* buffer, uint32_t size) {
  if (!s_disc_gate || size == 0 || !buffer) return;
  RuntimeMods& rt = mod_runtime();
  // A Mode 2 Form 1 sector carries its 2048 user bytes from byte 24 on.
  const bool form1 = raw && size >= 2072 && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
  if (!patch_pass(rt, raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user, sector, buffer, size)) return;
  if (form1) patch_pass(rt, ModPatchTarget::disc_user, sector, buffer + 24, 2048);
}
