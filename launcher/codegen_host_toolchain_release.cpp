/*
 * Asks the release service, through curl child processes, for the latest toolchain release and
 * decides whether it is newer than the installed pack. Environment settings, falling back to the
 * build's values, give the bases and the repository; a base decides the protocol options, and
 * run_limited_fetch bounds the file size and the time and reports what stopped the run. The update
 * check joins these: it reads the installed version under the host state lock, sends its requests
 * with the lock released, and turns to the release page when the API query fails.
 */
#include "launcher/codegen_host_toolchain_release.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_paths.h"
#include "platform/paths.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_health.h"
#include "platform/psx_log.h"

#ifndef PSX_TOOLCHAIN_API_BASE
#define PSX_TOOLCHAIN_API_BASE ""
#endif
#ifndef PSX_TOOLCHAIN_WEB_BASE
#define PSX_TOOLCHAIN_WEB_BASE ""
#endif
#ifndef PSX_TOOLCHAIN_REPO
#define PSX_TOOLCHAIN_REPO ""
#endif
#ifndef PSX_TOOLCHAIN_MAX_MB
// In MiB: toolchain_pack_fetch_limits shifts it left by 20, so 2048 becomes 2147483648 bytes.
#define PSX_TOOLCHAIN_MAX_MB 2048
#endif

using PSXBrenmark::HostChildResult;
using PSXBrenmark::HostChildSpec;

namespace {

// Counts a terminating null: an address of 511 characters passes, one of 512 is refused.
constexpr size_t kAddressCap = 512;
constexpr size_t kAnswerLimit = 8191;
constexpr const char* kUserAgent = "psxbrenmark-codegen";
constexpr int kPackFetchSeconds = 2 * 60 * 60;
// curl's exit code for an operation that timed out.
constexpr int kCurlTimeoutExit = 28;
// curl's exit code for a failed write. A full disk gives it too, so run_limited_fetch also looks
// at the file's size before blaming the limit.
constexpr int kCurlWriteErrorExit = 23;
constexpr uint64_t kMaxPackMb = (1u << 20) - 1;  // just under 1 TiB

// 0 leaves the real limits in force. Both run_limited_fetch and fetch_limit_text read it, so the
// message names the time that was applied.
std::atomic<int> s_fetch_seconds_for_tests{0};

// "http://127.0.0.1", an optional ":port" (1 to 65535), then the end or a
// path: no userinfo before the host, no other host made to look like it.
bool is_loopback_http(const std::string& base) {
  static constexpr std::string_view kLoopback = "http://127.0.0.1";
  if (base.compare(0, kLoopback.size(), kLoopback) != 0) return false;
  size_t i = kLoopback.size();
  if (i < base.size() && base[i] == ':') {
    const size_t digits = ++i;
    // At most five digits are read, so port cannot overflow. A sixth stays at i and fails the last
    // check: ":123456" stops at the 6.
    unsigned long port = 0;
    while (i < base.size() && i - digits < 5 && base[i] >= '0' && base[i] <= '9') port = port * 10 + (base[i++] - '0');
    if (i == digits || port == 0 || port > 65535) return false;
  }
  return i == base.size() || base[i] == '/';
}

// The match is case-sensitive and on the prefix alone: any host passes over https, while plain
// http needs the loopback address.
bool usable_base(const std::string& base) { return base.compare(0, 8, "https://") == 0 || is_loopback_http(base); }

// An empty environment value counts as unset. Trailing slashes go, so that callers can append "/"
// and a path without doubling it.
std::string setting(const char* name, const char* build_value) {
  std::string v = host_env_get(name);
  if (v.empty()) v = build_value;
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

// Picks a unit only when it divides exactly, so the text is never rounded: 1048576 gives "1 MiB",
// 1536 gives "1536 bytes".
std::string size_text(uint64_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Uses the largest unit that divides exactly: 7200 gives "2 hours", 60 gives "1 minute", 90 stays
// "90 seconds".
std::string duration_text(int seconds) {
  const auto unit = [](int n, const char* name) { return std::to_string(n) + " " + name + (n == 1 ? "" : "s"); };
  if (seconds >= 3600 && seconds % 3600 == 0) return unit(seconds / 3600, "hour");
  if (seconds >= 60 && seconds % 60 == 0) return unit(seconds / 60, "minute");
  return unit(seconds, "second");
}

// The update check has no message of its own: a limit it hit goes to
// standard error.
void note_limit(const char* what, const FetchOutcome& outcome) {
  // The text is built from kAnswerFetchLimits, so the outcome passed in must come from a fetch run
  // under those limits.
  const std::string limit = fetch_limit_text(outcome, kAnswerFetchLimits);
  if (!limit.empty()) std::fprintf(stderr, PSX_LOG_CODEGEN "toolchain update check: %s %s\n", what, limit.c_str());
}

// Cuts the text to size - 1 characters and terminates it; a null or zero-sized buffer is left
// alone, so callers may pass optional outputs.
void put_text(char* out, size_t size, const std::string& text) {
  if (!out || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

std::string toolchain_release_tag(const std::string& text) {
  static const char kKey[] = "\"tag_name\"";
  // Once the key is present it decides: the address form below is not tried, even if no value can
  // be read.
  if (text.find(kKey) != std::string::npos) {
    bool found = false;
    return quoted_value_after(text, kKey, &found);
  }
  static const char kTag[] = "/releases/tag/";
  const size_t at = text.find(kTag);
  if (at == std::string::npos) return "";
  // sizeof counts the terminating null of kTag, hence the - 1.
  const size_t start = at + sizeof kTag - 1;
  // Ends the tag at a query, fragment, quote, blank or line end: "/releases/tag/v1.2?x=1" gives
  // "v1.2". With none of these it runs to the end of the text.
  const size_t end = text.find_first_of("\n\r \"#'?", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool toolchain_release_settings(ToolchainRelease* release) {
  release->api_base = setting("VORNIK_TOOLCHAIN_API_BASE", PSX_TOOLCHAIN_API_BASE);
  release->web_base = setting("VORNIK_TOOLCHAIN_WEB_BASE", PSX_TOOLCHAIN_WEB_BASE);
  release->repo = setting("VORNIK_TOOLCHAIN_REPO", PSX_TOOLCHAIN_REPO);
  // The fields are filled even when this is false, so the result must be checked before they are
  // used for a request.
  return usable_base(release->api_base) && usable_base(release->web_base) && !release->repo.empty();
}

bool toolchain_asset_address(const ToolchainRelease& release, std::string* address) {
  const std::string a = release.web_base + "/" + release.repo + "/releases/latest/download/" + kToolchainAsset;
  if (a.size() >= kAddressCap) return false;
  *address = a;
  return true;
}

bool toolchain_repository_pages(std::string* repository, std::string* releases) {
  const std::string web = setting("VORNIK_TOOLCHAIN_WEB_BASE", PSX_TOOLCHAIN_WEB_BASE);
  const std::string repo = setting("VORNIK_TOOLCHAIN_REPO", PSX_TOOLCHAIN_REPO);
  if (web.empty() || repo.empty()) return false;
  *repository = web + "/" + repo;
  *releases = *repository + "/releases";
  return true;
}

std::vector<std::string> curl_protocol_args(const std::string& base) {
  // The "=" permits that protocol alone, and --proto-redir applies the same to redirects, so an
  // https base cannot be led down to http.
  if (!is_loopback_http(base)) return {"--proto", "=https", "--proto-redir", "=https"};
  // Whatever host a redirect names, the connection stays on 127.0.0.1 (and
  // off any proxy the environment sets).
  return {"--proto", "=http", "--proto-redir", "=http", "--noproxy", "*", "--connect-to", "::127.0.0.1:"};
}

FetchLimits toolchain_pack_fetch_limits() {
  const std::string text = host_env_get("VORNIK_TOOLCHAIN_MAX_MB");
  // Digits only, from 1 to kMaxPackMb: "5MB", "0x5", " 5" or "+5" is no
  // limit the user meant, and is said to be refused.
  uint64_t mb = 0;
  bool plain = !text.empty();
  for (char c : text) {
    if (c < '0' || c > '9') plain = false;
    // Stops growing once past the maximum, so a digit string of any length cannot overflow: mb
    // ends at 10485759 at most and is refused below.
    if (plain && mb <= kMaxPackMb) mb = mb * 10 + static_cast<uint64_t>(c - '0');
  }
  plain = plain && mb >= 1 && mb <= kMaxPackMb;
  // An unset variable takes the default silently; only a value that was given and refused is
  // reported.
  if (!text.empty() && !plain) {
    std::fprintf(stderr,
                 PSX_LOG_CODEGEN "VORNIK_TOOLCHAIN_MAX_MB=%s is not a whole number of MiB from 1 to %llu; the default "
                                 "%llu MiB applies\n",
                 text.c_str(), static_cast<unsigned long long>(kMaxPackMb),
                 static_cast<unsigned long long>(PSX_TOOLCHAIN_MAX_MB));
  }
  return {static_cast<uint64_t>(plain ? mb : PSX_TOOLCHAIN_MAX_MB) << 20, kPackFetchSeconds};
}

// argv must hold at least the program name, as the time limit is inserted right after it. The file
// must be the one curl writes, since its size and presence decide the outcome.
FetchOutcome run_limited_fetch(std::vector<std::string> argv, const std::string& file, const FetchLimits& limits,
                               int stdout_fd) {
  const int test_seconds = s_fetch_seconds_for_tests.load();
  const int seconds = test_seconds > 0 ? test_seconds : limits.seconds;
  argv.insert(argv.begin() + 1, {"--max-time", std::to_string(seconds)});
  HostChildSpec spec;
  spec.argv = std::move(argv);
  spec.stdout_fd = stdout_fd;
  spec.max_file_size = limits.max_bytes;
  spec.timeout_ms = seconds * 1000 + 1000;  // curl's own limit ends it first
  HostChildResult r;
  FetchOutcome o;
  // A child that could not be run leaves the defaults: not ok, exit code 1 and no limit blamed.
  if (!PSXBrenmark::host_child_run(spec, &r)) return o;
  o.exit_code = r.exit_code;
  struct stat st;
  const bool full = stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= limits.max_bytes;
  // Going over the file size limit raises SIGXFSZ, seen here as 128 plus the signal number. Where
  // curl survives the signal its write fails instead, and the file standing at the limit tells
  // this from other write errors.
  o.too_large = r.exit_code == 128 + SIGXFSZ || (r.exit_code == kCurlWriteErrorExit && full);
  // Size wins over time, so at most one limit is reported.
  o.too_slow = !o.too_large && (r.timed_out || r.exit_code == kCurlTimeoutExit);
  o.ok = r.exit_code == 0 && platform::is_regular_file(file);
  return o;
}

std::string fetch_limit_text(const FetchOutcome& outcome, const FetchLimits& limits) {
  if (outcome.too_large) return "is larger than " + size_text(limits.max_bytes);
  const int test_seconds = s_fetch_seconds_for_tests.load();
  if (outcome.too_slow) return "took longer than " + duration_text(test_seconds > 0 ? test_seconds : limits.seconds);
  return "";
}

extern "C" int host_toolchain_update_available(char* installed, size_t installed_size, char* latest,
                                                size_t latest_size) {
  // Both texts are emptied before any return, so a caller reads "" for whatever stayed unknown.
  put_text(installed, installed_size, "");
  put_text(latest, latest_size, "");
  const bool want_installed = installed && installed_size > 0;
  {
    // The host's state only here: the network below is waited on unlocked.
    const auto hold = host_state_lock();
    if (host_env_switch_on("VORNIK_TOOLCHAIN_SKIP_UPDATE") || !g_project_root[0]) return 0;
    migrate_legacy_psxbrenmark_toolchain();
    if (want_installed) {
      activate_toolchain_path();
      // May fill the shared g_toolchain_bin, which is why this stays inside the locked block. The
      // version is read from the folder above bin.
      if (g_toolchain_bin[0] || resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) {
        read_pack_version(host_parent(g_toolchain_bin).c_str(), installed, installed_size);
      }
    }
  }
  // A buffer below two bytes cannot hold even one character of a tag, so no request is sent.
  if (!latest || latest_size < 2) return 0;
  ToolchainRelease release;
  if (!toolchain_release_settings(&release)) return 0;

  std::string dir;
  if (!host_make_private_dir("psxbrenmark-tc-latest-", &dir)) return 0;
  const std::string answer = dir + "/latest.json";
  const std::vector<std::string> common = {"--connect-timeout", "5", "-A", kUserAgent};
  // -f turns an HTTP error into a failing exit code, which is what leads to the fallback below; -L
  // follows redirects.
  std::vector<std::string> query = {"curl", "-fsSL"};
  query.insert(query.end(), common.begin(), common.end());
  for (const std::string& a : curl_protocol_args(release.api_base)) query.push_back(a);
  query.insert(query.end(), {"-H", "Accept: application/vnd.github+json", "-o", answer,
                             release.api_base + "/repos/" + release.repo + "/releases/latest"});
  FetchOutcome fetched = run_limited_fetch(query, answer, kAnswerFetchLimits);
  note_limit("the latest release query", fetched);
  bool answered = fetched.ok;
  if (!answered) {
    unlink(answer.c_str());
    // The release page redirects to the tag's page: its final address names
    // the tag.
    std::vector<std::string> page = {"curl", "-fsSIL"};
    page.insert(page.end(), common.begin(), common.end());
    for (const std::string& a : curl_protocol_args(release.web_base)) page.push_back(a);
    // The headers are thrown away and -w prints the final address to standard output, which the
    // descriptor opened below sends to the answer file.
    page.insert(page.end(), {"-o", "/dev/null", "-w", "%{url_effective}",
                             release.web_base + "/" + release.repo + "/releases/latest"});
    const int fd = open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fetched = run_limited_fetch(page, answer, kAnswerFetchLimits, fd);
      close(fd);
      note_limit("the latest release page", fetched);
      answered = fetched.ok;
    }
  }
  std::string text;
  if (answered) host_read_head(answer, kAnswerLimit, &text);
  // Removes the private folder on success and failure alike, so the answer has to be read before
  // this.
  host_remove_tree(dir);
  if (!answered) return 0;
  const std::string tag = toolchain_release_tag(text);
  if (tag.empty()) return 0;
  put_text(latest, latest_size, tag);
  if (!want_installed || !installed[0] || !latest[0]) return 0;
  // Compares the texts as they fit the caller's buffers; an equal or newer installed pack gives 0.
  return compare_versions(installed, latest) < 0;
}

extern "C" void codegen_host_set_fetch_seconds_for_tests(int seconds) { s_fetch_seconds_for_tests.store(seconds); }
