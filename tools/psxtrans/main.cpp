// psxtrans: the project's stand-in for the code-generation kit. It turns
// MIPS I guest code into C in the shape of generated code and serves the
// kit's command lines. It runs no guest code.
//
//   psxtrans translate (--exe P.exe | --rom R.rom [--exe P.exe]) [--leaders] -o unit.c
//     (a ROM with an EXE: the ROM's kernel with the EXE its program boots from a disc)
//   psxtrans compile-overlays [--captures F] --game-toml T --runtime-include D
//                             [--out-dir D] --cps --compiler gcc|tcc [--tcc P] ...
//   psxtrans generate --project-root R --config T --disc D [--bios B]
//                     --gen-marker M [--json-progress]
//   psxtrans ensure-toolchain [--project-root R]
//   psxtrans rebuild --build-dir B --target T [...]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "tools/psxtrans/commands.h"
#include "tools/psxtrans/unit.h"

namespace psxtrans {
namespace {

int usage() {
  std::fprintf(stderr,
               "usage: psxtrans translate (--exe FILE | --rom FILE [--exe FILE]) [--leaders] -o OUT.c\n"
               "       psxtrans compile-overlays --game-toml FILE --runtime-include DIR --cps --compiler gcc|tcc\n"
               "                                 [--captures FILE] [--out-dir DIR] [--tcc FILE]\n"
               "       psxtrans generate --project-root DIR --config FILE --disc FILE [--bios FILE]\n"
               "                         --gen-marker NAME [--json-progress]\n"
               "       psxtrans ensure-toolchain [--project-root DIR]\n"
               "       psxtrans rebuild --build-dir DIR --target NAME [...]\n");
  return 2;
}

int translate(const Args& args) {
  const std::string exe = args.value("--exe"), rom = args.value("--rom"), out = args.value("-o");
  if ((exe.empty() && rom.empty()) || out.empty() || !args.unknown.empty()) return usage();
  UnitSource source;
  std::string error;
  if (!rom.empty()) {
    if (!read_fixture_rom(rom, &source, &error)) {
      std::fprintf(stderr, "psxtrans: %s\n", error.c_str());
      return 1;
    }
  }
  if (!exe.empty()) {
    // Beside a ROM, the EXE its boot program loads from a disc takes the
    // game tables; the ROM's own EXE is left to the interpreter.
    source.disc_boot = !rom.empty();
    if (!read_exe_file(exe, &source.game, &error)) {
      std::fprintf(stderr, "psxtrans: %s\n", error.c_str());
      return 1;
    }
  }
  const std::string text = write_unit(source, args.flag("--leaders"));
  if (!platform::write_file_atomic(out, text, &error)) {
    std::fprintf(stderr, "psxtrans: cannot write %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace psxtrans

int main(int argc, char** argv) {
  using namespace psxtrans;
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "translate") {
    return translate(Args(argc - 2, argv + 2, {"--exe", "--rom", "-o"}, {"--leaders"}));
  }
  if (command == "compile-overlays") return compile_overlays(argc - 2, argv + 2);
  if (command == "generate") return generate(argc - 2, argv + 2);
  if (command == "ensure-toolchain") return ensure_toolchain(argc - 2, argv + 2);
  if (command == "rebuild") return rebuild(argc - 2, argv + 2);
  return usage();
}
