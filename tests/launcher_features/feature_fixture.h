// A launcher model on a temporary working folder, with test callbacks: a disc
// check and a BIOS check answering by file name, and job callbacks that hold
// until the test lets them finish.
#ifndef PSX_TESTS_LAUNCHER_FEATURES_FEATURE_FIXTURE_H
#define PSX_TESTS_LAUNCHER_FEATURES_FEATURE_FIXTURE_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_model.h"
#include "support/test_support.h"

namespace lf {

// One job callback's behaviour. Each call counts, records its arguments,
// reports the scripted progress, waits for a permit, then answers.
struct JobScript {
  std::mutex mu;
  std::condition_variable cv;
  int permits = 0;
  int calls = 0;
  int running = 0;
  std::string input;
  int mode = -1;
  std::string zip;  // "<null>" for a null zip
  int result = 1;
  std::string output = "out.bin";
  std::string error;
  std::vector<std::pair<float, std::string>> progress;  // "" sends null

  void reset();
  void release(int n = 1);
  // Waits (up to 5 s) until the callback has been entered `calls` times.
  bool wait_calls(int n);
  // The calls so far, read under the script's lock.
  int call_count();
};

extern JobScript g_prepare, g_generate, g_rebuild, g_pgo, g_fmv, g_toolchain;

int prepare_job(const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);
int generate_job(const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);
int rebuild_job(const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);
int pgo_job(const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);
int fmv_job(const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);
int toolchain_job(int, const char*, char*, size_t, char*, size_t, BrenmarkLauncherCProgressFn, void*);

// Disc check: a missing file fails; a name holding "bad" is rejected
// (verdict 3), "warn" accepted with a warning, others accepted.
int test_disc_verify(const char* path, BrenmarkLauncherCDiscVerify* out);
// BIOS check by file name: "" ok (no message); good.bin ok; warn.bin ok with
// a checksum warning; retail.bin needs a rebuild (no message);
// retail_msg.bin needs one with a message; junk.bin unusable with a message;
// fail.bin makes the call fail; anything else ok when it opens.
int test_bios_verify(const char* path, BrenmarkLauncherCBiosVerify* out);

extern int g_toolchain_ready;
int test_toolchain_ready();

// Persist hook calls: (game, bios) or the disc list and bios.
struct PersistLog {
  int calls = 0;
  std::string game, bios;
  std::vector<std::string> discs;
};
extern PersistLog g_persist;
int test_persist(void* user, const char* game, const char* bios);
int test_persist_discs(void* user, const char* const* paths, int count, const char* bios);

// Copies text into a model or settings array, cut to fit.
template <size_t N>
void copy_settings_text(char (&dst)[N], const std::string& text) {
  std::snprintf(dst, N, "%s", text.c_str());
}

struct Bench {
  psx_test::TempDir dir{true};  // the working folder
  BrenmarkLauncherCConfig cfg{};
  BrenmarkLauncherCSettings settings{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LauncherModel* m = model.get();

  Bench();
  ~Bench();
  // A file in the working folder holding text; its absolute path.
  std::string make_file(const std::string& name, const std::string& text = "x");
  // The setup host's hooks and texts (no toolchain step unless asked).
  void with_setup_host(bool toolchain_step = false);
  LauncherModel* init(const std::string& game = "");
  // Polls until the job ends (5 s at most); false when it did not.
  bool finish_job();
};

}  // namespace lf

#endif
