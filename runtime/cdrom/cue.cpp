/*
 * Parses a cue sheet line by line into files and tracks. State carries over between lines: FILE
 * names the file that later tracks belong to, TRACK opens a track, INDEX 00 is held back, and
 * INDEX 01 appends the finished entry. A track without an INDEX 01 line therefore leaves no entry.
 * File names are resolved and checked during the parse, so the queries on CueSheet look only at
 * stored results and do not touch the disk.
 */
#include "runtime/cdrom/cue.h"

#include "platform/fileio.h"
#include "runtime/cdrom/disc_file.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace PSXBrenmarkV4 {
namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for negative char values, which bytes above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first whitespace-separated word of `s` at or after `from`; *end gets
// the position just past it. Empty when there is none.
std::string word_at(const std::string& s, size_t from, size_t* end) {
  // `from` must not exceed the size of `s`, or substr throws; on blanks alone both positions stop
  // at the end.
  size_t b = from;
  while (b < s.size() && is_blank(s[b])) ++b;
  size_t e = b;
  while (e < s.size() && !is_blank(s[e])) ++e;
  if (end) *end = e;
  return s.substr(b, e - b);
}

// Position just past a leading FILE keyword (after blanks), or npos when the
// line's first token is something else.
size_t file_keyword_end(const std::string& line) {
  size_t b = 0;
  while (b < line.size() && is_blank(line[b])) ++b;
  if (line.size() - b < 4) return std::string::npos;
  for (int i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(line[b + i])) != "FILE"[i]) return std::string::npos;
  const size_t e = b + 4;
  // A quote may follow directly, so FILE"a.bin" counts as a FILE line while FILES does not.
  if (e < line.size() && !is_blank(line[e]) && line[e] != '"') return std::string::npos;
  return e;
}

struct TrackGeometry {
  const char* mode;
  uint32_t sector_bytes, user_offset;
};
// Raw data sectors start with 12 sync and 4 header bytes, hence 16; Mode 2 adds an 8-byte
// subheader, hence 24. The 2,336-byte form keeps only the subheader.
constexpr TrackGeometry kTrackGeometries[] = {
    {"AUDIO", 2352, 24},      {"MODE1/2352", 2352, 16}, {"MODE2/2352", 2352, 24},
    {"MODE2/2336", 2336, 8},  {"MODE1/2048", 2048, 0},
};

// The geometry of an upper-cased TRACK mode word ({0, 0} when unknown).
TrackGeometry track_geometry(const std::string& mode) {
  for (const TrackGeometry& g : kTrackGeometries)
    if (mode == g.mode) return g;
  return {"", 0, 0};
}

bool same_ci(const std::string& a, const std::string& b) { return a.size() == b.size() && upper(a) == upper(b); }

bool regular_file(const fs::path& p) { return PS1::is_regular_disc_file(p.string()); }

}  // namespace

bool CueSheet::usable() const {
  // Without the empty test, a sheet naming no files would pass the loop below.
  if (!loaded || files.empty()) return false;
  for (const CueFileRef& f : files)
    if (!f.binary || !f.exists) return false;
  return true;
}

bool CueSheet::has_non_binary_file() const {
  for (const CueFileRef& f : files)
    if (!f.binary) return true;
  return false;
}

uint64_t CueSheet::data_file_index() const {
  for (const CueTrackRef& t : tracks)
    if (!t.audio && t.file_index < files.size()) return t.file_index;
  // Also the index of the first file, so the result alone does not tell whether a data track
  // exists.
  return 0;
}

bool path_has_extension_ci(const fs::path& p, const char* ext) {
  const std::string e = p.extension().string();
  return same_ci(e, ext);
}

fs::path resolve_cue_relative_file(const fs::path& folder, const std::string& name) {
  std::string rel = name;
  for (char& c : rel)
    if (c == '\\') c = '/';
  const fs::path candidate = folder / rel;  // an absolute name stands as written
  // The error_code overloads report a missing or unreadable folder here instead of throwing.
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;
  // Sheets written on case-insensitive file systems often get the case wrong.
  const fs::path parent = candidate.parent_path();
  const std::string want = candidate.filename().string();
  // Only the last path component is matched this way; a folder spelled in the wrong case is not
  // found.
  if (fs::is_directory(parent, ec)) {
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      if (same_ci(it->path().filename().string(), want)) return it->path();
    }
  }
  // Nothing matched: the expected path goes back, and the caller finds that it does not exist.
  return candidate;
}

CueSheet parse_cue_sheet(const fs::path& cue) {
  CueSheet sheet;
  // Regular files only: a FIFO or device named .cue must not block or
  // stream forever.
  std::string text;
  if (!platform::read_text_file(cue.string(), &text, kMaxCueSheetBytes, &sheet.error)) return sheet;
  sheet.loaded = true;
  const fs::path folder = cue.parent_path();

  // -1 means no track is open, and INDEX lines are then ignored.
  int32_t track = -1;
  bool audio = false;
  TrackGeometry geometry{"", 0, 0};
  uint32_t index00 = 0;
  bool has_index00 = false;
  bool first_line = true;

  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at \n only, so CRLF sheets leave a \r on each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark would hide the keyword of the first line.
    if (first_line && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first_line = false;
    // TRACK and INDEX are matched on this copy; FILE uses the original line, since file names must
    // keep their case.
    const std::string u = upper(line);

    size_t e = file_keyword_end(line);
    if (e != std::string::npos) {
      std::string name;
      bool keep = true;
      const size_t q = line.find('"', e);
      if (q != std::string::npos) {
        const size_t q2 = line.find('"', q + 1);
        if (q2 == std::string::npos || q2 == q + 1) {
          keep = false;
        } else {
          name = line.substr(q + 1, q2 - q - 1);
          // The type word is looked for after the closing quote, so blanks inside a quoted name do
          // no harm.
          e = q2 + 1;
        }
      } else {
        name = word_at(line, e, &e);
        if (name.empty()) keep = false;
      }
      if (keep) {
        CueFileRef f;
        f.name = name;
        f.resolved_path = resolve_cue_relative_file(folder, name);
        f.binary = same_ci(word_at(line, e, nullptr), "BINARY");
        f.exists = regular_file(f.resolved_path);
        sheet.files.push_back(std::move(f));
      }
      // A FILE line closes the open track, so its times cannot be applied to another file.
      track = -1;
      index00 = 0;
      has_index00 = false;
      continue;
    }

    int number = 0;
    char mode[32] = {};
    // The width 31 leaves room for the terminator in `mode`.
    if (std::sscanf(u.c_str(), " TRACK %d %31s", &number, mode) == 2) {
      track = number;
      audio = std::string(mode).find("AUDIO") != std::string::npos;
      geometry = track_geometry(mode);
      index00 = 0;
      has_index00 = false;
      continue;
    }

    int index = 0, m = 0, s = 0, f = 0;
    if (std::sscanf(u.c_str(), " INDEX %d %d:%d:%d", &index, &m, &s, &f) == 4 && track > 0 &&
        !sheet.files.empty()) {
      // 75 frames make a second and 4,500 a minute: 01:02:03 is 4500 + 150 + 3 = 4653.
      const uint32_t frames =
          static_cast<uint32_t>(m) * 4500u + static_cast<uint32_t>(s) * 75u + static_cast<uint32_t>(f);
      if (index == 0) {
        index00 = frames;
        has_index00 = true;
      } else if (index == 1) {
        sheet.tracks.push_back({track, audio, sheet.files.size() - 1, frames, index00, has_index00,
                                geometry.sector_bytes, geometry.user_offset});
        // Closes the track, so a second INDEX 01 cannot add it again.
        track = -1;
      }
    }
  }
  return sheet;
}

}  // namespace PSXBrenmarkV4
