/*
 * Builds a patched disc image by running an external xdelta3 process on a stock image and a delta,
 * and publishes it in a cache folder by rename. The patch digest is checked first, then the cache
 * is tried, and only on a miss are the decoder and the raw source file located. Output goes to a
 * temporary name and takes the final one after its size and SHA-256 match, since later runs test a
 * cached file by size alone.
 */
#include "mods/mod_derived_disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "mods/mod_disc_image.h"
#include "platform/process.h"
#include "runtime/cdrom/disc_file.h"
#include "platform/psx_log.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {

namespace {

// Flushes a file or folder to the disk; a cache hit trusts the size alone,
// so no crash may leave a right-sized file of zeros under the final name.
void sync_path(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

bool valid_cached_disc(const fs::path& path, const ModResolution::DerivedDisc& disc) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return false;
  const uintmax_t size = fs::file_size(path, ec);
  return !ec && size == disc.output_size;
}

fs::path find_xdelta_decoder(const fs::path& root, std::string& error) {
  fs::path decoder;
  // An explicit choice is final: if the variable names something unusable, the search does not
  // fall back to the folder or PATH.
  if (const char* chosen = std::getenv("PSXBRENMARK_XDELTA3"); chosen && *chosen) {
    decoder = chosen;
  } else {
    decoder = root.parent_path() / "xdelta3";
    if (!PS1::is_regular_disc_file(decoder.string())) {
      if (const std::string on_path = platform::find_on_path("xdelta3"); !on_path.empty()) return on_path;
    }
  }
  if (!PS1::is_regular_disc_file(decoder.string())) {
    error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
    return {};
  }
  return decoder;
}

bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output,
                       uint64_t output_limit, std::string& error) {
  // -f allows overwriting, -d decodes, -s names the source, and -n turns off xdelta3's own
  // checksum, so the SHA-256 test in prepare_derived_disc is what vouches for the output.
  const std::vector<std::string> argv = {decoder.string(), "-f", "-n", "-d", "-s", source.string(), patch.string(),
                                         output.string()};
  const platform::HelperRun run = platform::run_helper(decoder.string(), argv, output_limit);
  if (!run.started) {
    error = "cannot start trusted xdelta3 decoder (error " + std::to_string(run.start_error) + ")";
    return false;
  }
  // A decoder killed by a signal counts as exit code 1, so exit_code cannot make it pass for a
  // success.
  const unsigned code = run.signal != 0 ? 1u : static_cast<unsigned>(run.exit_code);
  if (code != 0) {
    error = "trusted xdelta3 decoder failed with exit code " + std::to_string(code);
    return false;
  }
  return true;
}

fs::path prepare_derived_disc(const fs::path& root, const std::string& plan_id, const ModResolution::DerivedDisc& disc,
                              const fs::path& stock_disc, std::string& error) {
  const auto fail = [&](const std::string& message) {
    error = message;
    return fs::path();
  };
  std::string digest;
  // Done before the cache lookup, so a changed patch fails even when a finished image is present.
  if (!sha256_file(disc.patch, digest, nullptr) || digest != disc.patch_sha256) {
    return fail(disc.package + ": derived-disc patch checksum failed");
  }

  const fs::path cache = root / "cache";
  const fs::path final_path = cache / (plan_id + ".bin");
  if (valid_cached_disc(final_path, disc)) return final_path;

  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail("cannot create derived-disc cache: " + ec.message());

  const fs::path decoder = find_xdelta_decoder(root, error);
  if (decoder.empty()) return {};
  if (stock_disc.empty()) return fail(disc.package + ": derived disc needs a stock disc image");
  const fs::path source = raw_image_path(stock_disc, error);
  if (source.empty()) return {};
  // The decoder reads the source itself: a FIFO there would never end.
  if (!PS1::is_regular_disc_file(source.string())) return fail("cannot open stock image: " + source.string());

  // The process id keeps two processes building the same plan off each other's file, and sharing
  // the cache folder with the final name lets the rename be atomic.
  const fs::path temporary = cache / (plan_id + ".tmp." + std::to_string(::getpid()));
  remove_quietly(temporary);
  psx_log("building derived disc for %s...\n", disc.package.c_str());
  // One byte over the size is enough to be refused below; a hostile delta
  // cannot fill the disk first.
  if (!run_xdelta_decode(decoder, source, disc.patch, temporary, disc.output_size + 1, error)) {
    remove_quietly(temporary);
    return {};
  }
  if (!valid_cached_disc(temporary, disc)) {
    remove_quietly(temporary);
    return fail(disc.package + ": derived disc has the wrong output size");
  }
  if (!sha256_file(temporary, digest, nullptr) || digest != disc.output_sha256) {
    remove_quietly(temporary);
    return fail(disc.package + ": derived disc checksum failed");
  }

  sync_path(temporary, false);
  fs::rename(temporary, final_path, ec);
  // Rename replaces an ordinary file by itself; the second try helps when something it cannot
  // replace, such as an empty folder, holds the name.
  if (ec) {
    remove_quietly(final_path);
    fs::rename(temporary, final_path, ec);
    if (ec) {
      remove_quietly(temporary);
      return fail("cannot publish derived-disc cache: " + ec.message());
    }
  }
  // Syncing the folder makes the new name itself durable, which syncing the file does not cover.
  sync_path(cache, true);
  psx_log("cached derived disc %s\n", final_path.c_str());
  return final_path;
}

}  // namespace PSXBrenmarkV4
