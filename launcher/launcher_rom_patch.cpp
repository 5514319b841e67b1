/*
 * Choosing, clearing and switching a patch only edit the settings record, the message and the
 * prepared path; files are read and written when launcher_model_prepare_rom_patch runs. That step
 * takes a verified game, applies the patch in memory, checks the result and stores it in the
 * cache. The prepared path, its SHA-1 and the settings' checksums are filled in only after the
 * cache write succeeds. Each refusal leaves its reason in patch_message.
 */
#include "launcher/launcher_rom_patch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/support/riviruviri_hash.h"
#include "launcher/support/rom_patch.h"
#include "platform/paths.h"

namespace {

// An empty path means no patched copy is prepared. Changes of patch or switch go through here, so
// a copy made for an earlier choice is not taken for the new one.
void clear_prepared(LauncherModel* m) {
  m->prepared_rom_path[0] = 0;
  m->prepared_rom_sha1[0] = 0;
}

int refuse(LauncherModel* m, const char* why) {
  lm::copy_text(m->patch_message, why);
  return 0;
}

void sha1_text(const uint8_t* data, size_t size, char (&out)[RIVIRUVIRI_SHA1_HEX_SIZE]) {
  uint8_t digest[RIVIRUVIRI_SHA1_SIZE];
  riviruviri_sha1_compute(data, size, digest);
  riviruviri_sha1_hex(digest, out);
}

// The game matched every identity check the configuration offers, and at
// least one is offered.
bool source_verified(const LauncherModel* m) {
  const bool offered = m->rom_crc32_valid || m->rom_sha256_count || m->rom_sha1_count;
  // The SHA-1 text is required even when only a CRC-32 or SHA-256 check is offered, because it
  // becomes part of the cache file's name.
  return m->game_selected && offered && (!m->rom_crc32_valid || m->rom_crc_ok) &&
         (!m->rom_sha256_count || m->rom_sha256_ok) && (!m->rom_sha1_count || m->rom_sha1_ok) &&
         m->rom_sha1_hex[0];
}

// The patched image is released with free, so a plain unique_ptr, which would use delete, does not
// fit it.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

extern "C" {

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
  if (!m || !m->rom_patch_offered) return;
  lm::copy_text(m->settings.rom_patch_path, path);
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
  clear_prepared(m);
  m->patch_message[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  m->settings.rom_patch_enabled = 0;
  m->settings.rom_patch_path[0] = 0;
  m->settings.patch_source_path[0] = 0;
  m->settings.patched_sha1[0] = 0;
  m->settings.patched_crc32[0] = 0;
  clear_prepared(m);
  m->patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->rom_patch_offered) return;
  if (m->settings.rom_patch_path[0]) {
    // The path stays when the patch is switched off, so it can be switched on again without
    // choosing the file anew.
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    clear_prepared(m);
  } else {
    m->settings.rom_patch_enabled = 0;
    lm::copy_text(m->patch_message, "Select a patch file first.");
  }
}

int launcher_model_prepare_rom_patch(LauncherModel* m) {
  if (!m) return 1;
  BrenmarkLauncherCSettings& s = m->settings;
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    clear_prepared(m);
    // With no patch in use the game itself is recorded as the source, and the patched checksums
    // are emptied so none remain from an earlier run.
    lm::copy_text(s.patch_source_path, m->rom_path);
    s.patched_sha1[0] = 0;
    s.patched_crc32[0] = 0;
    return 1;
  }
  if (!source_verified(m)) return refuse(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !m->rom_patch_cache_dir || !*m->rom_patch_cache_dir)
    return refuse(m, "Patch file or cache directory is unavailable.");
  std::vector<uint8_t> rom, patch;
  if (!lm_read_whole_file(m->rom_path, &rom) || !lm_read_whole_file(s.rom_patch_path, &patch))
    return refuse(m, "Could not read the source ROM or patch file.");
  uint8_t* raw = nullptr;
  size_t size = 0;
  if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &raw, &size))
    return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
  // Takes ownership at once, so every later refusal frees the image.
  const std::unique_ptr<uint8_t, FreeDeleter> image(raw);

  char patch_sha1[RIVIRUVIRI_SHA1_HEX_SIZE], image_sha1[RIVIRUVIRI_SHA1_HEX_SIZE];
  sha1_text(patch.data(), patch.size(), patch_sha1);
  sha1_text(image.get(), size, image_sha1);
  // The expected SHA-1 is compared with the patched result, not with the patch file; null or empty
  // accepts any result.
  if (m->rom_patch_sha1 && *m->rom_patch_sha1 && !lps_streq_ci(m->rom_patch_sha1, image_sha1))
    return refuse(m, "This executable was built for a different patch release.");
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", riviruviri_crc32_compute(image.get(), size));

  // Only '/' separates: a folder ending in anything else gets one.
  const std::string dir = m->rom_patch_cache_dir;
  // The dir.back() call relies on the empty folder having been refused above. A folder "cache"
  // gives "cache/", the game's SHA-1, "-", the patch's SHA-1 and the game's extension, so another
  // game or patch gets another file.
  const std::string cache = dir + (dir.back() == '/' ? "" : "/") + m->rom_sha1_hex + "-" + patch_sha1 +
                            lm_path_extension(m->rom_path);
  if (cache.size() >= 512 || cache.size() + 4 >= 520) return refuse(m, "The patched-ROM cache path is too long.");
  // Written beside the cache name and renamed over it: an old copy stays
  // until the new one is complete.
  if (!lm_write_file(cache.c_str(), image.get(), size)) {
    // Something other than a regular file, such as a folder, already holding the cache name gets
    // its own message.
    const bool blocked = platform::path_exists(cache) && !platform::is_regular_file(cache);
    return refuse(m, blocked ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");
  }
  lm::copy_text(m->prepared_rom_path, cache.c_str());
  lm::copy_text(m->prepared_rom_sha1, image_sha1);
  lm::copy_text(s.patch_source_path, m->rom_path);
  lm::copy_text(s.patched_sha1, image_sha1);
  lm::copy_text(s.patched_crc32, crc);
  lm::copy_text(m->patch_message, "Patch prepared and checksum-verified.");
  return 1;
}

}  // extern "C"
