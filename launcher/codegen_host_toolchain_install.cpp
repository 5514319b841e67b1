/*
 * Installs a portable toolchain pack from a zip or a download into the shared cache.
 * host_ensure_toolchain_with_progress looks for a working pack first, then takes the given archive
 * or, if the mode allows, the download, which checks the SHA-256 digest and hands over to the zip
 * install. That one unpacks into staging, moves the pack to a folder named after its version,
 * points latest and the project at it, activates it and only then prunes older installs. These
 * three hold the state lock while calling each other, so it must admit the same thread repeatedly.
 */
#include "launcher/codegen_host_toolchain_install.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_paths.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_health.h"
#include "launcher/codegen_host_toolchain_release.h"
#include "platform/hash.h"

using PSXBrenmark::HostChildResult;
using PSXBrenmark::HostChildSpec;

namespace {

constexpr const char* kPointerName = ".psxbrenmark-bin";
// Left by an install in the pack folder it creates, holding the pack's
// version: pruning deletes only folders that hold one.
constexpr const char* kInstallMarker = ".psxbrenmark-install";
constexpr const char* kBrokenSuffix = ".broken";
constexpr size_t kVersionFileLimit = 2047;
constexpr size_t kVersionLimit = 63;
constexpr size_t kTagLimit = 79;
constexpr uint64_t kUnpackLimit = 8ull << 30;  // all a pack unpacks to
constexpr size_t kTarBlock = 512;
// A pax header of this size or more is refused unread, so the buffer for its records stays at
// 65,535 bytes or less.
constexpr uint64_t kPaxHeaderLimit = 1u << 16;

std::atomic<uint64_t> s_unpack_limit_for_tests{0};

// Zero means that no test value is set.
uint64_t unpack_limit() {
  const uint64_t test_limit = s_unpack_limit_for_tests.load();
  return test_limit ? test_limit : kUnpackLimit;
}

// A run of a program of the setup host: its exit code, 1 when it could not
// start.
int run_exit_code(std::vector<std::string> argv) {
  HostChildSpec spec;
  spec.argv = std::move(argv);
  HostChildResult r;
  if (!PSXBrenmark::host_child_run(spec, &r)) return 1;
  return r.exit_code;
}

// Formats with a single %s leave b unused, which printf allows. Text beyond 2,047 characters is
// cut off.
std::string fmt_message(const char* format, const std::string& a, const std::string& b = "") {
  char buf[2048];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
  return buf;
}

// Lets a caller report and leave in one statement; in the functions that return int, the false
// becomes 0.
bool fail(char* err, size_t err_size, const std::string& message) {
  host_set_error(err, err_size, message);
  return false;
}

// Lists every entry name, files included, in directory order; callers that need folders test for
// them. The list is complete before it is returned, so pruning can delete entries while going
// through it.
std::vector<std::string> subfolders(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// Some subfolder of staging holds a pack one level deeper than a pack may be.
bool pack_too_deep(const std::string& staging) {
  // unwrap_toolchain_pack_root already looks one folder down, so calling it on each subfolder
  // finds a pack two levels down, such as a/b/bin/cmake. The answer only picks the error message.
  std::string root;
  for (const std::string& name : subfolders(staging)) {
    const std::string sub = staging + "/" + name;
    if (platform::is_directory(sub) && unwrap_toolchain_pack_root(sub, &root)) return true;
  }
  return false;
}

// The project's "toolchain" folder may become a link to the pack only when
// nothing of the user's could be lost: it is missing, holds just the pointer
// file, or is a link: one to no pack, or one of ours into a cache base, which
// then follows the new pack instead of keeping an older one that pruning
// removes. A link to a pack of the user's elsewhere stays.
bool project_toolchain_replaceable(const std::string& folder) {
  if (!host_lexists(folder)) return true;
  std::string root;
  const bool holds_pack = unwrap_toolchain_pack_root(folder, &root);
  struct stat st;
  // lstat looks at the link itself and realpath at where it leads. A dangling link has no real
  // path and holds no pack, so it may be replaced.
  if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(folder.c_str(), nullptr);
    const bool ours = real && path_is_under_cache_base(real);
    std::free(real);
    return !holds_pack || ours;
  }
  if (holds_pack || !S_ISDIR(st.st_mode)) return false;
  // The pointer file may go with the folder because the install writes it again after making the
  // link.
  for (const std::string& name : subfolders(folder)) {
    if (name != kPointerName) return false;
  }
  return true;
}

// The folders this project's toolchain link and pointer file lead to (full
// paths, links resolved).
std::vector<std::string> project_toolchain_targets() {
  std::vector<std::string> targets;
  std::string folder, pointer, bin;
  // Paths that do not resolve are left out. realpath allocates its result, which is copied and
  // then freed.
  const auto add = [&targets](const std::string& path) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      targets.emplace_back(real);
      std::free(real);
    }
  };
  if (g_project_root[0] && host_join(&folder, g_project_root, "toolchain", kHostToolchainCap)) add(folder);
  if (project_pointer_path(&pointer) && host_read_first_line(pointer, kHostToolchainCap, " \r\n", &bin)) add(bin);
  return targets;
}

// SHA-256 of a file as lowercase hexadecimal; "" when it cannot be read.
std::string file_sha256(const std::string& path) {
  // The empty result cannot pass as a match: the download refuses an empty published digest before
  // it compares.
  FILE* f = platform::is_regular_file(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (!f) return "";
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  std::vector<char> buf(1 << 16);  // not thread_local: see bios_choice
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) psx_sha256_update(&ctx, buf.data(), n);
  // fread also ends the loop on a read error; without this test a half-read file would yield a
  // digest.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return "";
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_final(&ctx, digest);
  std::string hex;
  for (uint8_t b : digest) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// -f turns an HTTP error into a failing exit code instead of a saved error page, and -L follows
// redirects. The protocol arguments are derived from the release's base address, not from the
// file's own address.
FetchOutcome curl_fetch(const std::string& base, const std::string& out, const std::string& address,
                        const FetchLimits& limits) {
  std::vector<std::string> argv = {"curl", "-fsSL", "--retry", "3", "--retry-delay", "2"};
  for (const std::string& a : curl_protocol_args(base)) argv.push_back(a);
  argv.insert(argv.end(), {"-o", out, address});
  return run_limited_fetch(argv, out, limits);
}

// An octal number field of a tar header; false for a base-256 one or junk.
bool tar_octal(const char* field, size_t n, uint64_t* value) {
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  // A set top bit in the first byte marks a base-256 number, the form used for values too large
  // for the octal digits.
  if (i < n && (static_cast<unsigned char>(field[i]) & 0x80)) return false;
  for (; i < n && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Below 2^60, one more octal digit still fits into 64 bits.
    if (v >> 60) return false;
    v = v * 8 + static_cast<uint64_t>(field[i] - '0');
  }
  // Only spaces and zero bytes may follow the digits. For example, "00000001750" and a zero byte
  // give 1000, while a field without digits gives 0.
  for (; i < n; ++i) {
    if (field[i] != ' ' && field[i] != 0) return false;
  }
  *value = v;
  return true;
}

// A pax extended header that changes how the tar must be walked: its own
// entry size, or sparse data.
bool pax_changes_layout(const std::string& records) {
  // Each record is "length key=value" and a newline, and the length counts the whole record, its
  // own digits included. In "19 size=8589934592" plus newline, the length is 19, the space is at
  // 2, and the 16 bytes after it start with "size=", so the answer is true. Records that cannot be
  // parsed also give true, which makes the caller refuse the archive.
  size_t at = 0;
  while (at < records.size()) {
    const size_t space = records.find(' ', at);
    if (space == std::string::npos) return true;
    const unsigned long length = std::strtoul(records.c_str() + at, nullptr, 10);
    if (length == 0 || at + length > records.size()) return true;
    const std::string record = records.substr(space + 1, at + length - space - 1);
    if (record.compare(0, 5, "size=") == 0 || record.compare(0, 10, "GNU.sparse") == 0) return true;
    at += length;
  }
  return false;
}

// Files, hard links to earlier entries, symbolic links and folders.
bool plain_tar_type(char type) {
  // '\0' is the older mark for a plain file, and '7' a contiguous file. Devices ('3', '4') and
  // FIFOs ('6') fall to the default, as do extensions such as GNU long names ('L').
  switch (type) {
    case '0':
    case '\0':
    case '7':
    case '1':
    case '2':
    case '5':
      return true;
    default:
      return false;
  }
}

// The first entry of the tar that is neither a file, a folder nor a link (a
// device, a FIFO, a socket, or anything this walk cannot follow); "" when
// every entry is one of those.
std::string unsafe_tar_entry(const std::string& tar) {
  // The results in parentheses describe the archive rather than an entry; being non-empty, they
  // refuse it just the same.
  const int fd = platform::open_regular_file(tar.c_str());
  if (fd < 0) return "(unreadable)";
  std::string found;
  uint64_t at = 0;
  char h[kTarBlock];
  for (;;) {
    if (pread(fd, h, sizeof h, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof h)) {
      found = "(truncated)";
      break;
    }
    // A tar ends with zero blocks, and the first one stops the walk. A file that runs out before
    // one is reported as truncated.
    if (std::all_of(h, h + sizeof h, [](char c) { return c == 0; })) break;
    // A name that fills its 100 bytes has no terminator, hence strnlen. Longer paths keep their
    // leading part in the 155-byte prefix field at offset 345.
    std::string name(h, strnlen(h, 100));
    if (h[345]) name = std::string(h + 345, strnlen(h + 345, 155)) + "/" + name;
    uint64_t size = 0;
    // Without the magic or a readable size, the position of the next header is unknown, so the
    // walk cannot go on.
    if (std::memcmp(h + 257, "ustar", 5) != 0 || !tar_octal(h + 124, 12, &size)) {
      found = name;
      break;
    }
    const char type = h[156];
    if (type == 'x') {
      // The records are the data of the 'x' entry. Once they pass, the walk steps over them like
      // file data, and the entry they describe is checked by its own header on the next round.
      std::string records(size < kPaxHeaderLimit ? size : 0, '\0');
      if (size >= kPaxHeaderLimit ||
          pread(fd, records.data(), records.size(), static_cast<off_t>(at + kTarBlock)) !=
              static_cast<ssize_t>(records.size()) ||
          pax_changes_layout(records)) {
        found = name;
        break;
      }
    } else if (!plain_tar_type(type)) {
      found = name;
      break;
    }
    // Steps over the header and the data padded to whole blocks: a size of 26 moves on by 512 +
    // 512 = 1,024 bytes, a size of 0 by 512.
    at += kTarBlock + (size + kTarBlock - 1) / kTarBlock * kTarBlock;
  }
  close(fd);
  return found;
}

// The pack root and its bin folder are folders of their own inside
// staging, not links: the install moves and links only what it unpacked.
bool pack_inside_staging(const std::string& staging, const std::string& pack) {
  // lstat is needed here because stat would follow a link and report the folder behind it.
  for (const std::string& dir : {pack, pack + "/bin"}) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  char* real_staging = realpath(staging.c_str(), nullptr);
  char* real_bin = realpath((pack + "/bin").c_str(), nullptr);
  // Both sides are resolved, so a cache base that is itself reached through a link still matches.
  const bool inside = real_staging && real_bin && path_is_under_dir(real_bin, real_staging);
  std::free(real_staging);
  std::free(real_bin);
  return inside;
}

// Unpacks the archive into staging. It is first rewritten as one tar file
// that may grow no larger than the unpack limit, so nothing it holds can
// fill the disk; the tar shows each entry's kind, and one that is no file,
// folder or link refuses the archive before anything lands in staging. The
// extraction restores neither owners nor set-id bits, also as root.
bool unpack_archive(const std::string& archive, const std::string& staging, std::string* why) {
  // The tar lies beside staging, not in it, so the extracted tree holds only entries of the
  // archive. One left by an earlier run is deleted first.
  const std::string tar = staging + ".tar";
  host_remove_tree(tar);
  HostChildSpec convert;
  // With "@", bsdtar copies the entries of an existing archive into the new one without unpacking
  // them to disk.
  convert.argv = {"bsdtar", "-c", "-f", tar, "@" + archive};
  convert.max_file_size = unpack_limit();
  HostChildResult r;
  const int converted = PSXBrenmark::host_child_run(convert, &r) ? r.exit_code : 1;
  const auto give_up = [&](const std::string& message) {
    host_remove_tree(tar);
    *why = message;
    return false;
  };
  // SIGXFSZ is the signal for writing past the file size limit, and 128 plus its number is the
  // exit code checked for it. The message shows the limit in MiB: 8 GiB shifted right by 20 is
  // 8192.
  if (converted == 128 + SIGXFSZ) {
    return give_up("Toolchain zip unpacks to more than " + std::to_string(unpack_limit() >> 20) +
                   " MiB; nothing was extracted.");
  }
  if (converted != 0) return give_up("Failed to extract toolchain zip (tar exit " + std::to_string(converted) + ").");
  const std::string entry = unsafe_tar_entry(tar);
  if (!entry.empty()) {
    return give_up("Toolchain zip holds " + entry + ", which is no file, folder or link; nothing was extracted.");
  }
  // Extracts the tar that was just walked, not the archive, so the entries checked are the ones
  // unpacked.
  const int extracted =
      run_exit_code({"bsdtar", "-x", "--no-same-owner", "--no-same-permissions", "-f", tar, "-C", staging});
  host_remove_tree(tar);
  if (extracted != 0) {
    *why = "Failed to extract toolchain zip (tar exit " + std::to_string(extracted) + ").";
    return false;
  }
  return true;
}

const char* below_minimum_text() {
  return toolchain_min_version().empty() ? "" : " (or is below VORNIK_TOOLCHAIN_MIN_VERSION)";
}

}  // namespace

// Accepts the first line of a checksum file: 64 hexadecimal digits, spaces or tabs, an optional
// "*" (the binary mark of sha256sum) and exactly the asset's name. The shortest line considered
// has 66 characters: the digits, one separator and one character of a name. Any other form gives
// "", and upper-case digits come back in lower case, as file_sha256 writes them.
std::string toolchain_published_digest(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  if (line.size() < 66) return "";
  std::string hex = line.substr(0, 64);
  for (char& c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  size_t i = 64;
  if (line[i] != ' ' && line[i] != '\t') return "";
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '*') ++i;
  return line.compare(i, std::string::npos, kToolchainAsset) == 0 ? hex : "";
}

// Makes a folder name out of a version: "1.2 beta/3" becomes "1.2_beta_3". An empty version,
// "latest" and names starting with a dot become "offline", since the cache uses "latest" for its
// link and searches skip dotted names.
std::string toolchain_version_tag(const std::string& version) {
  std::string tag = version.substr(0, kVersionLimit);
  for (char& c : tag) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') c = '_';
  }
  if (tag.size() > kTagLimit) tag.resize(kTagLimit);
  if (tag.empty() || tag == "latest" || tag[0] == '.') return "offline";
  return tag;
}

// Stores the version as the pack gives it, not the folder name; toolchain_install_of_ours derives
// the name from it again, so both must go through toolchain_version_tag.
bool write_toolchain_install_marker(const std::string& folder, const std::string& version) {
  std::string marker;
  return host_join(&marker, folder, kInstallMarker, kHostToolchainCap) &&
         platform::write_file_atomic(marker, version + "\n", nullptr, platform::kWriteReplaceLink);
}

// An install of ours: the folder holds an install's marker (a file, not a
// link) whose version names the folder, or names it without ".broken" (a
// repair moved the install aside). A folder of the user's in the cache, a
// pack inside it included, carries none.
bool toolchain_install_of_ours(const std::string& folder, const std::string& name) {
  // For a folder "1.4.0.broken" the stem is "1.4.0", and a marker holding 1.4.0 makes it ours. The
  // same marker in a folder renamed to "mine" does not match, and that folder stays.
  std::string stem = name, marker, version;
  const size_t suffix = std::strlen(kBrokenSuffix);
  if (stem.size() > suffix && stem.compare(stem.size() - suffix, suffix, kBrokenSuffix) == 0) {
    stem.resize(stem.size() - suffix);
  }
  struct stat st;
  if (!host_join(&marker, folder, kInstallMarker, kHostToolchainCap) || lstat(marker.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || !host_read_first_line(marker, kVersionFileLimit + 1, "\r", &version)) {
    return false;
  }
  return toolchain_version_tag(version) == stem;
}

// Does nothing unless keep lies under shared, so a wrong argument cannot empty the cache of
// everything but the pack in use.
void prune_toolchain_installs(const std::string& shared, const std::string& keep) {
  if (!platform::is_directory(shared) || !path_is_under_dir(keep, shared)) return;
  const std::vector<std::string> pointed = project_toolchain_targets();
  for (const std::string& name : subfolders(shared)) {
    const std::string x = shared + "/" + name;
    if (name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0 || !platform::is_directory(x)) continue;
    // Checked in both directions: neither a folder that contains keep nor one inside it may go.
    if (path_is_under_dir(keep, x) || path_is_under_dir(x, keep)) continue;
    char* real_x = realpath(x.c_str(), nullptr);
    // The targets are full paths with links resolved, so this folder is resolved as well before
    // the comparison. An install that the open project still leads to is kept.
    const bool in_use = real_x && std::any_of(pointed.begin(), pointed.end(),
                                              [real_x](const std::string& t) { return path_is_under_dir(t, real_x); });
    std::free(real_x);
    if (in_use) continue;
    if (toolchain_install_of_ours(x, name)) host_remove_tree(x);
  }
}

// Failures before the move delete staging and leave installed packs as they were. From the move
// on, an existing install of the same version has already been replaced, and later failures do not
// bring it back.
extern "C" int host_install_toolchain_from_zip(const char* archive_text, BrenmarkLauncherCProgressFn progress, void* user,
                                               char* err, size_t err_size) {
  const auto hold = host_state_lock();
  const std::string archive = archive_text ? archive_text : "";
  std::string shared, staging;
  if (!shared_toolchain_base(&shared)) return fail(err, err_size, "Cannot resolve shared toolchain directory.");
  host_mkdir_p(shared);
  // Staging lies in the cache base itself, near the final place. Its leading dot hides it from
  // pack searches and from pruning while the install runs.
  if (!host_join(&staging, shared, ".staging-host", kHostToolchainCap)) {
    return fail(err, err_size, "Staging path too long.");
  }
  host_progress(progress, user, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
  if (!platform::is_regular_file(archive)) return fail(err, err_size, "Toolchain zip not found: " + archive);
  host_remove_tree(staging);
  host_mkdir_p(staging);
  std::string why;
  if (!unpack_archive(archive, staging, &why)) {
    host_remove_tree(staging);
    return fail(err, err_size, why);
  }
  std::string pack;
  if (!unwrap_toolchain_pack_root(staging, &pack)) {
    const bool deep = pack_too_deep(staging);
    host_remove_tree(staging);
    return fail(err, err_size,
                deep ? "Extracted toolchain but cmake was not found." : "Toolchain zip missing bin/cmake.");
  }
  // Checked before the version is read or anything is moved, because both follow paths inside the
  // pack.
  if (!pack_inside_staging(staging, pack)) {
    host_remove_tree(staging);
    return fail(err, err_size, "Toolchain zip's pack folder or its bin folder is a link; nothing was installed.");
  }
  std::string version, install;
  // A pack without a readable version is still installed, under the name "offline".
  if (!pack_version_text(pack, kVersionFileLimit, &version)) version.clear();
  if (!host_join(&install, shared, toolchain_version_tag(version), kHostToolchainCap)) {
    host_remove_tree(staging);
    return fail(err, err_size, "Install path too long.");
  }
  host_progress(progress, user, 0.70f, "Installing into shared toolchain cache\xE2\x80\xA6");
  host_remove_tree(install);
  host_mkdir_p(shared);
  host_move_tree(pack, install);
  // If the archive has bin at its top, pack is staging itself and has been moved. Otherwise the
  // outer folder is left over and is deleted here.
  if (pack != staging) host_remove_tree(staging);
  std::string root;
  // The result of the move is not tested directly; finding the pack at its new place is the test.
  if (!unwrap_toolchain_pack_root(install, &root)) return fail(err, err_size, "Installed toolchain missing bin/cmake.");
  write_toolchain_install_marker(install, version);

  std::string latest;
  if (host_join(&latest, shared, "latest", kHostToolchainCap) && host_full_path(latest) != host_full_path(root)) {
    // The old link has to go first, because junction_dir keeps a link that already holds a pack
    // and latest would stay on the older one. If no link can be made, a full copy takes its place.
    host_remove_tree(latest);
    if (!junction_dir(latest.c_str(), root.c_str())) {
      host_remove_tree(latest);
      host_copy_tree(root, latest);
    }
  }
  host_progress(progress, user, 0.85f, "Activating toolchain\xE2\x80\xA6");
  std::string project_pack;
  if (g_project_root[0] && host_join(&project_pack, g_project_root, "toolchain", kHostToolchainCap) &&
      project_toolchain_replaceable(project_pack)) {
    // The project's link is a convenience: its failure is ignored, and the pointer file written
    // next leads to the same pack.
    host_remove_tree(project_pack);
    junction_dir(project_pack.c_str(), root.c_str());
  }
  write_project_toolchain_stamp(root + "/bin");
  // The second try goes through latest, which may be a copy of the pack, and its pointers then
  // replace those of the first.
  if (!activate_installed_pack_root(root.c_str()) && !activate_installed_pack_root(latest.c_str())) {
    return fail(err, err_size, "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
  }
  host_progress(progress, user, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
  // Comes last, so older installs are still there when the new pack does not activate.
  prune_toolchain_installs(shared, root);
  return 1;
}

// Works in a private temporary folder that each way out after its creation deletes, the successful
// one included.
extern "C" int host_download_and_install_toolchain(BrenmarkLauncherCProgressFn progress, void* user, char* err,
                                                   size_t err_size) {
  const auto hold = host_state_lock();
  ToolchainRelease release;
  std::string address, work, archive;
  if (!toolchain_release_settings(&release) || !toolchain_asset_address(release, &address)) {
    return fail(err, err_size, "Toolchain download is not configured.");
  }
  if (!host_make_private_dir("psxbrenmark-tc-", &work)) return fail(err, err_size, "Temporary folder is not available.");
  if (!host_join(&archive, work, kToolchainAsset, kHostToolchainCap)) {
    host_remove_tree(work);
    return fail(err, err_size, "Temp path too long.");
  }
  host_progress(progress, user, 0.10f, "Downloading portable cmake/clang\xE2\x80\xA6");
  const auto give_up = [&](const std::string& message) {
    host_remove_tree(work);
    return fail(err, err_size, message);
  };
  const FetchLimits pack_limits = toolchain_pack_fetch_limits();
  const FetchOutcome pack = curl_fetch(release.web_base, archive, address, pack_limits);
  // The limits are looked at before the exit code, so a stopped fetch is reported by the limit it
  // hit and not as a curl failure.
  if (const std::string limit = fetch_limit_text(pack, pack_limits); !limit.empty()) {
    return give_up("Toolchain download stopped: the pack " + limit +
                   (pack.too_large ? " (VORNIK_TOOLCHAIN_MAX_MB)." : "."));
  }
  if (pack.exit_code != 0) {
    return give_up("Toolchain download failed (curl exit " + std::to_string(pack.exit_code) +
                   "). Check network / curl.");
  }
  if (!pack.ok) return give_up("Toolchain download produced no file.");

  // Nothing of the pack is extracted or run before it matches the digest its
  // release publishes.
  const std::string digest_file = work + "/digest.sha256";
  std::string digest_text;
  const FetchOutcome digest = curl_fetch(release.web_base, digest_file, address + ".sha256", kDigestFetchLimits);
  if (const std::string limit = fetch_limit_text(digest, kDigestFetchLimits); !limit.empty()) {
    return give_up("Toolchain download stopped: its SHA-256 file " + limit + ".");
  }
  if (!digest.ok || !host_read_head(digest_file, kDigestFetchLimits.max_bytes, &digest_text)) {
    return give_up("Toolchain download has no published SHA-256.");
  }
  // A missing, oversized or malformed digest file ends the download just as a mismatch does; there
  // is no way to install without one.
  const std::string published = toolchain_published_digest(digest_text);
  if (published.empty()) return give_up("Toolchain download has no published SHA-256.");
  if (file_sha256(archive) != published) return give_up("Toolchain download does not match its published SHA-256.");

  const int ok = host_install_toolchain_from_zip(archive.c_str(), progress, user, err, err_size);
  host_remove_tree(work);
  return ok;
}

// Mode 0 does not download, mode 2 updates even if a working pack is present, and other values
// download only when none is ready. A given archive is used instead of the download in every mode.
extern "C" int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                                   BrenmarkLauncherCProgressFn progress, void* user) {
  const auto hold = host_state_lock();
  if (!g_project_root[0]) return fail(err, err_size, "Project root is not available.");
  migrate_legacy_psxbrenmark_toolchain();
  activate_toolchain_path();
  if (mode != 2) {
    if (host_portable_cmake_ready()) return 1;
    host_progress(progress, user, 0.02f, "Checking for an existing portable toolchain\xE2\x80\xA6");
  }
  host_progress(progress, user, 0.03f,
                mode == 2 ? "Preparing toolchain update\xE2\x80\xA6"
                          : "Repairing broken toolchain cache if needed\xE2\x80\xA6");
  heal_broken_toolchain_pointers();
  delete_project_toolchain_stamp();
  // With the pointer file and the remembered paths gone, the next activation has to search afresh,
  // and a pack hidden behind a stale pointer can still be found without installing anything.
  g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = 0;
  activate_toolchain_path();
  if (mode != 2 && host_portable_cmake_ready()) return 1;

  if (archive && *archive) {
    host_progress(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
    if (!host_install_toolchain_from_zip(archive, progress, user, err, err_size)) return 0;
    // The install's own checks do not cover the minimum version. This one does, so a pack can be
    // installed and still be refused here, which is why the message may mention the minimum.
    if (host_portable_cmake_ready()) return 1;
    return fail(err, err_size,
                fmt_message("Toolchain zip installed but cmake will not run%s. Set VORNIK_TOOLCHAIN_DIR to a pack "
                            "whose bin/cmake passes --version.",
                            below_minimum_text()));
  }
  if (mode == 0) {
    return fail(err, err_size,
                "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                "VORNIK_TOOLCHAIN_DIR.");
  }
  host_progress(progress, user, 0.05f,
                mode == 2 ? "Downloading toolchain update\xE2\x80\xA6" : "Downloading latest portable cmake/clang\xE2\x80\xA6");
  if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
  if (host_portable_cmake_ready()) return 1;
  std::string shared;
  // Only fills in the path shown in the message.
  shared_toolchain_base(&shared);
  return fail(err, err_size,
              fmt_message("Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake "
                          "--version, or set VORNIK_TOOLCHAIN_DIR.",
                          below_minimum_text(), shared));
}

// Zero restores the normal limit of 8 GiB.
extern "C" void codegen_host_set_unpack_limit_for_tests(uint64_t bytes) { s_unpack_limit_for_tests.store(bytes); }
