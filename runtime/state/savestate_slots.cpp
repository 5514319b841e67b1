// Slot files: where they live, the thumbnails beside them and the one-time
// move of the flat layout into per-BIOS folders.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fileio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"

namespace {

constexpr const char* kMarkerName = ".pst_bios_isolated";
constexpr size_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
// The 12 bytes are the header of three 32-bit words: magic, width and height.
constexpr size_t kThumbBytes = 12 + kThumbPixels * 4;
constexpr size_t kSlotMaxBytes = 8388608;

bool s_configured = false;
uint32_t s_bios_checksum = 0;
uint32_t s_entry_pc = 0;
std::string s_root;        // kept whole: a cut path would save elsewhere
std::string s_bios_token;
// Zero means no checksum to compare with, and token_for_legacy then skips reading the file.
uint32_t s_openbios_wordsum = 0;
std::string s_dir;
std::string s_disc_token;

bool valid_slot(int slot) { return slot >= 0 && slot < SAVESTATE_SLOT_COUNT; }

// Stops at one character so that a root of "/" survives, while "saves//" becomes "saves".
std::string trim_separators(const char* root) {
  std::string r(root);
  while (r.size() > 1 && (r.back() == '/' || r.back() == '\\')) r.pop_back();
  return r;
}

void ensure_dir(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);  // failures show when a file is opened
}

std::string in_dir(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// The number in the name is zero-based, unlike the menu's label. Entry 0x80010000, disc 2 and slot
// 3 give "state_80010000_disc2_slot03.pst"; the thumbnail differs only in its extension. With an
// empty folder the name is relative to the working directory.
std::string slot_file(int slot, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "state_%08X%s_slot%02d.%s", s_entry_pc, s_disc_token.c_str(), slot, ext);
  return in_dir(s_dir, name);
}

bool regular_size(const std::string& path, struct stat* sb) {
  return stat(path.c_str(), sb) == 0 && S_ISREG(sb->st_mode);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "state_" 1-8 hex digits "_slot" 2 digits ".pst": no disc token.
bool flat_slot_name(const char* name) {
  if (std::strncmp(name, "state_", 6) != 0) return false;
  const char* p = name + 6;
  int hex = 0;
  while (is_hex(*p) && hex < 9) ++p, ++hex;
  // The loop may accept a ninth digit, which is how an overlong number is noticed and refused
  // here.
  if (hex < 1 || hex > 8) return false;
  // Each test runs only if the one before it matched, so a short name is never read past its
  // terminator. A name with a disc token fails because "_slot" must directly follow the digits.
  return std::strncmp(p, "_slot", 5) == 0 && is_digit(p[5]) && is_digit(p[6]) && std::strcmp(p + 7, ".pst") == 0;
}

// state_*.pst: any name with that start and end.
bool any_slot_name(const char* name) {
  const size_t n = std::strlen(name);
  // Ten is the length of the prefix plus the extension, so the two can't overlap in a short name.
  return n >= 10 && std::strncmp(name, "state_", 6) == 0 && std::strcmp(name + n - 4, ".pst") == 0;
}

// A folder that can't be opened counts as empty. Subfolders, "." and ".." are filtered out by the
// regular-file test. The name passed to fn belongs to the directory stream, so a callback that
// keeps it must copy it.
template <class Fn>
void for_each_regular(const std::string& dir, Fn fn) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    struct stat sb;
    if (regular_size(in_dir(dir, e->d_name), &sb)) fn(e->d_name);
  }
  closedir(d);
}

// Chooses the folder for an old file from its first three words. Only a matching magic, version
// and checksum select "openbios"; an unreadable, short or different file falls through to the
// default.
const char* token_for_legacy(const std::string& path) {
  std::vector<uint8_t> head;
  if (s_openbios_wordsum != 0 && platform::read_file(path, &head, BOOT_STATE_MAX_BYTES) && head.size() >= 12) {
    uint32_t w[3];
    std::memcpy(w, head.data(), 12);
    if (w[0] == BOOT_STATE_MAGIC && w[1] == BOOT_STATE_VERSION && w[2] == s_openbios_wordsum) return "openbios";
  }
  return "scph1001";
}

void migrate_flat_layout() {
  ensure_dir(s_root);
  // Names are gathered before the first rename, since changing a directory while reading it may
  // skip or repeat entries.
  std::vector<std::string> names;
  for_each_regular(s_root, [&](const char* name) {
    if (flat_slot_name(name)) names.push_back(name);
  });
  int moved = 0, skipped = 0;
  for (const std::string& name : names) {
    const std::string from = in_dir(s_root, name);
    const std::string folder = in_dir(s_root, token_for_legacy(from));
    ensure_dir(folder);
    if (platform::rename_noreplace(from, in_dir(folder, name))) ++moved;
    else ++skipped;
  }
  char marker[128];
  std::snprintf(marker, sizeof marker, "psxbrenmark-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
  // The marker is written even when some moves were skipped, and its presence alone stops
  // savestate_configure from migrating again, so skipped files are not retried on later starts.
  platform::write_file_atomic(in_dir(s_root, kMarkerName), std::string(marker));
  if (moved || skipped) {
    std::printf("psxbrenmark: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped,
                s_root.c_str());
    std::fflush(stdout);
  }
}

void note_predisc_files() {
  int count = 0;
  for_each_regular(s_dir, [&](const char* name) {
    if (any_slot_name(name) && !std::strstr(name, "_disc")) ++count;
  });
  if (count > 0)
    std::printf("psxbrenmark: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                "which disc they were taken on, so rename with the disc token to use one.\n",
                count, s_dir.c_str());
}

}  // namespace

extern "C" {

// Paths are built on demand, so a new scope applies from the next slot call. Set it before
// savestate_configure if the notice about files without a disc token is wanted, because that check
// runs only there.
void savestate_set_disc_scope(int disc) {
  if (disc > 0) {
    char token[16];
    std::snprintf(token, sizeof token, "_disc%d", disc);
    s_disc_token = token;
  } else {
    s_disc_token.clear();
  }
}

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
  s_bios_checksum = bios_checksum;
  s_entry_pc = entry_pc;
  // Set before the early returns: without a root the module still counts as configured and uses
  // names relative to the working directory.
  s_configured = true;
  s_root.clear();
  s_bios_token.clear();
  s_openbios_wordsum = 0;
  s_dir.clear();
  if (!root || !*root) return;
  s_root = trim_separators(root);
  // Without a BIOS token the files stay directly in the root and no migration takes place.
  if (!bios_token || !*bios_token) {
    s_dir = s_root;
    ensure_dir(s_dir);
    return;
  }
  s_bios_token = bios_token;
  s_openbios_wordsum = openbios_wordsum;
  struct stat sb;
  // Migration reads s_root and s_openbios_wordsum, so both must be set by now.
  if (stat(in_dir(s_root, kMarkerName).c_str(), &sb) != 0) migrate_flat_layout();
  s_dir = in_dir(s_root, s_bios_token);
  ensure_dir(s_dir);
  if (!s_disc_token.empty()) note_predisc_files();
}

int savestate_slot_path(int slot, char* buf, size_t size) {
  if (!valid_slot(slot) || !buf || !s_configured) return 0;
  const std::string path = slot_file(slot, "pst");
  // Refuses instead of cutting the path short; a 40-character path needs a buffer of 41 bytes for
  // its terminator.
  if (path.size() >= size) return 0;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return 1;
}

int savestate_slot_exists(int slot) {
  if (!valid_slot(slot) || !s_configured) return 0;
  struct stat sb;
  // An empty file counts as no save, and savestate_slot_mtime applies the same rule.
  return regular_size(slot_file(slot, "pst"), &sb) && sb.st_size > 0;
}

int savestate_slot_mtime(int slot, int64_t* time) {
  if (time) *time = 0;
  if (!valid_slot(slot) || !s_configured) return 0;
  struct stat sb;
  if (!regular_size(slot_file(slot, "pst"), &sb) || sb.st_size <= 0) return 0;
  if (time) *time = static_cast<int64_t>(sb.st_mtime);
  return 1;
}

int savestate_capture_thumb(int slot) {
  if (!valid_slot(slot) || !s_configured) return 0;
  std::vector<uint32_t> file(3 + kThumbPixels);
  file[0] = SAVESTATE_THUMB_MAGIC;
  file[1] = SAVESTATE_THUMB_W;
  file[2] = SAVESTATE_THUMB_H;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  uint32_t* px = file.data() + 3;
  // A disabled display is saved as opaque black, so the slot still gets a valid thumbnail.
  if (info.display_disabled) {
    std::fill(px, px + kThumbPixels, 0xFF000000u);
  } else {
    // A zero size falls back to 320 by 240, which keeps the sampling below from reading one single
    // pixel everywhere.
    const uint32_t w = info.width ? static_cast<uint32_t>(info.width) : 320u;
    const uint32_t h = info.height ? static_cast<uint32_t>(info.height) : 240u;
    for (uint32_t y = 0; y < SAVESTATE_THUMB_H; ++y)
      for (uint32_t x = 0; x < SAVESTATE_THUMB_W; ++x)
        *px++ = gpu_display_pixel_argb(&info, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H) | 0xFF000000u;
  }
  return platform::write_file_atomic(slot_file(slot, "thumb"), file.data(), kThumbBytes) ? 1 : 0;
}

// Does no scaling: the caller must ask for exactly the stored size. The buffer is written only
// after the length and header checks pass, so a failed read leaves it untouched. Extra bytes after
// the pixels are ignored.
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
  if (!valid_slot(slot) || !s_configured || !pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H)
    return 0;
  std::vector<uint8_t> file;
  if (!platform::read_file(slot_file(slot, "thumb"), &file, BOOT_STATE_MAX_BYTES) || file.size() < kThumbBytes)
    return 0;
  uint32_t head[3];
  std::memcpy(head, file.data(), sizeof head);
  if (head[0] != SAVESTATE_THUMB_MAGIC || head[1] != SAVESTATE_THUMB_W || head[2] != SAVESTATE_THUMB_H) return 0;
  std::memcpy(pixels, file.data() + 12, kThumbPixels * 4);
  return 1;
}

int savestate_read_slot(int slot, uint8_t** blob, size_t* len) {
  if (blob) *blob = nullptr;
  if (len) *len = 0;
  if (!blob || !len || !valid_slot(slot) || !s_configured) return 0;
  std::vector<uint8_t> file;
  if (!platform::read_file(slot_file(slot, "pst"), &file, kSlotMaxBytes) || file.empty()) return 0;
  // The copy comes from malloc so that callers can release it with free, as
  // savestate_slot_compatible does. Both outputs stay null and zero on every failure.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(file.size()));
  if (!out) return 0;
  std::memcpy(out, file.data(), file.size());
  *blob = out;
  *len = file.size();
  return 1;
}

int savestate_write_slot(int slot, const uint8_t* blob, size_t len) {
  if (!blob || len == 0) return 0;
  if (!valid_slot(slot) || !s_configured) {
    std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                 s_dir.c_str(), s_configured ? 1 : 0);
    return 0;
  }
  // Repeated here because the folder may have been removed since savestate_configure created it.
  ensure_dir(s_dir);
  const std::string path = slot_file(slot, "pst");
  std::string error;
  if (!platform::write_file_atomic(path, blob, len, &error)) {
    std::fprintf(stderr, "savestate: write_slot('%s') failed: %s\n", path.c_str(), error.c_str());
    return 0;
  }
  return 1;
}

// Reads the whole file on each call and passes its contents to the boot-state check, which is
// given why to fill in itself. An invalid slot number is reported as "missing", like a slot with
// no file.
int savestate_slot_compatible(int slot, char* why, size_t why_size) {
  auto say = [why, why_size](const char* text) {
    if (why && why_size) std::snprintf(why, why_size, "%s", text);
  };
  if (!s_configured) {
    say("not_configured");
    return 0;
  }
  uint8_t* blob = nullptr;
  size_t len = 0;
  if (!savestate_read_slot(slot, &blob, &len)) {
    say("missing");
    return 0;
  }
  const int ok = boot_state_check_buffer(blob, len, s_bios_checksum, s_entry_pc, why, why_size);
  std::free(blob);
  return ok;
}

int savestate_is_configured(void) { return s_configured ? 1 : 0; }

// These pointers refer to the module's own strings, so copy the text if it must outlive the next
// savestate_configure.
const char* savestate_dir(void) { return s_dir.c_str(); }
const char* savestate_root_dir(void) { return s_root.c_str(); }
const char* savestate_bios_token(void) { return s_bios_token.c_str(); }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
  if (bios_checksum) *bios_checksum = s_bios_checksum;
  if (entry_pc) *entry_pc = s_entry_pc;
}

}  // extern "C"
