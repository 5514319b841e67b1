// C for translated functions in the shape of generated code: the runtime
// calls of the generated-code contract for a statically linked unit, or the
// same calls through the services table of an overlay library.
#ifndef PSXTRANS_EMIT_H
#define PSXTRANS_EMIT_H

#include <cstdint>
#include <set>
#include <string>

#include "tools/psxtrans/analysis.h"

namespace psxtrans {

struct EmitOptions {
  bool overlay = false;   // reaches the runtime only through the services table
  bool bios = false;      // BIOS functions: physical names, no slice offer
  bool leaders = false;   // ls_at_leader at the top of every game block
  std::string prefix = "func_";
  // Starts that have a C function (fall-through calls go only to these).
  const std::set<uint32_t>* emitted = nullptr;
};

std::string function_name(const EmitOptions& options, uint32_t start);

// The C definition of one function.
std::string emit_function(const CodeImage& image, const Function& f, const EmitOptions& options);

// The static helpers an overlay library's functions use (services pointer,
// local cycle batch, the timing step on CPUState fields).
std::string overlay_prelude();

}  // namespace psxtrans

#endif
