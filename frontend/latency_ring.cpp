#include "frontend/latency_ring.h"

// The latency ring is not part of this build: nothing is recorded.
extern "C" {
void latency_ring_set_backend(const char*) {}
void latency_ring_set_present_mode(int) {}
}
