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

FileReadFn s_read = ::read;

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
    ssize_t r = s_read(fd, reinterpret_cast<uint8_t*>(&(*out)[0]) + got, out->size() - got);
    if (r < 0 && errno == EINTR) continue;
    // A failed read, or an end before the size the file had: what arrived
    // is not the file, and a caller writing it back would cut it.
    if (r <= 0) {
      set_error(error, path + (r < 0 ? ": read failed: " + std::string(std::strerror(errno))
                                      : std::string(": the file shrank while it was read")));
      ::close(fd);
      out->clear();
      return false;
    }
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return true;
}

// The file-creation mask, read once while start-up is single-threaded:
// reading it means setting it, and another thread's file created meanwhile
// would get the wrong mode.
const mode_t s_umask = [] {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

// The file a write to path replaces: symbolic links are followed to their
// final target, which need not exist yet. False for a loop or a link text
// too long to read.
bool resolve_links(const std::string& path, std::string* out) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    char buf[4096];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    if (n < 0) {
      *out = p;  // not a link (or not there): this is the file
      return true;
    }
    if (static_cast<size_t>(n) == sizeof buf) return false;
    std::string next(buf, static_cast<size_t>(n));
    if (next[0] != '/') {
      size_t slash = p.rfind('/');
      if (slash != std::string::npos) next = p.substr(0, slash + 1) + next;
    }
    p = next;
  }
  return false;
}

}  // namespace

int open_regular_file(const char* path) {
  if (!path || !path[0]) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int open_regular_file_append(const std::string& path, mode_t mode, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                        mode);
  if (fd < 0) {
    // ELOOP: a link; ENXIO: a FIFO no one reads.
    set_error(error, errno == ELOOP || errno == ENXIO ? std::string("not a regular file") : std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    set_error(error, "not a regular file");
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool file_is_read_only(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool write_all(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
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

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error,
                       unsigned flags) {
  std::string target = path;
  const bool replace_link = (flags & kWriteReplaceLink) != 0;
  if (!replace_link && !resolve_links(path, &target)) {
    set_error(error, path + ": cannot follow its symbolic links");
    return false;
  }
  // Replacing a file keeps its mode; a new file (or one in a link's place)
  // gets a plain create's.
  mode_t mode = 0666 & ~s_umask;
  struct stat st;
  if ((replace_link ? ::lstat(target.c_str(), &st) : ::stat(target.c_str(), &st)) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    if ((flags & kWriteRefuseUnwritable) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      set_error(error, path + ": not writable: " + std::strerror(errno));
      return false;
    }
  }
  std::string tmp = target + ".tmp.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    set_error(error, path + ": cannot create temporary file: " + std::strerror(errno));
    return false;
  }
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, data, size) &&
            fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    set_error(error, path + ": write failed: " + std::strerror(saved));
  }
  return ok;
}

bool rename_noreplace(const std::string& from, const std::string& to, std::string* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    set_error(error, to + ": " + std::strerror(errno));
    return false;
  }
  // A file system without the flag: a second link refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    set_error(error, to + ": " + std::strerror(errno));
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    const int e = errno;
    ::unlink(to.c_str());
    set_error(error, from + ": " + std::strerror(e));
    return false;
  }
  return true;
}

void set_file_read_for_tests(FileReadFn fn) { s_read = fn ? fn : ::read; }

bool read_file(const std::string& path, std::vector<uint8_t>* out, size_t max_bytes, std::string* error) {
  return read_into(path, out, max_bytes, error);
}

bool read_text_file(const std::string& path, std::string* out, size_t max_bytes, std::string* error) {
  return read_into(path, out, max_bytes, error);
}

}  // namespace platform
