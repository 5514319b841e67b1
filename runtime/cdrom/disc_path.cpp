/*
 * Turns the path a user gave into the pair of files to mount and to scan. resolve_disc_path starts
 * with both equal to the absolute request and then branches on the extension: a cue sheet goes to
 * resolve_cue, which may replace it with a data file, and a raw image goes to resolve_raw_image,
 * which looks for a sheet that lists it. Both edit the same DiscPathResolution and leave the
 * defaults alone when they find nothing better. Filesystem queries use the error_code overloads,
 * so a failed query counts as "no" instead of throwing.
 */
#include "runtime/cdrom/disc_path.h"

#include <system_error>

#include "runtime/cdrom/cue.h"

namespace PSXBrenmarkV4 {
namespace fs = std::filesystem;

namespace {

fs::path absolute_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

// fs::equivalent sees through links and differing spellings but needs both files to exist.
// Otherwise the normalized texts are compared, where "a/./b.bin" equals "a/b.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (path_exists(a) && path_exists(b) && fs::equivalent(a, b, ec) && !ec) return true;
  return a.lexically_normal() == b.lexically_normal();
}

std::string file_name(const fs::path& p) { return p.filename().string(); }
// Built by appending: GCC 12 warns falsely (-Wrestrict) on "\"" + name + "\"".
std::string in_quotes(const std::string& name) {
  std::string q(1, '"');
  q += name;
  q += '"';
  return q;
}
std::string quoted(const fs::path& p) { return in_quotes(file_name(p)); }

bool has_image_extension(const fs::path& p) {
  for (const char* ext : kImageExtensions)
    if (path_has_extension_ci(p, ext)) return true;
  return false;
}

// Visits the folder's entries in listing order until `fn` returns true or
// the walk fails; returns the entry that satisfied it.
template <typename Fn>
fs::path first_entry(const fs::path& folder, Fn fn) {
  std::error_code ec;
  // A folder that cannot be listed sets ec, which skips the loop and returns an empty path, the
  // same answer as no match.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (fn(it->path())) return it->path();
  return fs::path();
}

// A sheet that cannot be mounted owns nothing; otherwise a raw image would be swapped for a sheet
// that fails to open.
bool owns_image(const fs::path& cue, const fs::path& image) {
  const CueSheet sheet = parse_cue_sheet(cue);
  if (!sheet.usable()) return false;
  for (const CueFileRef& f : sheet.files)
    if (same_file_path(f.resolved_path, image)) return true;
  return false;
}

// Tries the sheet with the image's own name first, since that avoids parsing every sheet in the
// folder. Only then is the folder walked, which finds a sheet under another name or with an
// extension such as ".CUE".
fs::path find_owning_cue(const fs::path& image) {
  fs::path candidate = image;
  candidate.replace_extension(".cue");
  if (path_exists(candidate) && owns_image(candidate, image)) return candidate;
  const fs::path folder = image.parent_path();
  if (!is_folder(folder)) return fs::path();
  return first_entry(folder, [&](const fs::path& e) {
    // The candidate was already rejected above, so it is not parsed again.
    return path_has_extension_ci(e, ".cue") && !same_file_path(e, candidate) && owns_image(e, image);
  });
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& otherwise) {
  const uint64_t i = sheet.data_file_index();
  // An index past the end means the sheet names no data file, and the caller's path is used
  // instead.
  return i < sheet.files.size() ? sheet.files[i].resolved_path : otherwise;
}

// A data file to mount in place of a sheet that cannot be used.
fs::path cue_fallback(const fs::path& cue, const CueSheet& sheet) {
  // Goes from strongest to weakest evidence: the sheet's data file, then another existing binary
  // file it lists, then a file sharing the sheet's name. For "game.cue" the last group tries
  // "game.bin", "game.img", "game.iso" and "game.car".
  const uint64_t i = sheet.data_file_index();
  if (i < sheet.files.size() && sheet.files[i].binary && sheet.files[i].exists) return sheet.files[i].resolved_path;
  for (const CueFileRef& f : sheet.files)
    if (f.binary && f.exists) return f.resolved_path;
  for (const char* ext : kImageExtensions) {
    fs::path p = cue;
    p.replace_extension(ext);
    if (path_exists(p) && !is_folder(p)) return p;
  }
  const fs::path folder = cue.parent_path();
  if (!is_folder(folder)) return fs::path();
  const fs::path stem = cue.stem();
  // Catches extensions in another case, such as "game.BIN", which the exact names above miss on a
  // case-sensitive filesystem.
  return first_entry(folder, [&](const fs::path& e) { return e.stem() == stem && has_image_extension(e); });
}

// The tests run from the most basic failure onward, because an unread sheet would also look like
// one that names no files.
std::string unusable_note(const fs::path& cue, const CueSheet& sheet) {
  const std::string head = "The cue sheet " + quoted(cue);
  if (!sheet.loaded) return head + " could not be read.";
  if (sheet.has_non_binary_file())
    return head +
           " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
           "cannot be mounted.";
  if (!sheet.files.empty()) {
    std::string note = head + " references files that are not next to it: ";
    bool first = true;
    for (const CueFileRef& f : sheet.files) {
      if (f.exists) continue;
      if (!first) note += ", ";
      note += in_quotes(f.name);
      first = false;
    }
    return note + ".";
  }
  return head + " names no FILE.";
}

void resolve_cue(DiscPathResolution& r) {
  const CueSheet sheet = parse_cue_sheet(r.requested_path);
  if (sheet.usable()) {
    // The mount path stays the sheet itself; only the data path moves to the file holding the data
    // track.
    r.via_cue = true;
    r.data_path = data_file_of(sheet, r.requested_path);
    return;
  }
  const fs::path fallback = cue_fallback(r.requested_path, sheet);
  if (fallback.empty()) {
    r.note = unusable_note(r.requested_path, sheet);
    return;
  }
  // Both paths now name the same file, and via_cue stays false.
  r.mount_path = r.data_path = absolute_or_self(fallback);
  r.fell_back_to_data_file = true;
  r.note = "The cue sheet " + quoted(r.requested_path) +
           " does not resolve to a usable BINARY payload; falling back to " + quoted(r.mount_path) +
           ". CD audio tracks described by the cue will not be available.";
}

void resolve_raw_image(DiscPathResolution& r) {
  const fs::path owner = find_owning_cue(r.requested_path);
  if (owner.empty()) return;
  const CueSheet sheet = parse_cue_sheet(owner);
  r.mount_path = absolute_or_self(owner);
  r.data_path = data_file_of(sheet, r.requested_path);
  r.via_cue = true;
  r.replaced_raw_image = true;
  // With a single track the swap changes nothing the user would notice, so no note is written.
  if (sheet.tracks.size() >= 2)
    r.note = "Mounting " + quoted(r.mount_path) + " instead of " + quoted(r.requested_path) +
             " so the disc's " + std::to_string(sheet.tracks.size()) +
             " tracks (including CD audio) are available.";
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& p) {
  DiscPathResolution r;
  r.requested_path = absolute_or_self(p);
  // These defaults are the final answer for a CHD, an empty path or an unknown extension.
  r.mount_path = r.data_path = r.requested_path;
  if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd")) return r;
  if (path_has_extension_ci(r.requested_path, ".cue")) resolve_cue(r);
  else if (has_image_extension(r.requested_path)) resolve_raw_image(r);
  return r;
}

}  // namespace PSXBrenmarkV4
