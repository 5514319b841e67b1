/*
 * Reads a PS-X EXE from a file or a buffer into a header and an image, refusing sizes and
 * addresses that do not fit PS1 RAM. Both readers normalise the header, check it, compare the
 * total length and only then take the image; a shared last step decodes the guard and validates
 * the BSS range. Failures come back as an empty result or false, with the reason in error. The
 * analysis bound works on a finished executable and may shorten it.
 */
#include "config/ps1_exe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PSXBrenmark {
namespace {

// One past the last RAM byte in KSEG0, so a load region may end exactly here.
constexpr uint32_t kRamEnd = 0x80200000u;
constexpr uint32_t kKseg0Lo = 0x80000000u;
constexpr uint32_t kKseg0Hi = 0x9FFFFFFFu;
// Header plus one word, 2048 + 4 = 2052. The "too small" messages spell this number out and must
// change with it.
constexpr size_t kMinFileSize = kPs1ExeHeaderSize + 4;

bool in_kseg0(uint32_t a) { return a >= kKseg0Lo && a <= kKseg0Hi; }

// A physical RAM address written without a segment is moved to KSEG0.
void normalise_segment(uint32_t& word) {
  // Zero stays zero, so an unset field does not become an address. 0x00010000 becomes 0x80010000;
  // a word above 0x1FFFFF is left as it is.
  if (word >= 1 && word <= 0x1FFFFFu) word |= 0x80000000u;
}

// Must run before validate_header, which takes t_addr and pc0 only in KSEG0; a header written with
// physical addresses then still passes.
void normalise_header(PS1ExeHeader& h) {
  normalise_segment(h.pc0);
  normalise_segment(h.gp0);
  normalise_segment(h.t_addr);
  normalise_segment(h.b_addr);
  normalise_segment(h.s_addr);
  normalise_segment(h.s_size);
  normalise_segment(h.saved_sp);
}

// Steps after the header has passed and the image length matches it.
std::optional<PS1Executable> finish(const PS1ExeHeader& header, std::vector<uint8_t> image,
                                    std::string& error) {
  PS1Executable exe;
  exe.header = header;
  exe.data = std::move(image);
  exe.analysis_guard_bytes = decode_analysis_guard_bytes(header, header.t_size);
  if (!exe.validate(error)) return std::nullopt;
  return exe;
}

std::string size_mismatch(uint32_t t_size, uint64_t got) {
  return fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                     uint64_t{t_size} + kPs1ExeHeaderSize, t_size, got);
}

// Loops because read may deliver fewer bytes than asked. An interrupted call is retried; end of
// file before n bytes is a failure.
bool read_exact(int fd, void* dst, size_t n) {
  auto* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Closes the descriptor on whichever return parse_file takes; a failed open leaves a negative
// value, which is skipped.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// The order matters: t_addr and t_size are bounded before they are added, and the entry point is
// then compared with their sum.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
  if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                        std::string(h.magic, strnlen(h.magic, sizeof h.magic)));
    return false;
  }
  if (!in_kseg0(h.t_addr)) {
    error = fmt::format("Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)",
                        h.t_addr);
    return false;
  }
  if (h.t_size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (h.t_size > 0x200000u) {
    error = fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.t_size);
    return false;
  }
  // t_addr <= 0x9FFFFFFF and t_size <= 2 MiB: no wrap.
  const uint32_t end = h.t_addr + h.t_size;
  // An end equal to kRamEnd passes: 0x80010000 + 0x1F0000 = 0x80200000.
  if (end > kRamEnd) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)",
                        h.t_addr, end);
    return false;
  }
  if (!in_kseg0(h.pc0)) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", h.pc0);
    return false;
  }
  // The result stays true here, so callers must judge by the return value and not by whether error
  // is empty.
  if (h.pc0 < h.t_addr || h.pc0 >= end) {
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
        "indicate overlay-based loading.",
        h.pc0, h.t_addr, end);
  }
  return true;
}

bool PS1Executable::validate(std::string& error) const {
  if (!PS1ExeParser::validate_header(header, error)) return false;
  if (data.size() != header.t_size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.t_size,
                        data.size());
    return false;
  }
  const uint32_t t_end = header.t_addr + header.t_size;
  // With b_size 0 the address is not looked at, and BSS at or past the image end cannot overlap
  // it.
  if (header.b_size != 0 && header.b_addr < t_end) {
    const uint32_t b_end = header.b_addr + header.b_size;
    if (header.b_addr < header.t_addr) {
      error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                          header.b_addr, b_end, header.t_addr, t_end);
      return false;
    }
    // Overlap is accepted while the bytes are zero. With t_addr 0x80010000 and b_addr 0x80010800
    // the scan starts at index 0x800.
    for (size_t i = header.b_addr - header.t_addr; i < data.size(); ++i) {
      if (data[i] != 0) {
        error = fmt::format(
            "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
            header.b_addr, b_end, header.t_addr, t_end);
        return false;
      }
    }
  }
  return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes,
                                                        std::string& error) {
  if (bytes.size() < kMinFileSize) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
    return std::nullopt;
  }
  PS1ExeHeader header;
  // Copied out, so normalising the header leaves the caller's bytes unchanged. The size check
  // above ensures that 2,048 bytes are there.
  std::memcpy(&header, bytes.data(), sizeof header);
  normalise_header(header);
  if (!validate_header(header, error)) return std::nullopt;
  // The match must be exact, so trailing bytes are refused as well as missing ones: a t_size of
  // 0x800 needs 4096 bytes.
  if (bytes.size() != uint64_t{header.t_size} + kPs1ExeHeaderSize) {
    error = size_mismatch(header.t_size, bytes.size());
    return std::nullopt;
  }
  std::vector<uint8_t> image(bytes.begin() + kPs1ExeHeaderSize, bytes.end());
  return finish(header, std::move(image), error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::string& path,
                                                      std::string& error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before we refuse it.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    error = fmt::format("Failed to open file: {}", path);
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) {
    error = fmt::format("Failed to open file: {}", path);
    return std::nullopt;
  }
  // Asked of the open descriptor, so the answer concerns the same file that is read below, even if
  // the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    error = fmt::format("{}: not a regular file", path);
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < kMinFileSize) {
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return std::nullopt;
  }
  PS1ExeHeader header;
  if (!read_exact(f.fd, &header, sizeof header)) {
    error = "Failed to read file";
    return std::nullopt;
  }
  normalise_header(header);
  if (!validate_header(header, error)) return std::nullopt;
  // The header bounds t_size to 2 MiB; check the length before reading the image.
  if (size != uint64_t{header.t_size} + kPs1ExeHeaderSize) {
    error = size_mismatch(header.t_size, size);
    return std::nullopt;
  }
  std::vector<uint8_t> image(header.t_size);
  // The header read left the file position at 2048, the first image byte. A file that has shrunk
  // since fstat fails here.
  if (!read_exact(f.fd, image.data(), image.size())) {
    error = "Failed to read file";
    return std::nullopt;
  }
  return finish(header, std::move(image), error);
}

// A wrong tag or an unusable count means "no guard" and does not fail the parse.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t size) {
  if (std::memcmp(header.guard_magic, "PSXBGRD1", 8) != 0) return 0;
  const uint32_t g = header.guard_bytes;
  if (g < 4 || g > 4096 || g % 4 != 0) return 0;
  // At least one word must remain besides the guard: a guard of 16 needs an image of 20 bytes or
  // more.
  if (uint64_t{size} < uint64_t{g} + 4) return 0;
  return g;
}

// All checks come before the first change, so a refused size leaves the executable as it was.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error) {
  PS1ExeHeader& h = exe.header;
  if (text_size == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (text_size % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
    return false;
  }
  if (uint64_t{h.t_addr} + text_size > kRamEnd) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
    return false;
  }
  // The entry point must lie in what remains. At t_addr 0x80010000, cutting 0x3000 bytes to 0x1000
  // gives kept_end 0x80011000, and a pc0 of 0x80011000 is refused.
  const uint64_t kept_end = uint64_t{h.t_addr} + std::min(text_size, h.t_size);
  if (h.pc0 < h.t_addr || h.pc0 >= kept_end) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, h.pc0);
    return false;
  }
  if (text_size > h.t_size) {
    // Rounds up to 4 KiB: 0x1234 + 0xFFF = 0x2233, masked to 0x2000. This one larger size is
    // accepted, and header and image keep their real length.
    const uint64_t page_rounded = (uint64_t{h.t_size} + 0xFFF) & ~uint64_t{0xFFF};
    if (text_size == page_rounded) return true;
    error = fmt::format(
        "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
        "page-rounded reservation",
        text_size, h.t_size);
    return false;
  }
  if (text_size == h.t_size) return true;
  if (text_size % 4096 != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
    return false;
  }
  // Ensures that the resize below can only cut, not pad the image with zeros.
  if (exe.data.size() < h.t_size) {
    error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                        exe.data.size(), h.t_size);
    return false;
  }
  // Header and image shrink together, because validate demands equal sizes. The guard count was
  // worked out for the old length, so it is dropped.
  h.t_size = text_size;
  exe.data.resize(text_size);
  exe.analysis_guard_bytes = 0;
  return true;
}

}  // namespace PSXBrenmark
