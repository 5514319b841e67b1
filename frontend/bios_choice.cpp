/*
 * Picks the BIOS image a run boots and makes sure compiled code exists for exactly that file. A
 * path comes from an explicit request, the remembered bios.cfg entry or the picker, then passes
 * one gate that looks up its size and CRC-32 in the registry and activates the match. The shipped
 * image has a stricter check: it must match the bundled backend, not merely some registered one. A
 * non-empty result comes with its backend active.
 */
#include "frontend/bios_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "config/bios_rom.h"
#include "frontend/host_dialogs.h"
#include "frontend/host_config.h"
#include "frontend/user_report.h"
#include "frontend/runtime_paths.h"
#include "runtime/core/bios_registry.h"
#include "platform/hash.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBundledBiosRel = "bios/openbios.bin";

// Size and CRC-32 of a regular file, read in pieces.
bool file_size_and_crc(const fs::path& path, uint64_t* size, uint32_t* crc) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The type is checked on the
  // open descriptor, so it is the same file that is then read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  // The checksum runs as a raw register across the pieces: all ones here, inverted once after the
  // last piece, so where read() splits the file does not change the result.
  uint32_t c = 0xFFFFFFFFu;
  uint64_t total = 0;
  // On the heap: a 64 KiB thread_local would be static TLS every thread of
  // the process carries, and SDL's small-stack audio thread could not start.
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    c = crc32_update(c, buf.data(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  close(fd);
  if (total != *size) return false;  // changed while read
  *crc = ~c;
  return true;
}

fs::path absolute_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

void report_setup_host() {
  launcher_warning("Setup host — finish Generate & rebuild",
                   "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                   "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
                   "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                   "build-release/<game>.exe directly.");
}

// The shipped open BIOS beside the executable, activated; empty otherwise.
fs::path shipped_bios(const char* argv0) {
  const PsxBiosBackend* bundled = psx_bios_bundled();
  const fs::path b = resolve_bios_path(kBundledBiosRel, argv0);
  // bundled must not be null here, because an unknown file also yields null and the two would
  // compare equal. choose_bios_for_launch ensures it by testing psx_bios_bundled() first.
  if (!b.empty() && path_status_exists(b) && bios_backend_for_file(b, nullptr, nullptr) == bundled &&
      psx_bios_activate(bundled)) {
    return b;
  }
  const char* name = bundled && bundled->image->image_id ? bundled->image->image_id : "?";
  const std::string text = std::string("This build ships its own BIOS (") + name +
                           "), but the bundled image is missing or does not match.\n\nExpected next to the "
                           "executable:\n" +
                           kBundledBiosRel + "\n\nReinstall or rebuild.";
  launcher_warning("Bundled BIOS Missing", text.c_str());
  return {};
}

fs::path ask_for_bios(const BiosChoiceInputs& in) {
  const std::string accepted = bios_accepted_images();
  const std::string& game = in.game_display_name;
  host_info((game + " — PlayStation BIOS needed").c_str(),
            game + " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
                   "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                accepted +
                ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally "
                "obtain it.\n\n(This is NOT the game disc — that is asked for next.)");
  const std::string dialog_title = game + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
  for (;;) {
    if (g_headless) {
      host_cannot_prompt(dialog_title, "--bios");
      return {};
    }
    const std::string pick = host_pick_file(dialog_title, {"PlayStation BIOS", "*.bin"});
    if (pick.empty()) return {};
    if (validate_bios_for_launch(pick)) {
      // Remembered only after validation, so a rejected pick does not replace the entry used by
      // the next launch.
      write_cached_path(in.argv0, "bios.cfg", pick);
      return pick;
    }
  }
}

}  // namespace

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* out_crc, uint64_t* out_size) {
  uint64_t size = 0;
  uint32_t crc = 0;
  if (!file_size_and_crc(path, &size, &crc)) return nullptr;
  // The size is handed out even for an empty file, the CRC-32 only for one with content. If the
  // file cannot be read, neither output is touched, so callers set them beforehand.
  if (out_size) *out_size = size;
  if (size == 0) return nullptr;
  if (out_crc) *out_crc = crc;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->size == size && b->image->crc32 == crc) return b;
  }
  return nullptr;
}

bool validate_bios_for_launch(const fs::path& path) {
  uint32_t crc = 0;
  uint64_t size = 0;
  // An unreadable file reaches the report below with the zeros set above as its size and CRC-32. A
  // known image whose activation fails returns false without that report.
  if (const PsxBiosBackend* backend = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(backend) != 0;
  char text[512];
  std::snprintf(text, sizeof text,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
  launcher_warning("BIOS Mismatch", text);
  return false;
}

std::string bios_accepted_images() {
  std::string text;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    // Bundled images are left out because the player need not supply them. Sizes are divided as
    // integers: 524288 bytes prints as 512 KB.
    if (!b || !b->image || b->image->bundled) continue;
    if (!text.empty()) text += ", ";
    text += std::string(b->image->image_id ? b->image->image_id : "?") + " (" +
            std::to_string(b->image->size / 1024) + " KB)";
  }
  return text.empty() ? "(this build ships its own BIOS)" : text;
}

fs::path resolve_bios_path(const std::string& request, const char* argv0) {
  if (request.empty()) return {};
  const fs::path p(request);
  if (path_status_exists(p)) return absolute_or_self(p);
  // A result different from p is the sign that resolve_bios_rom found a substitute; an unchanged
  // path lets the search go on.
  if (const fs::path r = PSXBrenmarkV4::resolve_bios_rom(p); r != p) return absolute_or_self(r);
  if (is_fully_qualified(p)) return p;
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  if (const fs::path f = find_upward(exe_dir, p); !f.empty()) return f / p;
  // Climbs from the executable's folder to the root, trying for a substitute in each folder. The
  // root is its own parent, so up == d ends the loop there.
  for (fs::path d = absolute_or_self(exe_dir);;) {
    const fs::path r = PSXBrenmarkV4::resolve_bios_rom(d / p);
    if (r != d / p && path_status_exists(r)) return r;
    const fs::path up = d.parent_path();
    if (up.empty() || up == d) break;
    d = up;
  }
  const fs::path q = fs::path("psxbrenmark-v4") / p;
  if (const fs::path f = find_upward(exe_dir, q); !f.empty()) return f / q;
  // The request comes back unchanged when nothing was found, so a non-empty result does not prove
  // that the file exists; choose_bios_for_launch tests that.
  return p;
}

fs::path choose_bios_for_launch(const BiosChoiceInputs& in) {
  const bool allowed = in.openbios_allowed && psx_bios_bundled() != nullptr;
  fs::path candidate;
  if (allowed && !psx_bios_has_selectable()) {
    // Only the shipped image is compiled in: requests do not apply.
  } else if (in.request_explicit && !in.request.empty()) {
    // An explicit request shuts out bios.cfg even when its file is missing. A request that is not
    // explicit is not used here at all.
    candidate = resolve_bios_path(in.request, in.argv0);
  } else if (fs::path cached = read_cached_path(in.argv0, "bios.cfg");
             !cached.empty() && path_status_exists(cached)) {
    candidate = cached;
  }

  fs::path chosen;
  // A candidate that exists but is rejected does not lead to the picker: the shipped image takes
  // over when allowed, otherwise chosen stays empty. The picker serves runs with no existing
  // candidate.
  if (!candidate.empty() && path_status_exists(candidate)) {
    if (validate_bios_for_launch(candidate)) {
      chosen = candidate;
    } else if (allowed) {
      chosen = shipped_bios(in.argv0);
    }
  } else if (allowed) {
    chosen = shipped_bios(in.argv0);
  } else if (psx_bios_registry_count == 0) {
    report_setup_host();
  } else {
    chosen = ask_for_bios(in);
  }
  if (chosen.empty()) std::fprintf(stderr, "psxbrenmark: no BIOS selected; exiting.\n");
  return chosen;
}
