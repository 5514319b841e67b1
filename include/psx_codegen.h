/* The per-game setup-host record that the generated-code unit carries with
 * the guest code (its instance kCodegenConfig), read by the setup host and
 * the program entry. Plain C99. */
#ifndef PSX_CODEGEN_H
#define PSX_CODEGEN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CodegenConfig {
  const char* title;
  const char* project_root_env;
  const char* build_dir_env;
  const char* force_setup_env;
  const char* cli_script;
  const char* config_marker;
  const char* game_toml;
  const char* dispatch_source;
  const char* build_dir;
  const char* cmake_target;
  const char* exe_basename;
  const char* help_forward;
  const char* help_rebuild;
  const char* help_sources_only;
} CodegenConfig;

/* The generated-code unit's instance. */
extern const CodegenConfig kCodegenConfig;

#ifdef __cplusplus
}
#endif

#endif
