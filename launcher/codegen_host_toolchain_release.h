/* The toolchain release service: its settings (VORNIK_TOOLCHAIN_API_BASE,
 * VORNIK_TOOLCHAIN_WEB_BASE, VORNIK_TOOLCHAIN_REPO, VORNIK_TOOLCHAIN_MAX_MB,
 * defaulting to the build's), the addresses of the latest release and its
 * pack, the curl options that keep every request on the configured protocol,
 * fetches bounded in size and time, and the update check. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_RELEASE_H
#define PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_RELEASE_H

#include <stddef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

constexpr const char* kToolchainAsset = "cmake-clang-v1-linux-x64.zip";

struct ToolchainRelease {
  std::string api_base, web_base, repo;
};

/* The settings; false (no request may be sent) when one is empty, or a base
 * is neither https nor the loopback address over http (exactly
 * http://127.0.0.1, with a port or not, no userinfo). */
bool toolchain_release_settings(ToolchainRelease* release);
/* web base + "/<repo>/releases/latest/download/<asset>" (capacity 512). */
bool toolchain_asset_address(const ToolchainRelease& release, std::string* address);
/* The repository's web page (web base + "/<repo>") and its releases page
 * (+ "/releases"), as the settings give them: shown as links, never fetched
 * here; false when the web base or the repository is not set. */
bool toolchain_repository_pages(std::string* repository, std::string* releases);
/* The tag of a releases answer: the JSON "tag_name", else the text after
 * "/releases/tag/" of a final address; "" when it names none. */
std::string toolchain_release_tag(const std::string& text);
/* The bounds of one fetch: no file it writes grows beyond max_bytes, and the
 * whole run (curl's retries included) ends after seconds. */
struct FetchLimits {
  uint64_t max_bytes;
  int seconds;
};
constexpr FetchLimits kDigestFetchLimits = {4096, 60};        // a SHA-256 line
constexpr FetchLimits kAnswerFetchLimits = {1u << 20, 15};    // the latest release's JSON
/* The pack: at most VORNIK_TOOLCHAIN_MAX_MB MiB (default 2048), two hours.
 * A value that is not a plain decimal from 1 to 1048575 is refused with a
 * line on standard error, and the default applies. */
FetchLimits toolchain_pack_fetch_limits();

struct FetchOutcome {
  bool ok = false;          // curl exited 0 and the file exists
  int exit_code = 1;        // curl's, 1 when it could not start
  bool too_large = false;   // stopped at max_bytes
  bool too_slow = false;    // stopped at the time limit
};
/* Runs the curl command (its --max-time added) under the limits; file is
 * what it writes (-o, or standard output when stdout_fd is given). */
FetchOutcome run_limited_fetch(std::vector<std::string> argv, const std::string& file, const FetchLimits& limits,
                               int stdout_fd = platform::kChildInherit);
/* Which limit stopped the fetch: "is larger than 4 KiB", "took longer than
 * 1 minute"; "" when none did. */
std::string fetch_limit_text(const FetchOutcome& outcome, const FetchLimits& limits);

/* curl's options restricting requests and redirects to the base's protocol;
 * from a loopback base, every connection (redirects too) goes to 127.0.0.1. */
std::vector<std::string> curl_protocol_args(const std::string& base);

extern "C" {
#endif

/* The toolchain_update_available hook: 1 when the latest release's tag is
 * newer than the installed pack; fills both texts as far as known. */
int host_toolchain_update_available(char* installed, size_t installed_size, char* latest, size_t latest_size);

/* Test seam: every fetch's time limit in seconds (0 restores the limits). */
void codegen_host_set_fetch_seconds_for_tests(int seconds);

#ifdef __cplusplus
}
#endif

#endif
