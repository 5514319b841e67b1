// The current game file and the multi-disc set: naming, measuring and
// identifying the file (a disc through the host's check, a cartridge image by
// its digests), and keeping the set's selection in step with it.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "launcher/launcher_model_internal.h"
#include "launcher/support/riviruviri_hash.h"
#include "platform/fileio.h"
#include "platform/hash.h"

namespace {

// Makes a chosen path the current game: the file is opened and measured, hashed when it is a
// cartridge image, matched to an entry of the disc set and, for a disc profile, put through a
// check. Everything meets in launcher_model_set_rom; choosing a disc, changing the path of the
// selected one and filling in sibling discs end there. An entry's path is its override when that
// is not empty, otherwise the roster's path. Results stay in the model, where the query functions
// read them, so old verdicts have to be cleared before new ones are worked out.
bool has_set(const LauncherModel* m) { return m && m->disc_roster && m->disc_count > 0; }
bool in_set(const LauncherModel* m, int i) { return has_set(m) && i >= 0 && i < m->disc_count; }

// Does not check i, so callers test in_set or stay inside disc_count first. The result points into
// the model or the roster, and writing the entry's override can change the text behind it.
const char* effective_path(const LauncherModel* m, int i) {
  if (m->disc_override[i][0]) return m->disc_override[i];
  const char* p = m->disc_roster[i].path;
  return p ? p : "";
}

// A roster number of zero or less counts as unset and the position is used: index 2 becomes disc
// 3. The result is therefore at least 1.
int entry_number(const LauncherModel* m, int i) {
  int n = m->disc_roster[i].number;
  return n > 0 ? n : i + 1;
}

// The file name without folder and last extension, lower-cased, at most 127 characters.
void stem_of(const char* path, char (&out)[128]) {
  const char* name = lm::file_part(path);
  // Looking for the dot in the name alone keeps a dotted folder out of it: "/a.b/Game.Disc 1.CUE"
  // gives "game.disc 1".
  const char* dot = strrchr(name, '.');
  size_t n = dot ? static_cast<size_t>(dot - name) : strlen(name);
  if (n > sizeof out - 1) n = sizeof out - 1;
  // The cast to unsigned char keeps tolower defined for bytes above 127 where char is signed.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  out[n] = 0;
}

// Without a profile the file counts as a cartridge image, so it is hashed and no disc check runs.
bool is_cartridge(const LauncherModel* m) { return !m->profile || m->profile->disc_media != 1; }

// Streams the image (without its copier or iNES header) through CRC-32,
// SHA-256 and, when asked, SHA-1; false when it cannot be read whole.
struct Digests {
  uint32_t crc = 0;
  uint8_t sha256[PSX_SHA256_DIGEST_SIZE] = {};
  // Stays empty unless SHA-1 was asked for.
  char sha1_hex[RIVIRUVIRI_SHA1_HEX_SIZE] = {};
};

bool digest_image(int fd, off_t size, bool want_sha1, Digests* out) {
  unsigned char head[4] = {};
  off_t skip = 0;
  // A size 512 bytes past a multiple of 1024 reveals a copier header: a file of 524800 bytes is
  // hashed over its last 524288.
  if (size % 1024 == 512) skip += 512;
  // The magic is looked for at offset 0, whatever was skipped above. An iNES file of 40976 bytes
  // leaves a remainder of 16, so just its 16-byte header is left out.
  if (size > 16 && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
      memcmp(head, "NES\x1A", 4) == 0) {
    skip += 16;
  }
  // A 512-byte file that starts with the magic would skip 528 bytes; the clamp makes that an empty
  // range instead of a start past the end.
  if (skip > size) skip = size;
  static constexpr size_t kBlock = 1u << 20;
  std::vector<unsigned char> buf(kBlock);
  uint32_t crc = 0xFFFFFFFFu;
  PsxSha256Ctx sha256;
  psx_sha256_init(&sha256);
  RiviruviriSha1Ctx sha1;
  riviruviri_sha1_init(&sha1);
  for (off_t at = skip; at < size;) {
    size_t want = static_cast<size_t>(size - at < static_cast<off_t>(kBlock) ? size - at : static_cast<off_t>(kBlock));
    // Reading at an explicit offset leaves the descriptor's position alone, and a short read just
    // moves the next offset by what arrived.
    ssize_t got = pread(fd, buf.data(), want, at);
    // An error or an early end of file gives up before anything is written to out.
    if (got <= 0) return false;
    crc = crc32_update(crc, buf.data(), static_cast<size_t>(got));
    psx_sha256_update(&sha256, buf.data(), static_cast<size_t>(got));
    if (want_sha1) riviruviri_sha1_update(&sha1, buf.data(), static_cast<size_t>(got));
    at += got;
  }
  out->crc = ~crc;
  psx_sha256_final(&sha256, out->sha256);
  if (want_sha1) {
    uint8_t digest[RIVIRUVIRI_SHA1_SIZE];
    riviruviri_sha1_final(&sha1, digest);
    riviruviri_sha1_hex(digest, out->sha1_hex);
  }
  return true;
}

// Expects the three match flags to be false already: a failed read returns without touching them,
// and the loops stop as soon as a flag is true. One match within a list is enough.
void identify_cartridge(LauncherModel* m, int fd, off_t size) {
  Digests d;
  bool want_sha1 = m->rom_sha1_count > 0;
  if (!digest_image(fd, size, want_sha1, &d)) return;
  m->rom_crc_ok = m->rom_crc32_valid && d.crc == m->rom_crc32;
  for (size_t i = 0; i < m->rom_sha256_count && !m->rom_sha256_ok; ++i) {
    m->rom_sha256_ok = memcmp(m->rom_sha256[i], d.sha256, sizeof d.sha256) == 0;
  }
  if (want_sha1) {
    // The computed digest is kept for display even when no reference matches it.
    lm::copy_text(m->rom_sha1_hex, d.sha1_hex);
    for (size_t i = 0; i < m->rom_sha1_count && !m->rom_sha1_ok; ++i) {
      const char* e = m->rom_sha1[i];
      // The length test makes comparing 40 characters a full comparison; the case of the hex
      // digits does not matter.
      m->rom_sha1_ok = e && strlen(e) == 40 && strncasecmp(e, d.sha1_hex, 40) == 0;
    }
  }
}

void clear_verdict(LauncherModel* m) {
  m->disc_serial[0] = 0;
  m->disc_region[0] = 0;
  m->disc_header_ok = false;
  m->disc_verdict = 0;
  m->disc_track_count = 0;
  m->disc_tracks_ok = 0;
  m->disc_identity[0] = 0;
  m->disc_note[0] = 0;
}

// Copies the texts into the model, so the caller's struct may be a local that ends with the call.
void take_verdict(LauncherModel* m, const BrenmarkLauncherCDiscVerify& v) {
  lm::copy_text(m->disc_serial, v.serial);
  lm::copy_text(m->disc_region, v.region);
  m->disc_header_ok = v.header_ok != 0;
  m->disc_verdict = v.verdict;
  m->disc_track_count = v.track_count;
  m->disc_tracks_ok = v.tracks_ok;
  lm::copy_text(m->disc_identity, v.identity);
  lm::copy_text(m->disc_note, v.note);
}

// The host's disc check; without one the disc is taken as the expected one.
void check_disc(LauncherModel* m) {
  // Cleared before the early return too, so deselecting the game also removes the last disc's
  // verdict.
  clear_verdict(m);
  if (!m->game_selected) return;
  BrenmarkLauncherCDiscVerify v{};
  if (m->disc_verify) {
    // A failed call could not check the disc: its verdict stays "none".
    if (m->disc_verify(m->rom_path, &v)) {
      take_verdict(m, v);
    } else if (m->profile && m->profile->verify_fallback) {
      // A fresh struct keeps out whatever the failed host call wrote to v.
      BrenmarkLauncherCDiscVerify f{};
      if (m->profile->verify_fallback(m, &f)) take_verdict(m, f);
    }
    return;
  }
  // With no host check, a fallback that fails is not final: the default verdict below applies,
  // whereas a failed host check leaves verdict 0.
  if (m->profile && m->profile->verify_fallback && m->profile->verify_fallback(m, &v)) {
    take_verdict(m, v);
    return;
  }
  lm::copy_text(m->disc_serial, "SCUS-99118");
  lm::copy_text(m->disc_region, m->region && m->region[0] ? m->region : "NTSC-U");
  m->disc_header_ok = true;
  m->disc_verdict = 1;
}

// Keeps the set's selection on the entry that holds the current file.
void follow_disc_set(LauncherModel* m) {
  if (!has_set(m)) {
    m->disc_selected = -1;
    return;
  }
  // A stale selection has to be back in range before it indexes disc_override further down.
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (m->game_selected) {
    int hit = -1;
    // Exact paths are tried first, and the first hit wins when two entries share a path.
    for (int i = 0; i < m->disc_count && hit < 0; ++i) {
      if (strcmp(effective_path(m, i), m->rom_path) == 0) hit = i;
    }
    // Names are compared next, so "/new/Game (Disc 2).bin" still finds the entry "/old/game (disc
    // 2).cue".
    if (hit < 0) {
      char want[128], have[128];
      stem_of(m->rom_path, want);
      for (int i = 0; i < m->disc_count && hit < 0; ++i) {
        stem_of(effective_path(m, i), have);
        if (strcmp(have, want) == 0) hit = i;
      }
    }
    if (hit >= 0) {
      m->disc_selected = hit;
    } else {
      // A file that fits no entry becomes the path of the selected one.
      lm::copy_text(m->disc_override[m->disc_selected], m->rom_path);
    }
  }
  // The settings store the disc number, not the index, and do so even while no game is selected.
  m->settings.selected_disc = entry_number(m, m->disc_selected);
}

// The word of a pattern ("disc", "cd") ignoring case at s, followed exactly
// by rest and then by no digit.
bool pattern_at(const char* s, const char* word, const char* rest) {
  size_t wl = strlen(word);
  if (strncasecmp(s, word, wl) != 0) return false;
  size_t rl = strlen(rest);
  if (strncmp(s + wl, rest, rl) != 0) return false;
  // Keeps "disc 1" from matching the start of "disc 10".
  return !isdigit(static_cast<unsigned char>(s[wl + rl]));
}

// The source path with every match of word + sep + from replaced by the word
// as written + sep + to; false when nothing matched or it would not fit.
bool sibling_candidate(const char* src, const char* word, const char* sep, int from, int to, char (&out)[512]) {
  char rest[24], repl[24];
  snprintf(rest, sizeof rest, "%s%d", sep, from);
  snprintf(repl, sizeof repl, "%s%d", sep, to);
  size_t wl = strlen(word), rl = strlen(rest), pl = strlen(repl);
  size_t n = 0;
  int hits = 0;
  for (const char* s = src; *s;) {
    // From 1 to 2, "/Game (Disc 1)/Game (Disc 1).cue" becomes "/Game (Disc 2)/Game (Disc 2).cue":
    // folders are rewritten along with the name.
    if (pattern_at(s, word, rest)) {
      ++hits;
      if (n + wl + pl > sizeof out - 1) return false;
      // Copying the word from the source keeps its capitals, which matter on a case-sensitive file
      // system.
      memcpy(out + n, s, wl);
      memcpy(out + n + wl, repl, pl);
      n += wl + pl;
      s += wl + rl;
    } else {
      if (n + 1 > sizeof out - 1) return false;
      out[n++] = *s++;
    }
  }
  out[n] = 0;
  return hits > 0;
}

}  // namespace

extern "C" {

// A null or empty path deselects the game. The result is 1 when the MSU-1 patch should be offered,
// not whether the file could be read.
int launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return 0;
  m->error_text[0] = 0;
  m->game_selected = path && path[0];
  lm::copy_text(m->rom_path, m->game_selected ? path : "");
  m->prepared_rom_path[0] = 0;
  m->prepared_rom_sha1[0] = 0;

  lm::copy_text(m->rom_display_name, m->game_selected ? lm::file_part(m->rom_path) : "(none)");
  m->rom_size_text[0] = 0;
  m->rom_sha1_hex[0] = 0;  // never the digest of an earlier file
  m->rom_crc_ok = m->rom_sha256_ok = m->rom_sha1_ok = false;

  if (m->game_selected) {
    // A file that cannot be opened or is empty stays selected; its size shows as "--" and its
    // match flags stay false.
    int fd = platform::open_regular_file(m->rom_path);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      // The whole file counts, headers included: 524288 bytes read "0.50 MB (4 Mbit)".
      snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)",
               static_cast<double>(st.st_size) / 1048576.0, static_cast<long>(st.st_size / 131072));
      if (is_cartridge(m)) identify_cartridge(m, fd, st.st_size);
    }
    if (fd >= 0) close(fd);
  }
  if (!m->rom_size_text[0]) lm::copy_text(m->rom_size_text, "--");

  // Needs the new rom_path, which it compares with the entries.
  follow_disc_set(m);

  if (!is_cartridge(m)) {
    check_disc(m);
    m->msu1_patch_offer = false;
  } else {
    // Has to follow identify_cartridge, whose flags decide whether the file is verified.
    m->msu1_patch_offer = m->msu1_offered && launcher_model_rom_verified(m) && m->msu1_patch_path &&
                          m->msu1_patch_path[0] && !m->msu1_patch_handled;
  }
  return m->msu1_patch_offer ? 1 : 0;
}

// Each kind of reference that is configured has to match: a good CRC-32 does not outweigh a
// SHA-256 list without a hit. With no reference at all the file counts as unverified.
int launcher_model_rom_verified(const LauncherModel* m) {
  if (!m || !m->game_selected) return 0;
  bool crc = m->rom_crc32_valid, sha256 = m->rom_sha256_count > 0, sha1 = m->rom_sha1_count > 0;
  if (!crc && !sha256 && !sha1) return 0;
  return (!crc || m->rom_crc_ok) && (!sha256 || m->rom_sha256_ok) && (!sha1 || m->rom_sha1_ok) ? 1 : 0;
}

int launcher_model_disc_count(const LauncherModel* m) { return has_set(m) ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel* m) {
  if (!has_set(m)) return -1;
  return lm::clamp_index(m->disc_selected, m->disc_count);
}

int launcher_model_disc_number(const LauncherModel* m, int index) {
  return in_set(m, index) ? entry_number(m, index) : 0;
}

const char* launcher_model_disc_label(LauncherModel* m, int index) {
  if (!in_set(m, index)) return "";
  const char* label = m->disc_roster[index].label;
  if (label && label[0]) return label;
  // Each entry has its own buffer, so the labels of several discs can be held at once.
  snprintf(m->disc_label_buf[index], sizeof m->disc_label_buf[index], "Disc %d", entry_number(m, index));
  return m->disc_label_buf[index];
}

const char* launcher_model_disc_path(const LauncherModel* m, int index) {
  return in_set(m, index) ? effective_path(m, index) : "";
}

void launcher_model_select_disc(LauncherModel* m, int index) {
  if (!in_set(m, index) || index == m->disc_selected) return;
  // Set before the load, because follow_disc_set writes an unmatched file into the selected entry.
  m->disc_selected = index;
  launcher_model_set_rom(m, effective_path(m, index));
}

// An empty path drops the override and brings the roster's path back. Only the selected entry is
// reloaded, and the result 1 says the index was valid, not that the file exists.
int launcher_model_set_disc_path(LauncherModel* m, int index, const char* path) {
  if (!in_set(m, index)) return 0;
  lm::copy_text(m->disc_override[index], path);
  if (index == m->disc_selected) {
    char next[512];
    // Copied because the path may lie in disc_override, which the load can write to.
    lm::copy_text(next, effective_path(m, index));
    launcher_model_set_rom(m, next);
  }
  return 1;
}

// Taken from the roster even when an override is set, so it stays the expected name.
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index) {
  if (!in_set(m, index)) return "";
  return lm::file_part(m->disc_roster[index].path);
}

int launcher_model_disc_ready(const LauncherModel* m, int index) {
  if (!in_set(m, index)) return 0;
  const char* p = effective_path(m, index);
  return p[0] && lm::file_opens(p) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; i < launcher_model_disc_count(m); ++i) n += launcher_model_disc_ready(m, i);
  return n;
}

// Takes the first disc whose file is present as the pattern and looks for the missing ones by
// changing the disc number in its path. Returns how many were found.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || launcher_model_disc_count(m) < 2) return 0;
  int src = -1;
  for (int i = 0; i < m->disc_count && src < 0; ++i) {
    if (launcher_model_disc_ready(m, i)) src = i;
  }
  if (src < 0) return 0;
  char source[512];
  lm::copy_text(source, effective_path(m, src));
  int from = entry_number(m, src);
  static const struct {
    const char* word;
    const char* sep;
  } kPatterns[] = {{"disc", " "}, {"disc", ""}, {"cd", " "}, {"cd", ""}};
  int filled = 0;
  for (int f = 0; f < m->disc_count; ++f) {
    int to = entry_number(m, f);
    // An entry with the source's own number is skipped, as its candidate would be the source file
    // again.
    if (f == src || to == from || launcher_model_disc_ready(m, f)) continue;
    for (const auto& p : kPatterns) {
      char candidate[512];
      if (sibling_candidate(source, p.word, p.sep, from, to, candidate) && lm::file_opens(candidate)) {
        // Filling the selected entry also loads the file as the current game.
        launcher_model_set_disc_path(m, f, candidate);
        ++filled;
        break;
      }
    }
  }
  return filled;
}

}  // extern "C"
