/*
 * Computes SHA-256 digests of whole disc images and of byte ranges inside them, and finds the data
 * file behind a cue sheet. Both digest entry points start a hash context, pass it to a CHD or
 * plain-file helper that feeds it in order, and finish it only if the helper succeeded, so a
 * partial read yields no digest. Plain-file ranges go through raw_image_path first, so a cue sheet
 * is followed to its data. Buffers here hold a sector or a chunk, not the whole image.
 */
#include "mods/mod_disc_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "mods/mod_files.h"
#include "runtime/cdrom/cue.h"
#include "runtime/cdrom/disc_file.h"
#include "runtime/cdrom/disc_path.h"
#include "runtime/cdrom/iso_reader.h"
#include "platform/hash.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {

namespace {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;
constexpr uint32_t kForm1UserOffset = 24;  // sync, header and subheader
constexpr size_t kHashChunk = 1u << 20;

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool is_chd(const fs::path& p) { return path_has_extension_ci(p, ".chd"); }

bool hash_chd(const fs::path& path, PsxSha256Ctx& ctx, std::string* error) {
  PS1::ISOReader reader;
  if (!reader.Open(path.string())) return fail(error, "cannot decode image fingerprint: " + path.string());
  uint8_t sector[kRawSector] = {};
  const uint32_t count = reader.GetSectorCount();
  for (uint32_t lba = 0; lba < count; ++lba) {
    if (!reader.ReadRawSector(lba, sector)) return fail(error, "cannot finish decoding image fingerprint: " + path.string());
    psx_sha256_update(&ctx, sector, sizeof sector);
  }
  return true;
}

bool hash_file(const fs::path& path, PsxSha256Ctx& ctx, std::string* error) {
  PS1::DiscFile file;
  if (!file.Open(path.string())) return fail(error, "cannot fingerprint image: " + path.string());
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kHashChunk]);
  for (uint64_t at = 0; at < file.Size();) {
    // The last chunk is cut to what is left: 2,500,000 bytes are read as 1,048,576 twice and then
    // 402,848. An empty file skips the loop and gets the digest of no data.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kHashChunk, file.Size() - at));
    if (!file.ReadAt(at, chunk.get(), n)) return fail(error, "cannot finish fingerprinting image: " + path.string());
    psx_sha256_update(&ctx, chunk.get(), n);
    at += n;
  }
  return true;
}

// Opens a regular file for reading without ever blocking on a FIFO.
FILE* open_regular_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st{};
  // The test is made on the open descriptor, so it describes the very file that will be read, even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "r");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes both; on failure it is
  // still ours to close.
  if (!f) ::close(fd);
  return f;
}

// The file name of a FILE line, or false when the line is no such line.
bool cue_file_name(const std::string& line, std::string& name) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.size() - i < 4) return false;
  static constexpr char kFile[] = "FILE";
  for (int k = 0; k < 4; ++k) {
    const char c = line[i + k];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != kFile[k]) return false;
  }
  i = line.find_first_not_of(" \t", i + 4);
  if (i == std::string::npos) return false;
  // Quotes allow blanks in the name: FILE "Disc 1.bin" BINARY gives Disc 1.bin, while an unquoted
  // name ends at the next blank. A missing closing quote rejects the line.
  if (line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string::npos) return false;
    name = line.substr(i + 1, close - i - 1);
  } else {
    const size_t end = line.find_first_of(" \t", i);
    name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }
  return true;
}

bool chd_range_sha256(const fs::path& disc, bool raw, uint64_t offset, uint64_t length, PsxSha256Ctx& ctx,
                      std::string& error) {
  PS1::ISOReader reader;
  if (!reader.Open(disc.string())) return fail(&error, "cannot open stock CHD range: " + disc.string());
  const uint32_t size = raw ? kRawSector : kUserSector;
  uint8_t sector[kRawSector];
  while (length > 0) {
    // Splits the offset into a sector and a position in it. With 2048-byte sectors, offset 5000
    // and length 3000 take 1144 bytes from sector 2 at 904, then 1856 from the start of sector 3.
    const uint64_t lba = offset / size;
    const uint32_t skip = static_cast<uint32_t>(offset % size);
    // Compared at 64 bits, before the casts below, so a huge offset cannot wrap round to a valid
    // sector.
    if (lba >= reader.GetSectorCount()) return fail(&error, "overlay expected range exceeds stock CHD");
    const bool read = raw ? reader.ReadRawSector(static_cast<uint32_t>(lba), sector)
                          : reader.ReadSector(static_cast<uint32_t>(lba), sector);
    if (!read) return fail(&error, "cannot decode stock CHD overlay range");
    const uint64_t n = std::min<uint64_t>(size - skip, length);
    psx_sha256_update(&ctx, sector + skip, static_cast<size_t>(n));
    offset += n;
    length -= n;
  }
  return true;
}

bool file_range_sha256(const fs::path& disc, bool user, uint64_t offset, uint64_t length, PsxSha256Ctx& ctx,
                       std::string& error) {
  error.clear();
  const fs::path data = raw_image_path(disc, error);
  if (data.empty()) return false;
  PS1::DiscFile file;
  if (!file.Open(data.string())) return fail(&error, "cannot open stock image range: " + data.string());
  const uint64_t size = file.Size();
  // The layout is judged by size: a nonzero multiple of 2352 counts as raw sectors. In other
  // images user offsets are used as file positions unchanged.
  const bool raw_image = size != 0 && size % kRawSector == 0;
  uint8_t chunk[kUserSector];
  while (length > 0) {
    uint64_t position = offset;
    uint64_t count = std::min<uint64_t>(length, kUserSector);
    if (user && raw_image) {
      // The user bytes of a Mode 2 Form 1 sector; a read never crosses one.
      const uint64_t within = offset % kUserSector;
      // Bounding the sector number here keeps the multiplication below from overflowing; the exact
      // end is tested afterwards.
      if (offset / kUserSector > size / kRawSector) return fail(&error, "overlay expected range exceeds stock image");
      // Offset 5000 is byte 904 of sector 2, so it maps to 2 * 2352 + 904 + 24 = 5632.
      position = offset / kUserSector * kRawSector + within + kForm1UserOffset;
      count = std::min<uint64_t>(count, kUserSector - within);
    }
    // Written as a subtraction because position + count could wrap; the first test keeps size -
    // position from going below zero.
    if (position > size || count > size - position) {
      return fail(&error, "overlay expected range exceeds stock image");
    }
    if (!file.ReadAt(position, chunk, static_cast<size_t>(count))) {
      return fail(&error, "cannot read stock image overlay range");
    }
    psx_sha256_update(&ctx, chunk, static_cast<size_t>(count));
    offset += count;
    length -= count;
  }
  return true;
}

}  // namespace

bool sha256_file(const fs::path& path, std::string& digest, std::string* error) {
  digest.clear();
  if (path.empty()) return true;
  const DiscPathResolution resolved = resolve_disc_path(path);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  const bool ok = is_chd(resolved.mount_path) ? hash_chd(resolved.mount_path, ctx, error)
                                              : hash_file(resolved.data_path, ctx, error);
  if (!ok) return false;
  uint8_t out[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_final(&ctx, out);
  digest = digest_hex(out);
  return true;
}

fs::path raw_image_path(const fs::path& disc, std::string& error) {
  if (!path_has_extension_ci(disc, ".cue")) return disc;
  FILE* f = open_regular_text(disc);
  if (!f) {
    error = "cannot open disc CUE: " + disc.string();
    return {};
  }
  std::string line, name;
  fs::path found;
  for (int c = 0; found.empty();) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // Parsed before the end-of-file test, so a last line without a newline still counts; the first
    // FILE line found ends the loop.
    if (cue_file_name(line, name)) found = (disc.parent_path() / name).lexically_normal();
    if (c == EOF) break;
  }
  std::fclose(f);
  if (found.empty()) error = "disc CUE has no source file: " + disc.string();
  return found;
}

bool stock_range_sha256(const fs::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                        std::string& digest, std::string& error) {
  digest.clear();
  error.clear();
  if (disc.empty()) return false;
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  const bool raw = target == ModPatchTarget::disc_raw;
  const bool ok = is_chd(disc) ? chd_range_sha256(disc, raw, offset, length, ctx, error)
                               : file_range_sha256(disc, !raw, offset, length, ctx, error);
  if (!ok) return false;
  uint8_t out[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_final(&ctx, out);
  digest = digest_hex(out);
  return true;
}

}  // namespace PSXBrenmarkV4
