/*
 * Slow path of the environment switches: each reader evaluates the variable, then under one mutex
 * registers the caller's cache and stores the result, so later calls stay on the header's inline
 * path. Registration keeps the bare pointer until a reset writes through it, so a cache must have
 * static lifetime.
 */
#include "runtime/core/psx_switch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Caches that have been read, so tests can forget them. Filled only on the
// slow path, once per switch.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::vector<int*>& flag_caches() {
  static std::vector<int*> v;
  return v;
}
std::vector<PsxSwitchNum*>& num_caches() {
  static std::vector<PsxSwitchNum*> v;
  return v;
}

}  // namespace

extern "C" int psx_switch_eval(PsxSwitchKind kind, const char* v) {
  switch (kind) {
    case PSX_SW_FLAG:
      return v && v[0] != '\0' && v[0] != '0';
    case PSX_SW_EXPERIMENTAL:
      return v && v[0] == '1';
    case PSX_SW_DEFAULT_ON:
      return !(v && v[0] == '0');
    case PSX_SW_OFF_ONLY_ZERO:
      return !(v && std::strcmp(v, "0") == 0);
    case PSX_SW_PRESENT:
      return v != nullptr;
    case PSX_SW_EXACT_ONE:
      return v && std::strcmp(v, "1") == 0;
  }
  return 0;
}

extern "C" int psx_switch_read(int* cache, PsxSwitchKind kind, const char* name) {
  int v = psx_switch_eval(kind, std::getenv(name));
  std::lock_guard<std::mutex> lock(registry_mutex());
  // Only a cache still at -1 registers. Two threads that both miss add it once, because the second
  // finds the first one's result here.
  if (*cache < 0) flag_caches().push_back(cache);
  *cache = v;
  return v;
}

extern "C" int psx_parse_int(const char* text, int64_t* out) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 0);
  // end == text means no digits were found. Base 0 reads "0x10" as 16 and "010" as 8; "12abc"
  // stops at the 'a' and fails the trailing check below.
  if (end == text || errno == ERANGE) return 0;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return 0;
  *out = static_cast<int64_t>(v);
  return 1;
}

extern "C" int64_t psx_switch_num_read(PsxSwitchNum* cache, const char* name, int64_t fallback) {
  int64_t v = 0;
  int ok = psx_parse_int(std::getenv(name), &v);
  std::lock_guard<std::mutex> lock(registry_mutex());
  if (cache->state < 0) num_caches().push_back(cache);
  cache->value = ok ? v : 0;
  // The fallback is not cached: with state 0, each later call returns the fallback it was given
  // itself.
  cache->state = ok;
  return ok ? v : fallback;
}

extern "C" int64_t psx_switch_decimal_read(PsxSwitchNum* cache, const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  const int present = v && *v;
  const int64_t value = present ? static_cast<int64_t>(std::strtoll(v, nullptr, 10)) : 0;
  std::lock_guard<std::mutex> lock(registry_mutex());
  if (cache->state < 0) num_caches().push_back(cache);
  cache->value = value;
  cache->state = present;
  return present ? value : fallback;
}

extern "C" void psx_switch_reset_for_tests(void) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (int* c : flag_caches()) *c = -1;
  for (PsxSwitchNum* c : num_caches()) c->state = -1;
  // The lists are emptied because every cache, now at -1, registers again on its next read.
  flag_caches().clear();
  num_caches().clear();
}
