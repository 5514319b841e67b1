/* The code-generation kit run by the setup host: the Python interpreter it
 * runs under, its generate job (the prepare_generate hook), the reader of its
 * JSON progress lines, the tail of its output kept for error messages, and
 * the recording of a multi-disc set into game.toml. */
#ifndef PSX_LAUNCHER_CODEGEN_KIT_H
#define PSX_LAUNCHER_CODEGEN_KIT_H

#include <stddef.h>

#include "launcher/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last line and the last error line of one kit run (479 characters
 * each). */
typedef struct CliTail {
  char last[480];
  char error[480];
} CliTail;

/* Longest output line kept; the rest of a longer line is dropped. */
#define CODEGEN_KIT_LINE_MAX 16383

/* Fills g_python: VORNIK_PYTHON, PYTHON, the pack's python/bin/python3 and
 * python/bin/python, what python3 then python say sys.executable is, then
 * python3 or python found on PATH (the bare name). 0 when none is found. */
int find_python(void);

/* One output line of the kit: a JSON progress event turned into a progress
 * call; a result line adopts the toolchain bin folder it names. */
void handle_progress_line(const char* line, BrenmarkLauncherCProgressFn progress, void* user);
void cli_tail_clear(CliTail* tail);
void cli_tail_note(CliTail* tail, const char* line);

/* Records the discs chosen in setup (two or more) in game.toml through the
 * kit's update_disc_set.py; only progress reports its outcome. */
void host_update_disc_set(BrenmarkLauncherCProgressFn progress, void* user);

/* The prepare_generate hook: runs the kit's generate on the disc. 1 with the
 * disc in out, else 0 with the message in err. */
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          BrenmarkLauncherCProgressFn progress, void* user);

#ifdef __cplusplus
}

/* Splits output arriving in chunks into lines: line feeds end them, carriage
 * returns are dropped, a line keeps CODEGEN_KIT_LINE_MAX characters. */
class KitLineSplitter {
 public:
  typedef void (*LineFn)(void* context, const char* line);
  KitLineSplitter(LineFn fn, void* context) : fn_(fn), context_(context) {}
  void feed(const char* data, size_t size);
  /* A last line without line feed. */
  void finish();

 private:
  LineFn fn_;
  void* context_;
  size_t len_ = 0;
  bool pending_ = false;  // a line has begun
  char line_[CODEGEN_KIT_LINE_MAX + 1];
};
#endif

#endif
