// Memory-card images: the two slots, their files, the formatted image and the
// read-only inspection of a card file. Write-backs go through the card
// writer; every change of binding waits for it first.
#include "runtime/devices/memcard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/psx_log.h"
#include "runtime/devices/memcard_writer.h"

namespace {

// One port's card as the emulation side holds it. present is non-zero only while image is a usable
// card; path may stay set with present 0 after a failed reload, and memcard_import_raw can still
// fill such a slot. The writer has its own copy, so changes here must be passed on to it.
struct Slot {
  uint8_t image[MEMCARD_SIZE];
  char path[MEMCARD_PATH_MAX + 1];
  int32_t present;
};

Slot s_slots[2];

inline bool slot_ok(int slot) { return slot == 0 || slot == 1; }
inline bool sector_ok(int sector) { return sector >= 0 && sector < MEMCARD_SECTOR_COUNT; }

// image keeps its old bytes. The writer is not told, so hand_to_writer has to follow, or it would
// keep the old path.
void unbind(Slot& s) {
  s.path[0] = '\0';
  s.present = 0;
}

// Tells the writer what the slot now holds; the file holds it too unless
// dirty.
void hand_to_writer(int slot, bool dirty) {
  const Slot& s = s_slots[slot];
  // An absent card goes over as a null path, so the writer has nothing to write even while s.path
  // is set. The reset drops waiting requests: flush first unless the whole image is being
  // replaced.
  memcard_writer_reset(slot, s.present ? s.path : nullptr, s.image, dirty ? 1 : 0);
}

bool set_path(Slot& s, int slot, const char* path) {
  const size_t n = std::strlen(path);
  // 511 characters and the terminator exactly fill path. On refusal the old path stays, so the
  // caller decides whether to unbind.
  if (n > MEMCARD_PATH_MAX) {
    psx_log_warning("memcard: card %d: path longer than %d characters, card not used: %.64s...\n", slot + 1,
                    MEMCARD_PATH_MAX, path);
    return false;
  }
  std::memcpy(s.path, path, n + 1);
  return true;
}

// One read may return less than asked, hence the loop. End of file and a real error look alike to
// the caller: a count below size.
size_t read_up_to(int fd, uint8_t* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

// Reads a whole card file: a regular file of exactly MEMCARD_SIZE bytes.
bool load_image(const char* path, uint8_t* image, std::string* why) {
  // O_NONBLOCK keeps the open from hanging when the path names a FIFO without a writer.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = false;
  // Asking the descriptor rather than the path ties type and size to the very file that is read.
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (st.st_size != MEMCARD_SIZE) {
    *why = "size " + std::to_string(st.st_size) + " bytes, a card holds " + std::to_string(MEMCARD_SIZE);
  } else {
    // The bytes land directly in the caller's image, so a short read has already replaced its
    // front part; present may be set only after a true result.
    ok = read_up_to(fd, image, MEMCARD_SIZE) == MEMCARD_SIZE;
    if (!ok) *why = "short read";
  }
  ::close(fd);
  return ok;
}

// Device and inode also match through links and differently spelled paths. A file that does not
// exist yet never matches.
bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// AT_EACCESS tests the effective user, the one a real open is judged by; plain access() would test
// the real user.
bool writable(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0; }

// The folder part of path ("." for a bare name, "/" for a name at the root).
std::string folder_of(const char* path) {
  // "cards/a.mcd" gives "cards", "a.mcd" gives "." and "/a.mcd" gives "/".
  const char* cut = std::strrchr(path, '/');
  if (!cut) return ".";
  if (cut == path) return "/";
  return std::string(path, size_t(cut - path));
}

// A fresh card's file, written at binding. A card file the user cannot
// write is left alone, as an in-place write would leave it.
bool write_image(Slot& s, std::string* why) {
  return platform::write_file_atomic(s.path, s.image, MEMCARD_SIZE, why, platform::kWriteRefuseUnwritable);
}

// Binds slot to path: an existing file is read when it is a card image; a
// missing one is created freshly formatted. Anything else leaves the slot
// unbound and the file as it was.
void bind(int slot, const char* path) {
  Slot& s = s_slots[slot];
  unbind(s);
  if (!set_path(s, slot, path)) return;
  std::string why;
  // Slot 0 has to be bound before slot 1, which is compared with the path slot 0 holds now. An
  // unbound slot 0 gives an empty string, which matches nothing.
  switch (memcard_check_file(s.path, slot == 1 ? s_slots[0].path : nullptr)) {
    // Creation is tried even when the folder check was negative, so that the log gets the reason
    // from the write itself.
    case MEMCARD_FILE_MISSING:
    case MEMCARD_FILE_CANNOT_CREATE:
      memcard_format(s.image);
      if (!write_image(s, &why)) {
        psx_log_warning("memcard: card %d: cannot create %s\n", slot + 1, why.c_str());
        unbind(s);
        return;
      }
      s.present = 1;
      return;
    case MEMCARD_FILE_SAME_AS_CARD1:
      psx_log_warning("memcard: card 2: %s is card 1's file; card 2 not used\n", s.path);
      unbind(s);
      return;
    case MEMCARD_FILE_UNREADABLE:
      // The check returns only a code, so stat is repeated to get errno for the log. If it
      // succeeds, the file exists and load_image reports why it cannot be read.
      if (struct stat st; stat(s.path, &st) != 0) {
        psx_log_warning("memcard: card %d: %s: %s; card not used\n", slot + 1, s.path, std::strerror(errno));
        unbind(s);
        return;
      }
      break;  // the open below says why
    case MEMCARD_FILE_READ_ONLY:
      psx_log_warning("memcard: card %d: %s is read-only; saves to it cannot be written back\n", slot + 1, s.path);
      break;
    // A wrong size or a non-file also goes on to load_image, which refuses it and names the
    // reason.
    default:
      break;
  }
  if (!load_image(s.path, s.image, &why)) {
    psx_log_warning("memcard: card %d: %s: %s; card not used\n", slot + 1, s.path, why.c_str());
    unbind(s);
    return;
  }
  s.present = 1;
}

// "<dir>/card<n>.mcd"
std::string default_path(const char* dir, int slot) {
  return std::string(dir) + "/card" + std::to_string(slot + 1) + ".mcd";
}

// Byte 127 of a system frame is the XOR of its other bytes.
void seal_frame(uint8_t* f) {
  uint8_t x = 0;
  // Has to run after the last change to the frame; any later edit of bytes 0-126 breaks the
  // checksum.
  for (int i = 0; i < 127; ++i) x ^= f[i];
  f[127] = x;
}

}  // namespace

extern "C" {

void memcard_format(uint8_t* buffer) {
  constexpr int kFrame = MEMCARD_SECTOR_SIZE;
  // The first 64 frames (8,192 bytes) hold the card's own tables and start as zero; the other
  // 122,880 bytes, 15 blocks of 8,192, are filled with 0xFF.
  std::memset(buffer, 0, 64 * kFrame);
  std::memset(buffer + 64 * kFrame, 0xFF, MEMCARD_SIZE - 64 * kFrame);
  uint8_t* header = buffer;
  header[0] = 'M';
  header[1] = 'C';
  seal_frame(header);
  // One frame per block. 0xA0 marks the block free, and memcard_summary_path counts only 0x5x as
  // used. The two 0xFF bytes cancel in the XOR, so byte 127 becomes 0xA0.
  for (int n = 1; n <= 15; ++n) {
    uint8_t* f = buffer + n * kFrame;
    f[0] = 0xA0;
    f[8] = f[9] = 0xFF;
    seal_frame(f);
  }
  // Six 0xFF bytes cancel out, so the checksum of these frames is 0.
  for (int n = 16; n <= 35; ++n) {
    uint8_t* f = buffer + n * kFrame;
    std::memset(f, 0xFF, 4);
    f[8] = f[9] = 0xFF;
    seal_frame(f);
  }
  // Copied after sealing, so the last frame carries the header's checksum too ('M' ^ 'C' = 0x0E).
  std::memcpy(buffer + 63 * kFrame, header, kFrame);
}

int memcard_format_file(const char* path) { return memcard_format_file_why(path, nullptr, 0); }

int memcard_format_file_why(const char* path, char* why, size_t why_size) {
  std::string error = "no path";
  bool ok = false;
  if (path && *path) {
    // One image per call: the launcher formats cards off the emulation thread.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[MEMCARD_SIZE]);
    if (image) {
      memcard_format(image.get());
      ok = platform::write_file_atomic(path, image.get(), MEMCARD_SIZE, &error, platform::kWriteRefuseUnwritable);
    } else {
      error = "out of memory";
    }
  }
  // why is touched only on failure; snprintf cuts the text to fit and terminates it.
  if (!ok && why && why_size) std::snprintf(why, why_size, "%s", error.c_str());
  return ok ? 0 : -1;
}

void memcard_init_slots(const char* dir, const MemcardSlotConfig* config) {
  memcard_flush_all();
  // Both slots are cleared before either is bound, so a disabled card 1 leaves no old path for
  // card 2 to be compared with.
  unbind(s_slots[0]);
  unbind(s_slots[1]);
  const bool have_dir = dir && *dir;
  if (have_dir) memcard_ensure_dir(dir);
  for (int slot = 0; slot < 2; ++slot) {
    const char* named = nullptr;
    if (config) {
      if (!(slot == 0 ? config->card1_enabled : config->card2_enabled)) continue;
      named = slot == 0 ? config->card1_path : config->card2_path;
    }
    if (named && *named) {
      bind(slot, named);
    } else if (have_dir) {
      bind(slot, default_path(dir, slot).c_str());
    }
  }
  // Clean in each case: bind has either just read the image from the file or just written it
  // there.
  hand_to_writer(0, false);
  hand_to_writer(1, false);
}

void memcard_init(const char* dir) { memcard_init_slots(dir, nullptr); }

int memcard_is_present(int slot) { return slot_ok(slot) ? s_slots[slot].present : 0; }

int memcard_read_sector(int slot, int sector, uint8_t* out) {
  if (!slot_ok(slot) || !sector_ok(sector) || !s_slots[slot].present) return -1;
  std::memcpy(out, s_slots[slot].image + sector * MEMCARD_SECTOR_SIZE, MEMCARD_SECTOR_SIZE);
  return 0;
}

int memcard_write_sector(int slot, int sector, const uint8_t* in) {
  if (!slot_ok(slot) || !sector_ok(sector) || !s_slots[slot].present) return -1;
  std::memcpy(s_slots[slot].image + sector * MEMCARD_SECTOR_SIZE, in, MEMCARD_SECTOR_SIZE);
  // The writer's copy must follow every change to image. This only marks the slot dirty; the disk
  // write waits for memcard_flush_later or a flush.
  memcard_writer_put_sector(slot, sector, in);
  return 0;
}

void memcard_flush_later(int slot) { memcard_writer_request(slot); }

int memcard_flush(int slot) { return memcard_writer_flush(slot); }

void memcard_flush_all(void) {
  // Both asked for first: the two files are written one after the other
  // without a wait between.
  memcard_writer_request(0);
  memcard_writer_request(1);
  memcard_flush(0);
  memcard_flush(1);
}

int memcard_check_file(const char* path, const char* card1_path) {
  // Null and empty paths share the code for an overlong one.
  if (!path || !*path || std::strlen(path) > MEMCARD_PATH_MAX) return MEMCARD_FILE_PATH_TOO_LONG;
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT) return MEMCARD_FILE_UNREADABLE;
    // Card 1 made at binding is then card 2's file too.
    if (card1_path && std::strcmp(card1_path, path) == 0) return MEMCARD_FILE_SAME_AS_CARD1;
    const std::string folder = folder_of(path);
    struct stat fs;
    // Creating a file needs both write and search permission on the folder.
    const bool folder_ok = stat(folder.c_str(), &fs) == 0 && S_ISDIR(fs.st_mode) &&
                           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    return folder_ok ? MEMCARD_FILE_MISSING : MEMCARD_FILE_CANNOT_CREATE;
  }
  // Tested before type and size, so a shared file is reported as shared whatever it contains.
  if (card1_path && *card1_path && same_file(card1_path, path)) return MEMCARD_FILE_SAME_AS_CARD1;
  if (!S_ISREG(st.st_mode)) return MEMCARD_FILE_NOT_A_FILE;
  if (st.st_size != MEMCARD_SIZE) return MEMCARD_FILE_WRONG_SIZE;
  if (::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0) return MEMCARD_FILE_UNREADABLE;
  return writable(path) ? MEMCARD_FILE_CARD : MEMCARD_FILE_READ_ONLY;
}

int memcard_summary_path(const char* path, MemcardSummary* summary) {
  if (!summary) return -1;
  std::memset(summary, 0, sizeof *summary);
  summary->total_blocks = MEMCARD_BLOCKS;
  if (!path || !*path) return 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  summary->exists = 1;
  static uint8_t image[MEMCARD_SIZE];
  const size_t got = read_up_to(fd, image, MEMCARD_SIZE);
  summary->bytes_read = int64_t(got);
  // A file binding would refuse (any other length) is not a valid card.
  if (got == MEMCARD_SIZE && st.st_size == MEMCARD_SIZE && image[0] == 'M' && image[1] == 'C') {
    summary->valid = 1;
    for (int b = 0; b < MEMCARD_BLOCKS; ++b) {
      // Block b is described by frame b + 1, because frame 0 is the header: block 0 is read at
      // byte 128. A first byte of 0x51 counts as used, 0xA0 does not.
      const bool used = (image[(b + 1) * MEMCARD_SECTOR_SIZE] & 0xF0) == 0x50;
      summary->in_use[b] = used;
      summary->used_blocks += used;
    }
  }
  summary->mtime = int64_t(st.st_mtime);
  ::close(fd);
  return 0;
}

int memcard_debug_info(int slot, const char** path, uint8_t first_two[2], int* present, int* dirty) {
  if (!slot_ok(slot)) return -1;
  const Slot& s = s_slots[slot];
  // Points into the slot itself, so the text changes with the next rebind.
  if (path) *path = s.path;
  if (first_two) {
    first_two[0] = s.image[0];
    first_two[1] = s.image[1];
  }
  if (present) *present = s.present;
  if (dirty) *dirty = memcard_writer_dirty(slot);
  return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* dst) {
  if (!slot_ok(slot) || !s_slots[slot].present || offset >= MEMCARD_SIZE || length == 0 || !dst) return 0;
  // Cut at the end of the image: offset 131,000 with length 200 copies 72 bytes. The offset test
  // above keeps the subtraction from wrapping.
  const uint32_t n = length < MEMCARD_SIZE - offset ? length : MEMCARD_SIZE - offset;
  std::memcpy(dst, s_slots[slot].image + offset, n);
  return n;
}

int memcard_export_raw(int slot, uint8_t* dst) {
  if (!slot_ok(slot) || !dst || !s_slots[slot].present) return -1;
  std::memcpy(dst, s_slots[slot].image, MEMCARD_SIZE);
  return 0;
}

int memcard_import_raw(int slot, const uint8_t* src) {
  // Only a path is required, not a present card: importing is a way to fill a slot whose file
  // failed to load.
  if (!slot_ok(slot) || !src || !s_slots[slot].path[0]) return -1;
  Slot& s = s_slots[slot];
  std::memcpy(s.image, src, MEMCARD_SIZE);
  s.present = 1;
  hand_to_writer(slot, true);
  // The result is not passed on: 0 means the slot holds the image, and a failed write leaves it
  // dirty in the writer.
  memcard_flush(slot);
  return 0;
}

void memcard_rebind_dir(const char* dir) {
  if (!dir || !*dir) return;
  memcard_ensure_dir(dir);
  for (int slot = 0; slot < 2; ++slot) {
    Slot& s = s_slots[slot];
    if (!s.present && !s.path[0]) continue;
    // The old file gets what the guest wrote before the move.
    memcard_flush(slot);
    const std::string path = default_path(dir, slot);
    if (!set_path(s, slot, path.c_str())) unbind(s);
    // A present card is handed over as dirty, so the flush below writes the whole image to the new
    // path. The file there is not read.
    hand_to_writer(slot, s.present != 0);
    if (s.present) memcard_flush(slot);
  }
}

void memcard_rebind_paths(const char* path1, const char* path2) {
  if (path1 && *path1) memcard_rebind_path(0, path1);
  if (path2 && *path2) memcard_rebind_path(1, path2);
}

int memcard_rebind_path(int slot, const char* path) {
  if (!slot_ok(slot)) return -1;
  Slot& s = s_slots[slot];
  // Checked before the flush, so a refused path changes nothing.
  if (path && std::strlen(path) > MEMCARD_PATH_MAX) return -1;
  // The card leaves its old file only once that file holds the guest's
  // writes (as far as the disk lets it).
  memcard_flush(slot);
  if (!path || !*path) {
    unbind(s);
    hand_to_writer(slot, false);
    return 0;
  }
  set_path(s, slot, path);
  // Handed over as clean: the image in memory stays, and nothing reaches the new file until a
  // later sector write. memcard_reload_bound is what reads the bound file.
  hand_to_writer(slot, false);
  const char* cut = std::strrchr(s.path, '/');
  if (cut && cut != s.path) memcard_ensure_dir(std::string(s.path, size_t(cut - s.path)).c_str());
  return 0;
}

void memcard_reload_bound(void) {
  memcard_flush_all();
  for (int slot = 0; slot < 2; ++slot) {
    Slot& s = s_slots[slot];
    // Cleared first, so each refusal below leaves the card absent while its path stays for a later
    // reload or import.
    s.present = 0;
    if (!s.path[0]) {
      hand_to_writer(slot, false);
      continue;
    }
    std::string why;
    if (slot == 1 && s_slots[0].path[0] && same_file(s_slots[0].path, s.path)) {
      psx_log_warning("memcard: card 2: %s is card 1's file; card 2 not used\n", s.path);
    } else if (!load_image(s.path, s.image, &why)) {
      psx_log_warning("memcard: card %d: %s: %s; card not used\n", slot + 1, s.path, why.c_str());
    } else {
      s.present = 1;
    }
    hand_to_writer(slot, false);
  }
}

void memcard_ensure_dir(const char* path) {
  if (!path || !*path) return;
  std::string p(path);
  if (p.size() > MEMCARD_PATH_MAX) return;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Starts at 1 to skip the root slash. "/a/b" makes "/a" here and "/a/b" after the loop; a
  // doubled slash is passed over. Results of mkdir are ignored, since a level that already exists
  // fails too.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == '/' && p[i - 1] != '/') ::mkdir(p.substr(0, i).c_str(), 0777);
  }
  ::mkdir(p.c_str(), 0777);
}

}  // extern "C"
