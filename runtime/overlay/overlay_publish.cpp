// Libraries the compile child announces: prepared (checked and mapped) on
// the autocompile preparation thread, committed through load_one_dll on the
// emulation thread. And the compiler backend choice.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/overlay/overlay_loader_internal.h"
#include "runtime/state/netplay.h"

// Carries one open library from the preparing thread to the committing one. Whoever holds the
// pointer owns both the struct and the module, and gives them up by calling commit or discard
// exactly once.
struct PreparedDll {
  OverlayModule* module;
  char path[psx_overlay::kPathCap];
};

using namespace psx_overlay;

namespace {

// Guards s_root and s_root_computed, because the path check runs at preparation and again at
// commit, on different threads.
std::mutex s_root_mutex;
bool s_root_computed = false;
char s_root[kPathCap];

// Holds the last resolved choice. It is 0 until overlay_backend_resolve runs, which stores only 1
// or 3.
int s_backend = 0;
char s_backend_msg[256];

void backend_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void backend_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s_backend_msg, sizeof s_backend_msg, fmt, ap);
  va_end(ap);
}

// The canonical cache root, computed once (the next call retries a failure).
bool canonical_root(char* out, size_t size) {
  // The lock is held until the copy into out is done, so a concurrent recomputation cannot change
  // s_root halfway through it.
  std::lock_guard<std::mutex> lock(s_root_mutex);
  if (!s_root_computed) {
    if (!overlay_path_canonicalize(g_loader.cache_dir, s_root, sizeof s_root)) {
      loader_log("publication rejected: cache root %s does not canonicalize", g_loader.cache_dir);
      return false;
    }
    s_root_computed = true;
  }
  std::snprintf(out, size, "%s", s_root);
  return true;
}

// Tests for a path strictly below root. The slash demanded after the prefix keeps siblings out:
// root /a/cache accepts /a/cache/x but refuses /a/cache2/x and /a/cache itself.
bool under_root(const char* path, const char* root) {
  size_t n = std::strlen(root);
  while (n > 1 && root[n - 1] == '/') --n;
  return std::strncmp(path, root, n) == 0 && path[n] == '/';
}

void release(PreparedDll* p) {
  if (p == nullptr) return;
  psx_overlay_posix_library_close(p->module);
  delete p;
}

}  // namespace

namespace psx_overlay {

void publish_reset_root() {
  std::lock_guard<std::mutex> lock(s_root_mutex);
  s_root_computed = false;
}

}  // namespace psx_overlay

extern "C" int published_path_valid(const char* path, char* canonical, size_t canonical_size) {
  if (path == nullptr || !*path || !g_overlay_loader_active) return 0;
  char root[kPathCap];
  if (!canonical_root(root, sizeof root)) return 0;
  char canon[kPathCap];
  // Canonicalizing comes before the prefix test, which compares text only and would be misled by a
  // path that still held relative parts.
  if (!overlay_path_canonicalize(path, canon, sizeof canon)) return 0;
  if (!under_root(canon, root)) return 0;
  const char* slash = std::strrchr(canon, '/');
  if (!psx_overlay_cache_name_parse(slash ? slash + 1 : canon, nullptr, nullptr)) return 0;
  if (canonical && canonical_size) std::snprintf(canonical, canonical_size, "%s", canon);
  return 1;
}

extern "C" PreparedDll* overlay_loader_prepare_published(const char* path) {
  char canon[kPathCap];
  if (!published_path_valid(path, canon, sizeof canon)) return nullptr;
  PreparedDll* p = new (std::nothrow) PreparedDll{};
  if (p == nullptr) return nullptr;
  std::snprintf(p->path, sizeof p->path, "%s", canon);
  char root[kPathCap];
  char err[256];
  // The checks run on the open descriptor, which must itself lie under the root.
  p->module = canonical_root(root, sizeof root)
                  ? psx_overlay_posix_library_open(p->path, root, err, sizeof err)
                  : nullptr;
  if (p->module == nullptr) {
    delete p;
    return nullptr;
  }
  return p;
}

extern "C" int overlay_loader_commit_published(PreparedDll* p) {
  if (p == nullptr) return 0;
  // A library that arrives during a load freeze or a resimulation is closed, not queued, so it has
  // to be prepared again to be loaded later.
  if (g_dispatch.load_freeze || psx_netplay_is_resimulating()) {
    release(p);
    return 0;
  }
  OverlayModule* module = p->module;
  // The module is taken out of p here, so each exit below must either close it or pass it on.
  p->module = nullptr;
  char canon[kPathCap];
  // The path is checked a second time because the loader may have gone inactive or the root may
  // have been reset since preparation.
  if (!published_path_valid(p->path, canon, sizeof canon)) {
    psx_overlay_posix_library_close(module);
    delete p;
    return 0;
  }
  // The same path may be announced twice or loaded by another route in between; the second module
  // is closed and 0 returned.
  if (path_loaded(canon)) {
    psx_overlay_posix_library_close(module);
    delete p;
    return 0;
  }
  // p can go before the load because canon is a separate copy of the path.
  delete p;
  return load_one_dll(canon, module);
}

extern "C" void overlay_loader_discard_prepared(PreparedDll* p) { release(p); }

extern "C" const char* overlay_backend_name(int code) {
  switch (code) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
  }
}

// A recognised environment value wins over the configured one, and an unrecognised one is ignored.
// With configured gcc, the value tcc gives 3 while the value foo falls through to 1. Code 4 is a
// request only: it takes effect as 3.
extern "C" int overlay_backend_resolve(const char* configured, int available) {
  int code = 0;
  if (configured) {
    if (std::strcmp(configured, "gcc") == 0) code = 1;
    if (std::strcmp(configured, "tcc") == 0) code = 3;
    if (std::strcmp(configured, "auto-no-gcc") == 0) code = 4;
  }
  const char* want = nullptr;
  int effective = 0;
  const char* env = std::getenv("PSX_OVERLAY_BACKEND");
  if (env && *env) {
    if (std::strcmp(env, "gcc") == 0) want = "gcc", effective = 1;
    if (std::strcmp(env, "tcc") == 0) want = "tcc", effective = 3;
    if (std::strcmp(env, "auto-no-gcc") == 0) want = "auto-no-gcc", effective = 3;
    if (std::strcmp(env, "auto") == 0) want = "auto", effective = available ? 1 : 3;
  }
  if (want == nullptr) {
    switch (code) {
      case 1: want = "gcc", effective = 1; break;
      case 3: want = "tcc", effective = 3; break;
      case 4: want = "auto-no-gcc", effective = 3; break;
      default: want = "auto", effective = available ? 1 : 3; break;
    }
  }
  backend_log("backend resolved: want=%s effective=%s (gcc_toolchain=%d)", want,
              overlay_backend_name(effective), available);
  s_backend = effective;
  return effective;
}

extern "C" int overlay_backend_active(void) { return s_backend; }

extern "C" const char* overlay_backend_last_msg(void) { return s_backend_msg; }
