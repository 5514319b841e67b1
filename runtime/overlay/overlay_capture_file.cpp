/*
 * Turns the selected pages of a RAM image into JSON and commits it to disk.
 * write_and_commit_snapshot builds the text, writes it to a temporary, reads it back and hashes it
 * without holding the commit lock. Under the lock it then adds a copy named by hash to the
 * "<capture path>.d" folder, moves the temporary over the latest capture unless a newer one is
 * already there, and appends a history record if enabled. The capture path should be set before
 * history is configured, because the history file's folder is derived from it at that moment.
 */
#include "runtime/overlay/overlay_capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "runtime/core/host_hooks.h"

namespace psx_overlay {

namespace {

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kPage = 4096;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr size_t kBlock = 65536;

// Guards the capture path, the newest committed number and the history state; store and history
// expect it to be held.
std::mutex& s_commit_mutex = *new std::mutex;
// Never destroyed: writer threads may use them while the process exits.
std::string& s_capture_path = *new std::string("overlay_captures.json");
// Highest sequence number that has become the latest file; an older snapshot may not replace it.
uint64_t s_latest_commit_seq = 0;

int s_history_enabled = 0;
std::string& s_history_persist_dir = *new std::string;
std::string& s_history_game_id = *new std::string;
std::string& s_history_addendum = *new std::string;
std::string& s_history_session = *new std::string;
uint32_t s_history_sequence = 0;
// Hash of the last capture recorded, meaningful only while s_history_written is true.
uint64_t s_history_last_sig = 0;
bool s_history_written = false;

bool bit(const uint32_t* bits, uint32_t n) { return (bits[n >> 5] >> (n & 31)) & 1u; }

// Three bytes become four characters and a short tail is padded with '='. The bytes 4D 61 give v =
// 0x4D6100, indexes 19, 22 and 4, and so "TWE=".
void base64(const uint8_t* p, size_t n, std::string* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out->reserve(out->size() + (n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out->push_back(kAlphabet[v >> 18]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(kAlphabet[(v >> 6) & 63]);
    out->push_back(kAlphabet[v & 63]);
  }
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    out->push_back(kAlphabet[v >> 18]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out->push_back('=');
  }
}

void pc_list(const uint32_t* bits, uint32_t start, uint32_t size, std::string* out) {
  out->push_back('[');
  bool first = true;
  char buf[16];
  for (uint32_t off = start; off < start + size; off += 4) {
    if (!bit(bits, off >> 2)) continue;
    // Offsets are printed as addresses from 0x80000000 up: 0x10004 becomes "0x80010004".
    std::snprintf(buf, sizeof buf, "\"0x%08X\"", 0x80000000u + off);
    if (!first) out->append(", ");
    out->append(buf);
    first = false;
  }
  out->push_back(']');
}

// The windows of one region of pages [first, end).
void write_json_window(std::string* out, uint32_t first, uint32_t end, bool* first_window,
                       const uint32_t* pages, const uint32_t* dispatch_bits, const uint32_t* exec_bits,
                       const uint8_t* ram) {
  uint32_t p = first;
  while (p < end) {
    if (!bit(pages, p)) {
      ++p;
      continue;
    }
    // Adjacent selected pages form one window, [p, q). A run also ends at the region's end, even
    // if the next page is selected.
    uint32_t q = p;
    while (q < end && bit(pages, q)) ++q;
    const uint32_t start = p * kPage;
    // The window takes in the word after its last page, except at the end of RAM, where that would
    // read past the buffer. Pages 16 and 17 give start 0x10000 and size 0x2004.
    const uint32_t guard = q * kPage < kRamSize ? 4 : 0;
    const uint32_t size = (q - p) * kPage + guard;
    uint32_t marks = 0;
    for (uint32_t off = start; off < start + size && marks == 0; off += 4) {
      marks += bit(exec_bits, off >> 2) + bit(dispatch_bits, off >> 2);
    }
    // Advance before the test below, or a run without marks would be visited forever.
    p = q;
    if (marks == 0) continue;
    // The flag is shared by the calls for the three regions, so the comma falls between windows
    // even across regions.
    if (!*first_window) out->append(",\n");
    *first_window = false;
    char head[256];
    std::snprintf(head, sizeof head,
                  "  {\n    \"schema\": \"psxbrenmark overlay capture v2\",\n    \"load_addr\": \"0x%08X\",\n"
                  "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
                  0x80000000u + start, size, guard);
    out->append(head);
    base64(ram + start, size, out);
    out->append("\",\n    \"executed_pcs\": ");
    pc_list(exec_bits, start, size, out);
    out->append(",\n    \"dispatch_entry_pcs\": ");
    pc_list(dispatch_bits, start, size, out);
    out->append(",\n    \"function_entry_pcs\": [],\n    \"seeds\": ");
    // The seeds repeat the dispatch list.
    pc_list(dispatch_bits, start, size, out);
    out->append("\n  }");
  }
}

// write may take only part of the data or be interrupted by a signal, so it loops until nothing is
// left. A result of 0 counts as failure, which avoids spinning.
bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file holding data, flushed to disk. Existing files are replaced
// only through rename. The temporary's name is predictable, so it is created
// afresh and never through a link: whatever already holds the name stays as
// it is, and the write fails with a message.
bool write_new_file(const std::string& path, const void* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "psxbrenmark: ERROR: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = write_all(fd, data, size) && fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own error fails the file
  // too.
  ok = close(fd) == 0 && ok;
  // Reached only when this call created the file, so the unlink removes its own partial output.
  if (!ok) unlink(path.c_str());
  return ok;
}

// A folder another user may write could have a link planted at the next
// temporary's name: it is refused, said once per folder.
bool folder_private(const std::string& folder) {
  static std::string& s_refused = *new std::string;
  static std::mutex& s_refused_mutex = *new std::mutex;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return true;  // the write itself fails and says so
  const char* reason = platform::foreign_write_reason(st);
  if (!reason) return true;
  std::lock_guard<std::mutex> lock(s_refused_mutex);
  // Only the last refused folder is remembered, which keeps repeated refusals of the same one
  // quiet.
  if (s_refused != folder) {
    s_refused = folder;
    std::fprintf(stderr, "psxbrenmark: ERROR: overlay capture not written: %s %s\n", folder.c_str(), reason);
  }
  return false;
}

bool read_file(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  std::vector<char> buf(kBlock);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out->append(buf.data(), n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart. An empty
  // file is a success.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// "a/b.json" gives "a", "b.json" gives "." and "/b.json" gives "/".
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// rename, then the folder's entry made durable.
bool move_into_place(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  int dir = open(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened, so a folder that cannot be opened or flushed does not turn
  // the result into a failure.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

std::string hex16(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// The process id separates processes and the sequence number separates snapshots, as in
// "overlay_captures.json.1234.7.tmp". The temporary sits beside its target, so the rename stays
// within one folder.
std::string tmp_name(const std::string& base, uint64_t sequence) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%lu.%llu.tmp", static_cast<unsigned long>(getpid()),
                static_cast<unsigned long long>(sequence));
  return base + buf;
}

// Store step: the name holding these bytes, written when new. Empty on failure.
std::string store(const std::string& data, uint64_t hash, uint64_t sequence) {
  const std::string dir = s_capture_path + ".d";
  // The result is ignored because the folder usually exists already; if it could not be made, the
  // write below fails.
  mkdir(dir.c_str(), 0777);
  if (!folder_private(dir)) return "";
  std::string name;
  // The first name tried is the hash alone. If that file holds other bytes, or cannot be read,
  // "-1", "-2" and so on follow until a name is free or a file with the same bytes turns up, so a
  // stored capture is not overwritten.
  for (uint32_t n = 0;; ++n) {
    char leaf[48];
    if (n == 0) {
      std::snprintf(leaf, sizeof leaf, "/%016llX.json", static_cast<unsigned long long>(hash));
    } else {
      std::snprintf(leaf, sizeof leaf, "/%016llX-%u.json", static_cast<unsigned long long>(hash), n);
    }
    name = dir + leaf;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) break;
    std::string existing;
    if (read_file(name, &existing) && existing == data) return name;
  }
  const std::string tmp = tmp_name(name, sequence);
  if (write_new_file(tmp, data.data(), data.size()) && move_into_place(tmp, name)) return name;
  unlink(tmp.c_str());
  std::fprintf(stderr, "psxbrenmark: ERROR: additive capture history write failed: %s\n", name.c_str());
  return "";
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x01 && c <= 0x1F) {
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out.append(buf);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// The capture's JSON without white space outside strings.
std::string squeeze(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      out.push_back(c);
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the string early.
      if (c == '\\' && i + 1 < json.size()) {
        out.push_back(json[++i]);
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      out.push_back(c);
    }
  }
  return out;
}

// Expects the record without its closing brace, which is added here with the newline. False means
// the line may be missing or incomplete.
bool append_record(const std::string& record) {
  const std::string& path = s_history_addendum;
  // Appended to in place: never through a link, and only a regular file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  struct stat st;
  // Checked on the open descriptor, so the test applies to the very file that is written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  if (st.st_size > 0) {
    char last = 0;
    // If the file does not end in a newline, for instance after an interrupted append, one is
    // added so the new record starts on its own line.
    if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') ok = write_all(fd, "\n", 1);
  }
  std::string line = record + "}\n";
  ok = ok && write_all(fd, line.data(), line.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok;
}

// Appends one record per capture and skips one whose hash equals the last recorded. With a persist
// folder the capture gets its own file and the record names it (v2); without one, or if that write
// fails, the record holds the whole capture (v1).
void history(const std::string& stored_name, const std::string& data, uint64_t hash, const char* reason) {
  if (s_history_written && s_history_last_sig == hash) return;
  ++s_history_sequence;
  // The '%' stands for the schema version until the form of the record is known. It comes before
  // the variable fields, so find reaches it first.
  std::string head = "{\"schema\":\"psxbrenmark overlay capture addendum v%\",\"game\":" +
                     json_string(s_history_game_id) + ",\"session\":" + json_string(s_history_session) +
                     ",\"sequence\":" + std::to_string(s_history_sequence) + ",\"reason\":" +
                     json_string(reason && *reason ? reason : "snapshot") + ",\"fnv64\":\"" +
                     hex16(hash) + "\"";
  std::string record;
  bool counts = true;
  if (!s_history_persist_dir.empty()) {
    char name[1024];
    std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir.c_str(),
                  s_history_game_id.c_str(), s_history_session.c_str(), s_history_sequence,
                  static_cast<unsigned long long>(hash));
    const std::string tmp = std::string(name) + ".tmp-p" + std::to_string(getpid());
    if (folder_private(s_history_persist_dir) && write_new_file(tmp, data.data(), data.size()) &&
        move_into_place(tmp, name)) {
      record = head + ",\"snapshot\":" + json_string(name);
      record.replace(record.find('%'), 1, "2");
    } else {
      unlink(tmp.c_str());
      std::fprintf(stderr, "psxbrenmark: failed to persist overlay capture snapshot %s\n", name);
      // The capture still goes into the record, but its hash is not remembered, so the same
      // content is tried again next time.
      counts = false;
    }
  }
  if (record.empty()) {
    record = head + ",\"captures\":" + squeeze(data);
    record.replace(record.find('%'), 1, "1");
  }
  (void)stored_name;
  if (!append_record(record)) {
    std::fprintf(stderr, "psxbrenmark: failed to append overlay capture history %s\n",
                 s_history_addendum.c_str());
    return;
  }
  if (counts) {
    s_history_last_sig = hash;
    s_history_written = true;
  }
}

}  // namespace

// Each byte is XORed in before the multiplication, which wraps at 64 bits. Passing an earlier
// result as hash continues over the next piece of data.
uint64_t capture_fnv1a(const void* data, size_t size, uint64_t hash) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}

// Splits the pages into [0, low), [low, floor_page) and [floor_page, page_count), so no run of
// pages crosses a border. With 512 pages, a selected run 14 to 18 becomes windows 14 to 15 and 16
// to 18 or smaller. With nothing to write the result is still a valid empty array.
std::string capture_json(uint32_t word_count, const uint32_t* pages, const uint32_t* dispatch_bits,
                         const uint32_t* exec_bits, const uint8_t* ram) {
  std::string out = "[\n";
  bool first = true;
  // The bitmap may describe more pages than RAM has; the smaller count keeps reads inside the 2
  // MiB image.
  const uint32_t page_count = 32 * word_count < kRamSize / kPage ? 32 * word_count : kRamSize / kPage;
  // Rounds down to a page, so a floor of 0x20800 gives page 32. The clamps below keep it between
  // low and page_count, so the regions stay in order and a region may be empty.
  uint32_t floor_page = g_overlay_region_floor / kPage;
  if (floor_page > page_count) floor_page = page_count;
  const uint32_t low = page_count < 16 ? page_count : 16;
  if (floor_page < low) floor_page = low;
  write_json_window(&out, 0, low, &first, pages, dispatch_bits, exec_bits, ram);
  write_json_window(&out, low, floor_page, &first, pages, dispatch_bits, exec_bits, ram);
  write_json_window(&out, floor_page, page_count, &first, pages, dispatch_bits, exec_bits, ram);
  out.append("\n]\n");
  return out;
}

void capture_file_set_path(const char* path) {
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  s_capture_path = path && *path ? path : "overlay_captures.json";
}

// Returns the hash of the stored capture, or 0 on failure, which the preserve writer takes as a
// request to retry.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* pages, const uint32_t* dispatch_bits,
                                   const uint32_t* exec_bits, const uint8_t* ram, const char* reason,
                                   uint64_t sequence) {
  const std::string data = capture_json(word_count, pages, dispatch_bits, exec_bits, ram);
  std::string path;
  {
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    path = s_capture_path;
  }
  if (!folder_private(folder_of(path))) return 0;
  const std::string tmp = tmp_name(path, sequence);
  if (!write_new_file(tmp, data.data(), data.size())) return 0;
  std::string back;
  // The bytes are read back and compared, so a capture that does not read back as written is never
  // committed.
  if (!read_file(tmp, &back) || back != data) {
    unlink(tmp.c_str());
    return 0;
  }
  const uint64_t hash = capture_fnv1a(back.data(), back.size(), kCaptureFnvBasis);
  // 0 already means failure to the callers, so a capture that hashes to it cannot be reported as
  // written.
  if (hash == 0) {
    unlink(tmp.c_str());
    return 0;
  }

  std::lock_guard<std::mutex> lock(s_commit_mutex);
  const std::string stored = store(data, hash, sequence);
  // If snapshot 5 was committed while 4 was being retried, 4 still goes into the store but leaves
  // the latest file alone.
  if (sequence < s_latest_commit_seq) {
    unlink(tmp.c_str());
  } else if (move_into_place(tmp, s_capture_path)) {
    s_latest_commit_seq = sequence;
  } else {
    unlink(tmp.c_str());
    std::fprintf(stderr, "psxbrenmark: ERROR: latest capture write failed: %s\n", s_capture_path.c_str());
  }
  // The stored copy decides the result. A failed move of the latest file or a failed history
  // record is only reported and does not cause a retry.
  if (stored.empty()) return 0;
  if (s_history_enabled) history(stored, data, hash, reason);
  return hash;
}

}  // namespace psx_overlay

extern "C" void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
  using namespace psx_overlay;
  std::lock_guard<std::mutex> lock(s_commit_mutex);
  s_history_enabled = enabled ? 1 : 0;
  s_history_persist_dir.clear();
  // Numbering starts again and the last hash is forgotten, so the next capture is recorded even if
  // its content was recorded before.
  s_history_sequence = 0;
  s_history_last_sig = 0;
  s_history_written = false;

  std::string id = game_id && *game_id ? game_id : "UNKNOWN";
  if (id.size() > 63) id.resize(63);
  for (char& c : id) {
    unsigned char u = static_cast<unsigned char>(c);
    // The id becomes part of a file name, so "ab/c.1" turns into "ab_c_1". The range test comes
    // first because isalnum depends on the locale for higher bytes.
    if (!((u < 0x80 && std::isalnum(u)) || c == '-')) c = '_';
  }
  s_history_game_id = id;
  // With at most 599 bytes of folder and 63 of id, the file name that history builds fits its
  // 1024-byte buffer.
  if (persist_dir && *persist_dir) s_history_persist_dir = std::string(persist_dir).substr(0, 599);

  // Uses the capture path as it is now; a later capture_file_set_path does not move the history
  // file.
  std::string folder = folder_of(s_capture_path);
  if (folder.size() > 511) folder.resize(511);
  s_history_addendum = folder + "/overlay_captures.addendum.jsonl";

  char stamp[32];
  time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  // Start time in UTC plus process id keeps the records of separate runs apart, although each run
  // numbers from 1.
  s_history_session = std::string(stamp) + "-p" + std::to_string(getpid());

  if (s_history_enabled) {
    std::printf("psxbrenmark: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum.c_str(),
                s_history_persist_dir.empty() ? "" : "; immutable dir=", s_history_persist_dir.c_str());
    std::fflush(stdout);
  }
}
