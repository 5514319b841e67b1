#include <cstdio>

#include "platform/paths.h"
#include "runtime/core/psx_log.h"

int main(int argc, char** argv) {
  (void)argc;
  psx_stdio_init();
  platform::set_argv0(argc > 0 ? argv[0] : nullptr);
  psx_log("main() entered\n");
  psx_log_err("no BIOS backend is available in this build; stopping\n");
  return 1;
}
