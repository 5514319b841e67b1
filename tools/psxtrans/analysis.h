// Function discovery over a guest code image. Function starts are the seeds
// and every call target found from them; a function owns the addresses from
// its start up to the next start and holds the blocks reachable there from
// its entries (its start, return addresses, targets reached from outside)
// by branches, J and sequential flow. A transfer that crosses another start
// leaves through pc; running into the next start falls through.
#ifndef PSXTRANS_ANALYSIS_H
#define PSXTRANS_ANALYSIS_H

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tools/psxtrans/mips.h"

namespace psxtrans {

// Guest bytes at a KSEG0 (or any 32-bit) base address.
struct CodeImage {
  uint32_t base = 0;
  std::vector<uint8_t> bytes;

  uint32_t end() const { return base + static_cast<uint32_t>(bytes.size()); }
  bool has(uint32_t addr) const {
    return (addr & 3) == 0 && addr >= base && addr - base + 4 <= bytes.size();
  }
  uint32_t word(uint32_t addr) const;
};

struct Function {
  uint32_t start = 0;
  uint32_t span_end = 0;            // the next start, or the image's end
  std::set<uint32_t> entries;       // interior entries reached from outside
  std::set<uint32_t> leaders;       // block starts (start and entries too)
  std::set<uint32_t> walked;        // instructions reached in sequence
  std::set<uint32_t> delay_slots;   // delay slots of translated branches
  std::set<uint32_t> unsupported;   // instructions left to the interpreter

  bool owns(uint32_t addr) const { return addr >= start && addr < span_end; }
  // An entry whose first instruction is left to the interpreter has no row.
  bool enterable(uint32_t addr) const { return !unsupported.count(addr); }
  // Translated words, delay slots included.
  std::set<uint32_t> covered() const;
  // Block starts that have code: translated, or left to the interpreter.
  bool block_at(uint32_t addr) const {
    return leaders.count(addr) && (walked.count(addr) || unsupported.count(addr));
  }
};

struct Program {
  std::vector<Function> functions;  // sorted by start
  // The function whose span holds addr, or null.
  const Function* owner(uint32_t addr) const;
  const Function* at(uint32_t start) const;
};

struct AnalysisOptions {
  bool traps = true;  // BREAK can be translated (an overlay has no trap entry)
};

// Why an instruction cannot be translated in place (its own kind, or what
// sits in its delay slot); null when it can.
const char* unsupported_reason(const CodeImage& image, uint32_t addr, const AnalysisOptions& options);

// Seeds outside the image or misaligned are dropped.
Program analyze(const CodeImage& image, const std::vector<uint32_t>& seeds, const AnalysisOptions& options);

}  // namespace psxtrans

#endif
