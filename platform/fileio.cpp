#include "platform/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace platform {
namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

template <typename Buffer>
bool read_into(const std::string& path, Buffer* out, size_t max_bytes, std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    set_error(error, path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set_error(error, path + ": not a regular file");
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    set_error(error, path + ": file too large");
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t r = ::read(fd, reinterpret_cast<uint8_t*>(&(*out)[0]) + got, out->size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  out->resize(got);
  return true;
}

}  // namespace

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error) {
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    set_error(error, path + ": cannot create temporary file: " + std::strerror(errno));
    return false;
  }
  // Keep the permissions a plain create would give.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = write_all(fd, static_cast<const uint8_t*>(data), size) && fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    set_error(error, path + ": write failed: " + std::strerror(saved));
  }
  return ok;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out, size_t max_bytes, std::string* error) {
  return read_into(path, out, max_bytes, error);
}

bool read_text_file(const std::string& path, std::string* out, size_t max_bytes, std::string* error) {
  return read_into(path, out, max_bytes, error);
}

}  // namespace platform
