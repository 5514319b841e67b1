/*
 * Turns mod options and a chosen artwork path into host settings. Registration hands one
 * activation function per plugin to the plugin registry; once called, a function looks up its
 * options by package, feature and option name and passes the result to the host's mod settings or,
 * for pgxp, to the correction switches. Counts that are missing or unusable give way to a default,
 * so a bad text does not stop an activation.
 */
#include "mods/mod_builtin_plugins.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_mod_plugin.h"
#include "runtime/core/host_hooks.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"

namespace PSXBrenmarkV4 {

namespace {

constexpr const char* kFastLoadingPackage = "psx.enhancement.fast-loading";
constexpr const char* kCdSpeedPackage = "psx.enhancement.cd-speed";
constexpr const char* kPgxpPackage = "psx.enhancement.pgxp";

bool flag(const char* package, const char* feature, const char* option) {
  char value[16];
  return psx_mod_option_value(package, feature, option, value, sizeof value) && std::strcmp(value, "true") == 0;
}

int32_t count(const char* package, const char* feature, const char* option, int32_t fallback) {
  char value[32];
  // value stays unset when the read fails, so the outcome travels along and mod_builtin_count
  // tests it before touching the text.
  const bool read = psx_mod_option_value(package, feature, option, value, sizeof value) != 0;
  return mod_builtin_count(value, read, fallback);
}

void builtin_fast_loading_activate() {
  if (flag(kFastLoadingPackage, "fast-loading", "uncapped")) {
    g_psx_host.mod_settings.set_load_acceleration(0, 0);  // 0: uncapped
    return;
  }
  const int32_t multiplier = count(kFastLoadingPackage, "fast-loading", "multiplier", 4);
  g_psx_host.mod_settings.set_load_acceleration(static_cast<uint32_t>(multiplier), 0);
}

void builtin_cd_speed_activate() {
  if (flag(kCdSpeedPackage, "cd-speed", "instant")) {
    // Divisor 0: instant reads, budget sectors per frame.
    const int32_t budget = count(kCdSpeedPackage, "cd-speed", "instant_budget", 32);
    g_psx_host.mod_settings.set_disc_speed(0, static_cast<uint32_t>(budget));
    return;
  }
  // The count is at least 1 here, since a text of 0 or below yields 4, so a stored multiplier
  // cannot select the instant mode that divisor 0 means.
  g_psx_host.mod_settings.set_disc_speed(static_cast<uint32_t>(count(kCdSpeedPackage, "cd-speed", "multiplier", 4)), 0);
}

void builtin_pgxp_activate() {
  gte_geometry_correction_set(1);
  gpu_texture_correction_set(1);
  pgxp_set_cpu_mode(flag(kPgxpPackage, "pgxp", "cpu_mode") ? 1 : 0);
}

void builtin_bezel_activate() {
  char path[1024];
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
    g_psx_host.mod_settings.set_bezel_artwork(path);
  } else {
    std::printf("psxbrenmark: bezel artwork enabled with no image selected\n");
  }
}

}  // namespace

int32_t mod_builtin_count(const char* text, bool read, int32_t fallback) {
  if (!read || !text || !*text) return fallback;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // The whole text must be consumed: "8x" and "8 " both stop before the terminator and fall back.
  if (end == text || *end != '\0') return fallback;
  // strtoll clamps on overflow too, so "5000000000" and far longer numbers end as 2147483647.
  const long long saturated = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : parsed;
  return saturated > 0 ? static_cast<int32_t>(saturated) : fallback;
}

void mod_register_builtin_plugins() {
  // A function-local static is initialised once, even with concurrent callers, which keeps later
  // calls from registering twice.
  static const bool registered = [] {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
    return true;
  }();
  (void)registered;
}

}  // namespace PSXBrenmarkV4
