#include "launcher/codegen_host.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/psx_log.h"

extern "C" int psxbrenmark_codegen_host_apply(BrenmarkLauncherCConfig* config, const CodegenConfig* codegen) {
  (void)config;
  (void)codegen;
  return 0;
}

// Without a setup host there is no rebuilt executable to start.
extern "C" void psxbrenmark_codegen_host_relaunch_or_exit(const char* disc) {
  psx_log_error("relaunch requested (%s) but this build has no setup host\n", disc ? disc : "");
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

extern "C" void psxbrenmark_codegen_host_forward_if_built(const CodegenConfig* codegen, int argc, char** argv) {
  (void)codegen;
  (void)argc;
  (void)argv;
}
