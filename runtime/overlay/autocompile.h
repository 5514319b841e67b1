/* Autocompile runner: on request, one run of the configured overlay compile
 * command as a child in its own process group (output on one pipe), whose
 * announced libraries are prepared on a background thread and committed
 * into the overlay loader on the emulation thread, one per poll. Failures
 * back off exponentially; a plainly broken set-up is kept as a "degraded"
 * reason. It is the overlay code provider of this build. */
#ifndef PSX_OVERLAY_AUTOCOMPILE_H
#define PSX_OVERLAY_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The provider table automatic capture and the vblank frame use. */
typedef struct OverlayCodeProvider {
  const char* name;
  int (*configured)(void);
  int (*request)(void);
  int (*busy)(void);
  void (*poll)(void);
} OverlayCodeProvider;

/* Command (a shell command line) and the child's working folder. */
void autocompile_configure(const char* command, const char* cwd);
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
int autocompile_configured(void);
int autocompile_busy(void);
/* Starts a run; 1 when started. Emulation thread. */
int autocompile_request(void);
/* Once per vblank on the emulation thread: commits at most one prepared
 * library and finishes a run whose output ended. */
void autocompile_poll_main(void);
/* Kills the child's process group and joins the run's threads. */
void autocompile_shutdown(void);
/* 1 when gcc, cc or clang lies in a PATH folder (cached). */
int autocompile_toolchain_available(void);
const char* autocompile_degraded_reason(void);
int autocompile_status_json(char* buf, size_t size);
void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* JSON string body of in (escaped, terminated, at most size - 8 bytes). */
void json_escape_into(char* out, size_t size, const char* in, size_t len);

int code_provider_init(const char* backend, int gcc_toolchain_available);
const OverlayCodeProvider* code_provider_active(void);

#ifdef __cplusplus
}
#endif

#endif
