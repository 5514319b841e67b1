/*
 * Writes the sh script that rebuilds the game once this process has gone, and holds the hooks that
 * schedule it. host_rebuild_game_ex checks its preconditions, readies the toolchain and Python,
 * copies the host's globals into RebuildScriptValues and saves the text that rebuild_script_text
 * makes from them. The two hooks differ only in the pgo flag. On success g_relaunch_is_helper is
 * 1, which tells codegen_relaunch_path to run the script instead of the executable. The build
 * itself runs later, in the script, so a build failure shows up in its output and not in err.
 */
#include "launcher/codegen_rebuild_script.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_project.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_kit.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace {

constexpr const char* kHelperName = "brenmark_deferred_rebuild.sh";
constexpr const char* kNoPython =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set VORNIK_PYTHON.";

// 'value' with every ' written as '\'' : the shell takes every other byte as
// it stands, line feeds included.
std::string single_quoted(const std::string& value) {
  std::string q = "'";
  for (char c : value) {
    if (c == '\'') {
      // The open quote is closed, an escaped quote added and a new one opened: it's becomes
      // 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// The name goes in unquoted, so it must be a valid shell identifier; a value with line feeds spans
// several script lines and stays one assignment.
void variable(std::string* s, const char* name, const std::string& value) {
  *s += name;
  *s += '=';
  *s += single_quoted(value);
  *s += '\n';
}

// The text is an argument of printf and not its format, so a percent sign or backslash in it
// prints as it stands.
void say(std::string* s, const char* text) { *s += "printf '%s\\n' " + single_quoted(text) + "\n"; }

// A failure: when condition holds, a blank line, the message lines (the
// variable's value indented among them), then exit 1.
void fail_block(std::string* s, const std::string& condition, std::initializer_list<const char*> before,
                const char* shown_variable, std::initializer_list<const char*> after) {
  *s += "if " + condition + "; then\n";
  *s += "  printf '\\n'\n";
  for (const char* l : before) *s += "  printf '%s\\n' " + single_quoted(l) + "\n";
  // The script expands the variable when it runs, so EXE_FINAL shows the path it settled on, not
  // the one known when it was written.
  if (shown_variable) *s += std::string("  printf '  %s\\n' \"$") + shown_variable + "\"\n";
  for (const char* l : after) *s += "  printf '%s\\n' " + single_quoted(l) + "\n";
  *s += "  exit 1\nfi\n";
}

int fail(char* err, size_t err_size, const std::string& message) {
  host_set_error(err, err_size, message);
  return 0;
}

}  // namespace

std::string rebuild_script_text(const RebuildScriptValues& v) {
  std::string s = "#!/bin/sh\n";
  s += "# Deferred rebuild, written by the launcher: runs once it has exited.\n";
  // Optional values come from here only, never from the environment.
  s += "unset GEN_MARKER DISC TC_BIN\n";
  variable(&s, "PARENT_PID", std::to_string(v.parent_pid));
  variable(&s, "PYTHON", v.python);
  variable(&s, "CLI", v.cli);
  variable(&s, "ROOT", v.root);
  variable(&s, "CONFIG", v.config);
  variable(&s, "BUILD_DIR", v.build_dir);
  variable(&s, "TARGET", v.target);
  variable(&s, "EXE_BASE", v.exe_base);
  variable(&s, "EXE", v.exe);
  variable(&s, "TITLE", v.title);
  // An optional value that is empty gets no assignment; the unset above keeps the name unset, and
  // the later ${GEN_MARKER:-} and ${TC_BIN:-} tests then skip their step.
  if (!v.gen_marker.empty()) variable(&s, "GEN_MARKER", v.gen_marker);
  if (v.pgo && !v.disc.empty()) variable(&s, "DISC", v.disc);
  if (!v.tc_bin.empty()) variable(&s, "TC_BIN", v.tc_bin);
  s += std::string("printf '%s\\n' \"$TITLE - ") + (v.pgo ? "PGO optimize" : "rebuilding") + "\"\n";

  s += "printf '%s\\n' \"Waiting for $TITLE to exit...\"\n";
  // Signal 0 delivers nothing and only tells whether the process exists. The loop polls once a
  // second, so the running executable is gone before the build replaces it.
  s += "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done\n";
  say(&s, "Ensuring toolchain...");
  s += "cd \"$ROOT\" || exit 1\n";
  s += "if [ -n \"${TC_BIN:-}\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n";
  s += "\"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"\n";
  // Reads the exit status of the line just before, so no other command may be written between the
  // two.
  fail_block(&s, "[ \"$?\" -ne 0 ]",
             {"Toolchain missing. Download cmake-clang-v1 or set", "VORNIK_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild."},
             nullptr, {});

  if (v.pgo) {
    say(&s, "PGO optimize (instrument + train + rebuild)...");
    // DISC is assigned only when a disc was given; host_rebuild_game_ex refuses a PGO job without
    // one.
    s += "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
         "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" --force-pgo --pgo-video\n";
  } else {
    say(&s, "Building...");
    s += "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir \"$BUILD_DIR\" "
         "--target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after build-intermediates\n";
  }
  fail_block(&s, "[ \"$?\" -ne 0 ]", {"Build failed. Fix the errors above, then rebuild manually."}, nullptr, {});

  s += "EXE_FINAL=$EXE\n";
  s += "PUBLISHED=\n";
  s += "if [ -f \"$BUILD_DIR/psxbrenmark_exe_name-$TARGET.txt\" ]; then\n";
  // read returns nonzero when the file lacks a final line feed but still fills PUBLISHED; the
  // colon absorbs that status. The next line drops a carriage return left by a CRLF file.
  s += "  IFS= read -r PUBLISHED < \"$BUILD_DIR/psxbrenmark_exe_name-$TARGET.txt\" || :\n";
  s += "  PUBLISHED=${PUBLISHED%\"$(printf '\\r')\"}\n";
  s += "fi\n";
  // Only a plain file name: it names the program to run.
  s += "case \"$PUBLISHED\" in\n";
  // With PUBLISHED game2, EXE_FINAL becomes $BUILD_DIR/game2 if that file exists; an empty name, a
  // dot name or one with a slash, such as ../game2, keeps $EXE.
  s += "  ''|.|..|*/*) ;;\n";
  s += "  *) if [ -f \"$BUILD_DIR/$PUBLISHED\" ]; then EXE_FINAL=$BUILD_DIR/$PUBLISHED; fi ;;\n";
  s += "esac\n";
  fail_block(&s, "[ -n \"${GEN_MARKER:-}\" ] && [ ! -e \"$GEN_MARKER\" ]",
             {"Build finished but the generated game code is missing:"}, "GEN_MARKER",
             {"Launching now would reopen setup in a loop. Please report",
              "this to the port maintainer: the boot-EXE name in",
              "game.toml disagrees with GEN_MARKER in CMakeLists.txt."});
  fail_block(&s, "[ ! -f \"$EXE_FINAL\" ]", {"Build finished but the game executable is missing:"}, "EXE_FINAL", {});
  s += "printf '%s\\n' \"Starting $TITLE...\"\n";
  // exec replaces the shell, so no sh process lingers behind the game.
  s += "cd \"$ROOT\" && exec \"$EXE_FINAL\" --launcher\n";
  return s;
}

extern "C" int host_rebuild_game_ex(const char* disc, int pgo, char* out, size_t out_size, char* err,
                                    size_t err_size, BrenmarkLauncherCProgressFn progress, void* user) {
  const auto hold = host_state_lock();
  // Cleared first, so each failure below leaves the relaunch on the executable; it is set only
  // after the script is on disk.
  g_relaunch_is_helper = 0;
  if (!g_ready || !g_build_dir[0]) return fail(err, err_size, "CMake build environment is not available.");
  if (pgo) {
    if (game_source_missing() || bios_backends_missing()) {
      return fail(err, err_size,
                  "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
    }
    if (!disc || !*disc || !platform::is_regular_file(disc)) {
      return fail(err, err_size, "Select a playable disc image before optimizing FMV.");
    }
  }
  const std::string disc_path = disc ? disc : "";
  if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
  activate_toolchain_path();
  // Looked up after the toolchain step because that step may have just installed the Python it
  // finds.
  if (!find_python()) return fail(err, err_size, kNoPython);
  host_progress(progress, user, 0.4f,
                pgo ? "Scheduling PGO optimize after exit\xE2\x80\xA6" : "Scheduling rebuild after exit\xE2\x80\xA6");

  std::string helper;
  // A path cut to fit the job's output would name another file.
  if (!host_join(&helper, g_build_dir, kHelperName, kHostPathCap) || (out && out_size && helper.size() >= out_size) ||
      !host_set_text(g_helper_path, helper)) {
    return fail(err, err_size, "Failed to form helper path.");
  }
  if (!host_mkdir_p(g_build_dir)) return fail(err, err_size, std::string("Failed to create build dir: ") + g_build_dir);

  RebuildScriptValues v;
  v.parent_pid = static_cast<long long>(getpid());
  v.pgo = pgo != 0;
  v.python = g_python;
  v.cli = g_cli_path;
  v.root = g_project_root;
  v.config = g_game_toml;
  v.build_dir = g_build_dir;
  v.target = g_cmake_target;
  v.exe_base = g_exe_basename;
  v.exe = g_exe_path;
  v.title = g_display;
  std::string marker;
  // If the join fails the marker stays empty, and the script is written without the check for
  // generated code.
  if (host_join(&marker, g_project_root, host_cfg_text(&CodegenConfig::dispatch_source, "generated/SLUS_099.42_dispatch.c"),
                kHostSidecarCap)) {
    v.gen_marker = marker;
  }
  v.disc = disc_path;
  v.tc_bin = g_toolchain_bin;
  if (!platform::write_file_atomic(helper, rebuild_script_text(v), nullptr, platform::kWriteReplaceLink)) {
    return fail(err, err_size, "Failed to write rebuild helper: " + helper);
  }
  g_relaunch_is_helper = 1;
  // host_set_error serves here as a plain copy into out; the size test above made sure the path
  // fits.
  if (out && out_size) host_set_error(out, out_size, helper);
  host_progress(progress, user, 1.0f,
                pgo ? "Exiting so PGO train + rebuild can run\xE2\x80\xA6"
                    : "Exiting so the rebuild can run safely\xE2\x80\xA6");
  return 1;
}

extern "C" int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                 BrenmarkLauncherCProgressFn progress, void* user) {
  return host_rebuild_game_ex(disc, 0, out, out_size, err, err_size, progress, user);
}

extern "C" int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                 BrenmarkLauncherCProgressFn progress, void* user) {
  return host_rebuild_game_ex(disc, 1, out, out_size, err, err_size, progress, user);
}
