// Helpers of the savestate tests: every state digest at once, and a blob's
// sections by id.
#ifndef PSX_TESTS_STATE_SUPPORT_H
#define PSX_TESTS_STATE_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "psx_runtime.h"

namespace state_test {

// Every digest, the CPU taken with pc 0 as the self-check takes it: the six
// core parts, av, aux, CD-ROM, scratchpad, DMA, the five SIO parts, the SPU
// registers and MDEC.
std::vector<uint32_t> all_digests(const CPUState& cpu);
// "cpu=.. clock=.. ..." for failure messages.
std::string describe_digests(const std::vector<uint32_t>& d);

struct Section {
  uint32_t flags = 0;
  std::vector<uint8_t> stored;  // as written (a compressed one starts with its length)
};
// The sections of a blob by id, in order of appearance (empty when the
// blob's frame is broken).
std::vector<std::pair<uint32_t, Section>> sections(const std::vector<uint8_t>& blob);
// Names of the sections two raw blobs differ in ("" when they are equal).
std::string differing_sections(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace state_test

#endif
