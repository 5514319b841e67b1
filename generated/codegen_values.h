/* The per-game setup-host texts of this build: the product's kCodegenConfig
 * and the units the stand-in kit generates take them from here. */
#ifndef PSX_GENERATED_CODEGEN_VALUES_H
#define PSX_GENERATED_CODEGEN_VALUES_H

/* Supplies the string literals that fill kCodegenConfig in generated/empty_tables.cpp, one macro
   for each field. That initialiser is positional, so its order must follow the CodegenConfig
   struct, not the order here. */
#define PSX_CODEGEN_TITLE "Kelvenmoor"
#define PSX_CODEGEN_PROJECT_ROOT_ENV "KELVENMOOR_PROJECT_ROOT"
#define PSX_CODEGEN_BUILD_DIR_ENV "KELVENMOOR_BUILD_DIR"
#define PSX_CODEGEN_FORCE_SETUP_ENV "KELVENMOOR_FORCE_SETUP"
#define PSX_CODEGEN_CLI_SCRIPT "psxbrenmark/psxbrenmark_cli.py"
/* Same text as PSX_CODEGEN_GAME_TOML but a separate field, so changing one leaves the other as it
   was. */
#define PSX_CODEGEN_CONFIG_MARKER "game.toml"
#define PSX_CODEGEN_GAME_TOML "game.toml"
#define PSX_CODEGEN_DISPATCH_SOURCE "generated/SLUS_099.31_dispatch.c"
/* The help texts below spell out build/ themselves and do not follow a change made here. */
#define PSX_CODEGEN_BUILD_DIR "build"
#define PSX_CODEGEN_CMAKE_TARGET "psx-runtime"
#define PSX_CODEGEN_EXE_BASENAME "Kelvenmoor"
/* Adjacent literals join into one string; the space before the closing quote keeps "The" and
   "product" apart. */
#define PSX_CODEGEN_HELP_FORWARD                                                                              \
  "Uses your legal disc with the local psxbrenmark SDK to generate BIOS + game C, then cmake --build. The " \
  "product lives under build/; reopening this setup exe forwards there."
#define PSX_CODEGEN_HELP_REBUILD                                                                              \
  "Uses your legal disc with the local psxbrenmark SDK to generate BIOS + game C, then quits and rebuilds " \
  "via a helper. Afterward, this setup exe forwards to build/ (bios, mods, settings)."
#define PSX_CODEGEN_HELP_SOURCES_ONLY                                                                         \
  "Uses your legal disc with the local psxbrenmark SDK to generate BIOS + game C. Rebuild into build/, then " \
  "relaunch this setup exe (it forwards to the product build)."

#endif
