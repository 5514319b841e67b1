#include "launcher/codegen_host.h"

// (The apply lives in codegen_apply, the relaunch in codegen_relaunch.)

extern "C" void psxbrenmark_codegen_host_forward_if_built(const CodegenConfig* codegen, int argc, char** argv) {
  (void)codegen;
  (void)argc;
  (void)argv;
}
