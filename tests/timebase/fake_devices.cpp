/*
 * Stands in for the devices behind the time base, with events scripted by cycle. The tests call
 * install, then schedule; the service asks for distances, advances the devices and calls
 * service_scheduled, which fires what is due. Everything goes through one shared g_state, which
 * install clears.
 */
#include "fake_devices.h"

#include <algorithm>

#include "runtime/core/timebase.h"

namespace fake_devices {
namespace {

State g_state;
const char* const kNames[kCount] = {"vblank", "timers", "cdrom", "dma", "sio", "spu"};

// Like the real devices, a distance counts from the devices' last update
// (the guest may have run on since).
uint32_t distance(Device d) {
  uint64_t at = g_state.event_at[d];
  if (at == kNone) return 0xFFFFFFFFu;
  // With the clock at 150 and 30 cycles since the last sync, the devices stand at 120, so an event
  // at 200 is 80 away.
  const uint64_t device_now =
      psx_in_device_service ? psx_cycle_count : psx_get_cycle_count() - psx_cycles_since_device_sync();
  if (at <= device_now) return 0;
  // Capped one below 0xFFFFFFFF, which means no event.
  return static_cast<uint32_t>(std::min<uint64_t>(at - device_now, 0xFFFFFFFEu));
}

void service_scheduled() {
  if (g_state.in_advance) ++g_state.nested_service;
  g_state.log.push_back("svc");
  for (int d = 0; d < kCount; ++d) {
    if (g_state.event_at[d] != kNone && g_state.event_at[d] <= psx_cycle_count) {
      g_state.log.push_back(std::string("event ") + kNames[d] + " @" +
                            std::to_string(psx_cycle_count));
      g_state.events.push_back(psx_cycle_count);
      // The next event counts from the scheduled cycle, not from now, and fires once per call: due
      // at 100 with period 50 and seen at 170, it moves to 150 and waits for the next call.
      g_state.event_at[d] = g_state.period[d] ? g_state.event_at[d] + g_state.period[d] : kNone;
    }
  }
}

void advance(const char* name, uint32_t k) {
  g_state.log.push_back(std::string(name) + " " + std::to_string(k));
}

// The entries are positional and must follow the field order of PsxDeviceOps.
const PsxDeviceOps kOps = {
    service_scheduled,
    [] { return distance(kVblank); },
    [](uint32_t) { return distance(kTimers); },
    [](uint32_t) { return distance(kCdrom); },
    [] { return distance(kDma); },
    [](uint32_t mask) {
      g_state.deliverable_mask_seen = mask;
      return distance(kDma);
    },
    [](uint32_t) { return distance(kSio); },
    [] { return distance(kSpu); },
    [](uint32_t k) {
      g_state.steps.push_back(k);
      advance("sio", k);
    },
    [](uint32_t k) {
      advance("cdrom", k);
      if (g_state.on_cdrom_advance) {
        // Raised around the callback so that service_scheduled can tell a nested call.
        ++g_state.in_advance;
        g_state.on_cdrom_advance(k);
        --g_state.in_advance;
      }
    },
    [](uint32_t k) { advance("dma", k); },
    [](uint32_t k) { advance("timers", k); },
    [](uint32_t k) { advance("interrupts", k); },
    [] { g_state.log.push_back("spu"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

State& state() { return g_state; }

void install() {
  g_state = State();
  // A zero left by State() would mean an event already due.
  std::fill(std::begin(g_state.event_at), std::end(g_state.event_at), kNone);
  std::fill(std::begin(g_state.period), std::end(g_state.period), 0);
  psx_devices_set_ops_for_tests(&kOps);
}

void uninstall() { psx_devices_set_ops_for_tests(nullptr); }

void schedule(Device d, uint64_t at, uint64_t period) {
  g_state.event_at[d] = at;
  g_state.period[d] = period;
}

int service_calls() {
  return static_cast<int>(std::count(g_state.log.begin(), g_state.log.end(), "svc"));
}

}  // namespace fake_devices
