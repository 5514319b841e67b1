// Read-only access to one image file (BIN, raw image or CHD) by byte offset.
// Only regular files open: a folder, FIFO or device never reaches a reader,
// so a read can neither block nor return a stream of unbounded length.
#ifndef PSX_CDROM_DISC_FILE_H
#define PSX_CDROM_DISC_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace PS1 {

class DiscFile {
 public:
  DiscFile() = default;
  ~DiscFile() { Close(); }
  DiscFile(DiscFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  DiscFile& operator=(DiscFile&& other) noexcept;
  DiscFile(const DiscFile&) = delete;
  DiscFile& operator=(const DiscFile&) = delete;

  // False when the path is not a regular file or cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Exactly `length` bytes from `offset`; false on a short read or an error.
  bool ReadAt(uint64_t offset, void* out, size_t length) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// True when the path names a regular file (symbolic links followed).
bool is_regular_disc_file(const std::string& path);

}  // namespace PS1

#endif
