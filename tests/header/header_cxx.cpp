// The same shapes built by the C++ compiler.
#include "psx_overlay_abi.h"
#include "psx_runtime.h"

extern "C" {
#define SHAPE_FN(name) cxx_##name
#include "generated_shape.inc"
}
