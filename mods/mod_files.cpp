/*
 * Reads package files whole into memory, decides whether a relative name may be joined to a
 * folder, and turns bytes into SHA-256 hex text. Reading sizes the buffer from the open file and
 * fails on a short read. The name check works on the text alone, without touching the disk, and
 * both fingerprint functions end in digest_hex, so digests can be compared as plain strings.
 */
#include "mods/mod_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/hash.h"

namespace PSXBrenmarkV4 {

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  const auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Non-blocking open: a FIFO named here must not hang the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("cannot open " + path.string());
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("cannot open " + path.string());
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kModFileSizeLimit) {
    ::close(fd);
    return fail("archive is too large");
  }
  bytes.assign(static_cast<size_t>(st.st_size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size seen by fstat, so it shrank meanwhile; that fails
    // rather than leaving zeros at the tail.
    if (n <= 0) {
      ::close(fd);
      return fail("cannot read " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

bool safe_archive_name(const std::string& name) {
  if (name.empty() || name.size() > 512) return false;
  if (name.find('\0') != std::string::npos) return false;  // the system would cut the path there
  if (name[0] == '/' || name[0] == '\\') return false;
  const unsigned char c0 = static_cast<unsigned char>(name[0]);
  // Refuses drive-letter names such as C:file; setting bit 0x20 folds upper case to lower.
  if (name.size() >= 2 && ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z') && name[1] == ':') return false;

  // Lexical normal form with both separators: "." elements go, an element
  // followed by ".." cancels with it; a trailing separator leaves an empty
  // last element.
  std::vector<std::string> parts;
  bool trailing_empty = false;
  size_t pos = 0;
  // The <= gives a trailing separator its empty last element: for a/b/ a last round runs at pos 4,
  // the size of the name.
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string::npos) end = name.size();
    std::string element = name.substr(pos, end - pos);
    const bool last = end == name.size();
    if (element.empty()) {
      if (last) trailing_empty = true;  // a run of separators counts as one
    } else if (element == ".") {
      if (last) trailing_empty = true;
    } else if (element == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      if (last) trailing_empty = true;
    } else {
      parts.push_back(element);
      trailing_empty = false;
    }
    pos = end + 1;
  }
  if (parts.empty()) return false;  // normalises to "." (or an empty tail)
  if (trailing_empty) return false;
  for (const std::string& part : parts) {
    // A .. still here had nothing to cancel and would climb out: a/../b reduces to b and passes,
    // a/../../b keeps a leading .. and fails.
    if (part == "..") return false;
  }
  return true;
}

std::string fingerprint_text(const std::string& text) { return fingerprint_bytes(text.data(), text.size()); }

std::string fingerprint_bytes(const void* data, size_t size) {
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(data, size, digest);
  return digest_hex(digest);
}

std::string digest_hex(const uint8_t digest[32]) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    // High half first: 0x3a becomes 3, then a.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace PSXBrenmarkV4
