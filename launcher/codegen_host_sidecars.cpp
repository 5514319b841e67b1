/*
 * Spreads the BIOS and disc choices made in setup over several small text files, and later turns
 * them back into the BIOS path that generate uses. The persist functions keep the BIOS and a disc
 * set in the shared g_wizard_ variables and hand the lines to write_sidecars, whose copies all end
 * in write_lines_file. resolve_bios_arg goes the other way: the variable first, then the bios.cfg
 * files, then a search by size and checksum. The project root, executable and build paths have to
 * be set beforehand, since an empty one drops its folder from the work.
 */
#include "launcher/codegen_host_sidecars.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/codegen_host_paths.h"
#include "platform/paths.h"
#include "launcher/codegen_host_state.h"
#include "platform/fileio.h"
#include "platform/psx_log.h"
#include "platform/hash.h"

namespace {

constexpr size_t kRetailPathCap = 1300;
constexpr size_t kDiscSetTextLimit = 8239;
constexpr uint32_t kRetailSize = 524288;
constexpr uint32_t kRetailCrc = 0x37157331;
// Levels tried from one base: the base itself and at most five of its parents.
constexpr int kRetailFolders = 6;
// The empty entry stands for the level's own folder, tried right after its bios subfolder.
constexpr const char* kRetailSubfolders[] = {"bios", "", "system", "firmware", "psxbrenmark/bios",
                                             "psxbrenmark-v4/bios"};
// Several spellings are tried because file names are case-sensitive on many file systems.
constexpr const char* kRetailNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                        "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

bool has_line_break(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

bool any_line_break(const char* const* lines, int count) {
  for (int i = 0; i < count; ++i) {
    if (lines[i] && has_line_break(lines[i])) return true;
  }
  return false;
}

bool near_exe_path(const char* exe_path, const char* file_name, std::string* path) {
  if (!exe_path || !*exe_path || !file_name || !*file_name) return false;
  const std::string folder = host_parent(exe_path);
  return folder.size() < kHostPathCap && host_join(path, folder, file_name, kHostSidecarCap);
}

// The sidecar in the project root, the working folder, beside the built
// executable and (with build_folder) in the build folder.
void write_sidecars(const char* name, const char* const* lines, int count, bool build_folder) {
  std::string path;
  // The project root and working folder copies keep the lines as given, while those beside an
  // executable go through write_sidecar_lines. Results are ignored, so one unwritable folder does
  // not stop the other copies.
  if (g_project_root[0] && host_join(&path, g_project_root, name, kHostSidecarCap)) {
    write_lines_file(path.c_str(), lines, count);
  }
  write_lines_file(name, lines, count);
  if (g_exe_path[0] && near_exe_path(g_exe_path, name, &path)) write_sidecar_lines(path.c_str(), lines, count);
  std::string build_exe;
  // The build copy goes to the parent of the joined build folder and executable name, so if that
  // name contains a subfolder the sidecar follows the executable into it.
  if (build_folder && g_build_dir[0] && host_join(&build_exe, g_build_dir, g_exe_basename, kHostSidecarCap) &&
      near_exe_path(build_exe.c_str(), name, &path)) {
    write_sidecar_lines(path.c_str(), lines, count);
  }
}

// The count is fixed at 1, so a null or "" value gives a file with one empty line here, whereas
// write_line_file removes the file on null.
void write_sidecars(const char* name, const char* value, bool build_folder) {
  const char* lines[] = {value};
  write_sidecars(name, lines, 1, build_folder);
}

// Returns true when the lines are refused. Asking before write_sidecars gives one message for the
// sidecar instead of one from write_lines_file for each folder.
bool refuse_line_breaks(const char* what, const char* const* lines, int count) {
  if (!any_line_break(lines, count)) return false;
  std::fprintf(stderr, PSX_LOG_CODEGEN "not writing %s: a path holds a line break\n", what);
  return true;
}

bool refuse_line_breaks(const char* what, const char* value) {
  const char* lines[] = {value};
  return refuse_line_breaks(what, lines, 1);
}

// The accepted retail image: exactly 524,288 bytes with the known CRC-32.
bool is_retail_image(const std::string& path) {
  struct stat st;
  // The size test rejects nearly every wrong file before anything is read or summed.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != kRetailSize) return false;
  std::vector<uint8_t> bytes;
  // The size is tested again because the file can change between stat and the read.
  if (!platform::read_file(path, &bytes, kRetailSize) || bytes.size() != kRetailSize) return false;
  return crc32_compute(bytes.data(), bytes.size()) == kRetailCrc;
}

// Climbs from base towards the root and stops at the first match, so the nearest level wins. From
// /a/b it tries /a/b/bios, /a/b, the other subfolders of /a/b, then the same under /a and under /.
bool search_retail_from(const std::string& base, std::string* found) {
  std::string folder = base;
  for (int level = 0; level < kRetailFolders; ++level) {
    for (const char* sub : kRetailSubfolders) {
      std::string dir = folder;
      if (*sub && !host_join(&dir, folder, sub, kRetailPathCap)) continue;
      if (!platform::is_directory(dir)) continue;  // none of its names can exist
      for (const char* name : kRetailNames) {
        std::string path;
        if (host_join(&path, dir, name, kRetailPathCap) && is_retail_image(path)) {
          *found = path;
          return true;
        }
      }
    }
    std::string parent = host_parent(folder);
    // At the top host_parent gives back the same folder; without this test the remaining levels
    // would repeat the same search.
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return false;
}

// The first existing file of the candidates for name: under folder first
// (when given and name is relative), as written, then (relative) under the
// project root and beside the built executable.
int absolutize_from(char* out, const char* name_text, const char* folder) {
  const std::string name = name_text ? name_text : "";  // out may hold the name
  out[0] = 0;
  if (name.empty()) return 0;
  std::vector<std::string> candidates;
  std::string path;
  // For "x/b.bin" with folder /s, project root /p and executable /e/app, the order is /s/x/b.bin,
  // x/b.bin, /p/x/b.bin, /e/x/b.bin. An absolute name has just one candidate, itself.
  if (name[0] != '/' && folder && host_join(&path, folder, name, kHostPathCap)) candidates.push_back(path);
  candidates.push_back(name);
  if (name[0] != '/') {
    if (g_project_root[0] && host_join(&path, g_project_root, name, kHostPathCap)) candidates.push_back(path);
    if (g_exe_path[0] && host_join(&path, host_parent(g_exe_path), name, kHostPathCap)) candidates.push_back(path);
  }
  for (const std::string& candidate : candidates) {
    if (!platform::is_regular_file(candidate)) continue;
    const std::string full = host_full_path(candidate);
    // When the full path does not fit, the candidate as joined is stored instead, and when that
    // does not fit either, the next candidate is tried. host_set_text empties out on each failure,
    // so a 0 result leaves out empty.
    if (host_set_text(out, kHostPathCap, full.empty() ? candidate : full)) return 1;
    if (host_set_text(out, kHostPathCap, candidate)) return 1;
  }
  return 0;
}

}  // namespace

extern "C" int write_lines_file(const char* path, const char* const* lines, int count) {
  if (!path || !*path || count < 0 || (count > 0 && !lines)) return 0;
  if (refuse_line_breaks(path, lines, count)) return 0;
  // Removing a file that is already absent counts as success.
  if (count == 0) return unlink(path) == 0 || !host_lexists(path) ? 1 : 0;
  std::string text;
  for (int i = 0; i < count; ++i) {
    // A null line still gets its line feed, so later lines keep their positions: "a", null, "b"
    // becomes "a", an empty line, "b".
    if (lines[i]) text += lines[i];
    text += '\n';
  }
  std::string error;
  if (platform::write_file_atomic(path, text, &error, platform::kWriteReplaceLink)) return 1;
  std::fprintf(stderr, PSX_LOG_CODEGEN "cannot write %s: %s\n", path, error.c_str());
  return 0;
}

extern "C" int write_line_file(const char* path, const char* value) {
  const char* lines[] = {value};
  return write_lines_file(path, lines, value ? 1 : 0);
}

extern "C" int write_sidecar_lines(const char* path, const char* const* lines, int count) {
  if (!path || !*path || count < 0 || (count > 0 && !lines)) return 0;
  // Made a full path first, because the lines are compared with it and path may be relative to the
  // working folder.
  const std::string folder = host_full_path(host_parent(path));
  std::vector<std::string> kept;
  for (int i = 0; i < count; ++i) kept.push_back(lines[i] ? platform::path_relative_to(lines[i], folder) : "");
  // The pointers are taken only once kept is complete: a further push_back could move its strings
  // and leave earlier pointers dangling.
  std::vector<const char*> texts;
  for (const std::string& line : kept) texts.push_back(line.c_str());
  return write_lines_file(path, texts.data(), count);
}

extern "C" void write_sidecar_near_exe(const char* exe_path, const char* file_name, const char* value) {
  std::string path;
  const char* lines[] = {value};
  if (near_exe_path(exe_path, file_name, &path)) write_sidecar_lines(path.c_str(), lines, value ? 1 : 0);
}

extern "C" int absolutize_existing_file(char* out, const char* name) { return absolutize_from(out, name, nullptr); }

extern "C" int absolutize_sidecar_line(char* out, const char* sidecar_path, const char* line) {
  // The temporary string from host_parent lives until the whole return expression is done, so its
  // c_str stays valid during the call.
  return absolutize_from(out, line, sidecar_path ? host_parent(sidecar_path).c_str() : nullptr);
}

extern "C" int host_persist_setup(void* user, const char* disc, const char* bios) {
  (void)user;
  if (bios) {
    const std::string chosen = bios;  // may be g_wizard_bios itself
    // Marks even an empty choice as made, which keeps resolve_bios_arg from searching for a retail
    // image. A null bios leaves the earlier choice alone.
    g_wizard_bios_explicit = 1;
    // A path without an existing file ends up as an empty text, and so as an empty line in
    // bios.cfg.
    if (chosen.empty() || !absolutize_existing_file(g_wizard_bios, chosen.c_str())) g_wizard_bios[0] = 0;
    if (!refuse_line_breaks("bios.cfg", g_wizard_bios)) write_sidecars("bios.cfg", g_wizard_bios, true);
  }
  if (!disc || !*disc) return 0;
  if (!refuse_line_breaks("disc.cfg", disc)) write_sidecars("disc.cfg", disc, true);
  return 0;
}

extern "C" int host_persist_setup_discs(void* user, const char* const* paths, int count, const char* bios) {
  host_persist_setup(user, nullptr, bios);
  if (!paths || count <= 0) return 0;
  const int n = count < kHostMaxDiscs ? count : kHostMaxDiscs;
  g_wizard_disc_count = 0;
  const char* lines[kHostMaxDiscs];
  size_t length = 0;
  bool fits = true;
  for (int i = 0; i < n; ++i) {
    lines[i] = paths[i] ? paths[i] : "";
    const size_t len = std::strlen(lines[i]);
    // The table entry is cut to 1023 bytes, while the line for disc.cfg keeps its full length.
    const size_t kept = len < kHostDiscCap - 1 ? len : kHostDiscCap - 1;
    std::memcpy(g_wizard_discs[i], lines[i], kept);
    g_wizard_discs[i][kept] = 0;
    // Becomes the position of the last non-empty disc plus one, so gaps are counted: "a", "", "c"
    // gives 3, but "a", "", "" gives 1.
    if (len) g_wizard_disc_count = i + 1;
    // length is the size of the lines so far joined by single separators: two lines of 100 bytes
    // make 201. Going over the limit skips the file, but the table is still filled.
    if (length + len + 2 > kDiscSetTextLimit) fits = false;
    length += len + (i > 0 ? 1 : 0);
  }
  // Clears what a longer earlier set left behind.
  for (int i = n; i < kHostMaxDiscs; ++i) g_wizard_discs[i][0] = 0;
  // With nothing but empty discs the table is cleared, yet an existing disc.cfg stays as it was.
  if (g_wizard_disc_count == 0 || !fits || refuse_line_breaks("disc.cfg", lines, n)) return 0;
  write_sidecars("disc.cfg", lines, n, true);
  return 0;
}

extern "C" int discover_retail_bios_c(char* out) {
  out[0] = 0;
  std::vector<std::string> bases;
  if (g_project_root[0]) bases.emplace_back(g_project_root);
  if (g_exe_path[0]) bases.push_back(host_parent(g_exe_path));
  std::string found;
  // The whole climb from the project root is finished before the executable's folder is tried.
  for (const std::string& base : bases) {
    if (search_retail_from(base, &found)) return host_set_text(out, kRetailPathCap, found) ? 1 : 0;
  }
  return 0;
}

extern "C" int resolve_bios_arg(char* out) {
  out[0] = 0;
  if (g_wizard_bios[0] && absolutize_existing_file(out, g_wizard_bios)) {
    // Keeps the full path for later calls. Both arrays hold kHostPathCap bytes, so the copy fits.
    std::memcpy(g_wizard_bios, out, std::strlen(out) + 1);
    return 1;
  }
  std::vector<std::string> remembered;
  std::string path;
  if (g_project_root[0] && host_join(&path, g_project_root, "bios.cfg", kHostSidecarCap)) remembered.push_back(path);
  if (g_exe_path[0] && host_join(&path, host_parent(g_exe_path), "bios.cfg", kHostSidecarCap)) {
    remembered.push_back(path);
  }
  remembered.emplace_back("bios.cfg");
  bool any_file = false;
  for (const std::string& file : remembered) {
    std::string line;
    if (!platform::is_regular_file(file)) continue;
    // An empty or stale line does not end the loop, so a later bios.cfg can still supply the BIOS.
    // The mere existence of one is remembered, though, and rules out the search below.
    any_file = true;
    if (host_read_first_line(file, kHostPathCap, kHostLineStrip, &line) && !line.empty() &&
        absolutize_sidecar_line(out, file.c_str(), line.c_str())) {
      return 1;
    }
  }
  if (g_wizard_bios_explicit || any_file) return 0;

  char found[kRetailPathCap];
  if (!discover_retail_bios_c(found)) return 0;
  const std::string full = host_full_path(found);
  // found may be longer than out can hold (1300 against 1100); such an image is not adopted and
  // nothing is written.
  if (!host_set_text(out, kHostPathCap, full.empty() ? found : full)) return 0;
  std::memcpy(g_wizard_bios, out, std::strlen(out) + 1);
  // Records the find, so the next run takes it from bios.cfg without searching.
  // g_wizard_bios_explicit stays 0, as nobody chose it.
  if (g_project_root[0] && host_join(&path, g_project_root, "bios.cfg", kHostSidecarCap)) {
    write_line_file(path.c_str(), out);
  }
  write_line_file("bios.cfg", out);
  if (g_exe_path[0]) write_sidecar_near_exe(g_exe_path, "bios.cfg", out);
  std::fprintf(stderr, PSX_LOG_CODEGEN "setup adopted retail BIOS %s\n", out);
  return 1;
}
