// Scripted devices for the time-base tests, installed through the service's
// test seam: each device has an absolute event cycle (or none) and an
// optional period; every call the service makes is logged.
#ifndef PSX_TEST_FAKE_DEVICES_H
#define PSX_TEST_FAKE_DEVICES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake_devices {

enum Device { kVblank, kTimers, kCdrom, kDma, kSio, kSpu, kCount };
constexpr uint64_t kNone = UINT64_MAX;

struct State {
  uint64_t event_at[kCount];
  uint64_t period[kCount];
  std::vector<std::string> log;        // "svc", "sio 4", ..., "event timers @5"
  std::vector<uint32_t> steps;         // k of every step (taken at sio_advance)
  std::vector<uint64_t> events;        // cycles at which any event was seen
  uint32_t deliverable_mask_seen = 0;  // last mask of the idle query
  std::function<void(uint32_t)> on_cdrom_advance;
  int in_advance = 0;
  int nested_service = 0;              // service calls made from inside an advance
};

State& state();
// Installs the fakes with no event pending and an empty log.
void install();
// Puts the real devices back.
void uninstall();
void schedule(Device d, uint64_t at, uint64_t period = 0);
// Number of "svc" entries in the log.
int service_calls();

}  // namespace fake_devices

#endif
