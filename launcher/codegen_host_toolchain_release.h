/* The toolchain release service: its settings (VORNIK_TOOLCHAIN_API_BASE,
 * VORNIK_TOOLCHAIN_WEB_BASE, VORNIK_TOOLCHAIN_REPO, defaulting to the build's),
 * the addresses of the latest release and its pack, the curl options that
 * keep every request on the configured protocol, and the update check. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_RELEASE_H
#define PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_RELEASE_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>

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
/* curl's options restricting requests and redirects to the base's protocol;
 * from a loopback base, every connection (redirects too) goes to 127.0.0.1. */
std::vector<std::string> curl_protocol_args(const std::string& base);

extern "C" {
#endif

/* The toolchain_update_available hook: 1 when the latest release's tag is
 * newer than the installed pack; fills both texts as far as known. */
int host_toolchain_update_available(char* installed, size_t installed_size, char* latest, size_t latest_size);

#ifdef __cplusplus
}
#endif

#endif
