/*
 * Checks a disc, BIOS or memory card path for the launcher and reports through a plain C result
 * struct. A return of 1 means the struct was filled in, even when the file was rejected; 0 means
 * there is no result to use. Each check clears the struct before setting fields, so the early
 * exits need only write what differs from zero. Disc and BIOS checks catch exceptions here so that
 * none crosses the C interface.
 */
#include "frontend/launcher_callbacks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/bios_choice.h"
#include "frontend/guest_start.h"
#include "frontend/host_config.h"
#include "frontend/launcher_handoff.h"
#include "frontend/netplay_hooks.h"
#include "platform/fileio.h"
#include "runtime/cdrom/disc_identity.h"
#include "runtime/core/bios_registry.h"
#include "platform/hash.h"
#include "runtime/devices/memcard.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kBiosBytes = 524288;
constexpr uint32_t kValidatedBiosCrc = 0x37157331u;

// Something other than a regular file: on the UI thread a FIFO would block
// the open and a folder opens as nothing useful. A missing path is not one.
bool present_but_not_regular(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// The array reference lets the compiler supply the field's size; longer text is cut to N - 1
// characters and terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

bool openbios_ships() { return s_openbios_allowed && psx_bios_bundled(); }

// Relies on the caller having zeroed the result: each rejection writes a message and returns with
// ok still 0. The steps run from cheap to costly, so the file is read only after its type and size
// have passed.
void check_bios_file(const std::string& request, BrenmarkLauncherCBiosVerify* out) {
  fs::path path = resolve_bios_path(request, g_lnch_argv0.c_str());
  // An unresolved request is tried as given, so the checks below still produce a message for it.
  if (path.empty()) path = request;
  struct stat st;
  const bool found = ::stat(path.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) {
    put(out->message, "BIOS path is a folder, not a file.");
    return;
  }
  if (!found || !S_ISREG(st.st_mode)) {
    put(out->message, "BIOS file not found.");
    return;
  }
  if (st.st_size != kBiosBytes) {
    std::snprintf(out->message, sizeof out->message, "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.",
                  static_cast<long long>(st.st_size));
    return;
  }
  std::vector<uint8_t> bytes;
  // The length is checked again because the file can change between the stat and the read.
  if (!platform::read_file(path.string(), &bytes, kBiosBytes) || bytes.size() != kBiosBytes) {
    put(out->message, "Failed to read BIOS file.");
    return;
  }
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  if (crc == kValidatedBiosCrc) {
    put(out->message, "SCPH1001.BIN (CRC OK).");
  } else {
    // A different CRC is only a warning; the file can still be accepted below.
    out->crc_warning = 1;
    std::snprintf(out->message, sizeof out->message, "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).", crc);
  }
  // With an empty registry a file of the right size is enough. Otherwise a compiled backend must
  // match, or the rebuild message replaces the CRC text while the warning flag stays set.
  if (psx_bios_registry_count == 0 || bios_backend_for_file(path, nullptr, nullptr)) {
    out->ok = 1;
    return;
  }
  out->needs_rebuild = 1;
  // Only a build that ships the open BIOS can fall back on it.
  put(out->message, openbios_ships() ? "This BIOS is not compiled into the current build. Generate & rebuild to "
                                       "switch (or use OpenBIOS)."
                                     : "This BIOS is not compiled into the current build. Generate & rebuild to "
                                       "switch.");
}

}  // namespace

extern "C" {

int ae_disc_verify(const char* path, BrenmarkLauncherCDiscVerify* out) {
  if (!path || !out || !*path) return 0;
  std::memset(out, 0, sizeof *out);
  guest_start_forget_session_disc();
  out->tracks_ok = 1;
  if (present_but_not_regular(path)) {
    out->verdict = 3;
    return 1;
  }
  try {
    const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
    const PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(
        path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    // Shows the expected serial when the disc yields none, so a filled field does not prove that
    // one was read.
    put(out->serial, id.boot_serial.empty() ? expected : id.boot_serial);
    put(out->region, id.region);
    out->header_ok = id.iso_header ? 1 : 0;
    // Verdict 3 covers a disc that did not open, has no ISO header or has the wrong serial, and
    // takes precedence over 2, a CRC mismatch. A CRC that was requested but not computed does not
    // prevent verdict 1.
    if (!id.opened || !id.iso_header || (id.expected_serial_given && !id.serial_match)) {
      out->verdict = 3;
    } else if (id.crc_check_requested && id.crc_computed && !id.crc_match) {
      out->verdict = 2;
    } else {
      out->verdict = 1;
    }
  } catch (...) {
    out->verdict = 3;
  }
  return 1;
}

int ae_bios_verify(const char* path, BrenmarkLauncherCBiosVerify* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!path || !*path) {
    // An empty path is accepted if the open BIOS is bundled, or if it is allowed and no BIOS is
    // registered yet; otherwise ok stays 0.
    if (openbios_ships()) {
      out->ok = 1;
      put(out->message, "Using bundled OpenBIOS.");
    } else if (s_openbios_allowed && psx_bios_registry_count == 0) {
      out->ok = 1;
      put(out->message,
          "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). Play uses build-release/ after "
          "rebuild.");
    } else {
      put(out->message, "PlayStation BIOS required (SCPH1001.BIN).");
    }
    return 1;
  }
  try {
    check_bios_file(path, out);
  } catch (const std::exception& e) {
    out->ok = 0;
    std::snprintf(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
  } catch (...) {
    out->ok = 0;
    put(out->message, "BIOS check failed.");
  }
  return 1;
}

int ae_memcard_inspect(const char* path, BrenmarkLauncherCMemcard* out) {
  if (!path || !out || !*path) return 0;
  if (present_but_not_regular(path)) {
    // A folder or device counts as a result with everything zero, hence unformatted, whereas a
    // failed summary below returns 0 and leaves the caller's struct untouched.
    std::memset(out, 0, sizeof *out);
    return 1;
  }
  MemcardSummary summary;
  std::memset(&summary, 0, sizeof summary);
  if (memcard_summary_path(path, &summary) != 0) return 0;
  std::memset(out, 0, sizeof *out);
  out->formatted = summary.valid ? 1 : 0;
  out->used_blocks = summary.used_blocks;
  // The destination sets the length, so the summary's array must be at least as large.
  std::memcpy(out->block_used, summary.in_use, sizeof out->block_used);
  return 1;
}

}  // extern "C"
