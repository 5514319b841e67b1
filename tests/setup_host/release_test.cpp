// Downloads and update checks against the fixture release service on
// 127.0.0.1, with the real curl and bsdtar.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// Drives toolchain installs and update checks through the host functions and compares the result
// with what the local server was asked for. ensure() takes a mode: 0 refuses to download, 1
// downloads when no usable pack is found, and 2 replaces even a usable one. update() returns 1
// when a newer release is offered and hands back both versions as text. Tests look at the return
// value and message, then at the request list, the shared install folder and the temporary folder,
// which together show what was fetched, kept and tidied up.
class Release : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    use_project(at("proj"));
    mkdirs(at("srv"));
  }
  // A server offering the 1.0.15 pack as tag.
  std::unique_ptr<ReleaseServer> serve(const std::string& tag = "v1.0.15", const std::vector<std::string>& options = {}) {
    return std::make_unique<ReleaseServer>(at("srv"), pack_zip(), tag, options);
  }
  int ensure(int mode) {
    // Cleared so that a message from an earlier call can't be taken for this one's.
    err_[0] = 0;
    return host_ensure_toolchain_with_progress(mode, nullptr, err_, sizeof err_, nullptr, nullptr);
  }
  int update(std::string* installed, std::string* latest) {
    // Filled with text beforehand, so an empty result shows that the call itself wrote the
    // terminator.
    char a[64] = "x", b[64] = "y";
    const int r = host_toolchain_update_available(a, sizeof a, b, sizeof b);
    *installed = a;
    *latest = b;
    return r;
  }
  // Counts lines containing part anywhere, so a short text can match several kinds of request.
  static size_t count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  char err_[256];
};

// The digest's address contains this whole path too, so a finished download counts as two matches
// and one still fetching the pack as one.
const char* kAssetPath = "/releases/latest/download/cmake-clang-v1-linux-x64.zip";

TEST_F(Release, DownloadFromNothing) {
  auto server = serve();
  ASSERT_EQ(ensure(1), 1) << err_;
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
  // The latest name is a link to the version folder, so a later version can take over by pointing
  // it elsewhere.
  EXPECT_EQ(std::filesystem::read_symlink(shared_base() + "/latest").string(), shared_base() + "/1.0.15");
  EXPECT_EQ(read(at("proj/toolchain/.psxbrenmark-bin")), shared_base() + "/1.0.15/bin\n");
  // rfind with position 0 succeeds at index 0 or not at all, which makes it a test for a prefix:
  // the new bin folder has to come first in PATH.
  EXPECT_EQ(host_env_get("PATH").rfind(shared_base() + "/1.0.15/bin:", 0), 0u);
  const std::vector<std::string> requests = server->requests();
  EXPECT_EQ(count(requests, std::string("GET /web/vornik/cmake-clang") + kAssetPath), 2u);  // asset and digest
  EXPECT_EQ(count(requests, ".sha256"), 1u);
  // The distance from the first entry to the end is the number of entries, so 0 means an empty
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("tmp")), {}), 0);  // download folder removed
}

TEST_F(Release, ModeZeroNeverDownloads) {
  auto server = serve();
  EXPECT_EQ(ensure(0), 0);
  EXPECT_EQ(std::string(err_).rfind("No portable toolchain found.", 0), 0u);
  // The refusal has to be decided locally: even a question to the server would show up here.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(Release, UpdateReplacesAUsablePack) {
  // The pack's own version text "v1014" is read back as 1.0.14 further down.
  make_pack_dir(shared_base() + "/1.0.14", "v1014");
  ASSERT_TRUE(write_toolchain_install_marker(shared_base() + "/1.0.14", "1.0.14"));  // an install of ours
  std::filesystem::create_directory_symlink(shared_base() + "/1.0.14", shared_base() + "/latest");
  auto server = serve();
  // Mode 1 is content with the older pack and doesn't ask whether there is a newer one.
  ASSERT_EQ(ensure(1), 1) << err_;
  EXPECT_TRUE(server->requests().empty());  // usable as it is
  std::string installed, latest;
  EXPECT_EQ(update(&installed, &latest), 1);
  EXPECT_EQ(installed, "1.0.14");
  // The tag is handed back as published, with its v, while the installed version has none. The
  // comparison has to see past that: after the update, 1.0.15 and v1.0.15 count as equal.
  EXPECT_EQ(latest, "v1.0.15");
  ASSERT_EQ(ensure(2), 1) << err_;
  // Updating removes the old version's folder as well as moving the link.
  EXPECT_FALSE(exists(shared_base() + "/1.0.14"));
  EXPECT_EQ(std::filesystem::read_symlink(shared_base() + "/latest").string(), shared_base() + "/1.0.15");
  EXPECT_EQ(update(&installed, &latest), 0);
  EXPECT_EQ(installed, "1.0.15");
  EXPECT_EQ(latest, "v1.0.15");
}

TEST_F(Release, FailedDownloadsInstallNothing) {
  // Curl exits with 22 when told to fail on an HTTP error status and with 18 when a transfer ends
  // short. A digest that is absent and one that can't be read give the same message, while a
  // readable but different one has its own.
  struct Case {
    std::vector<std::string> options;
    const char* error;
  } cases[] = {
      {{"--asset-status", "404"}, "Toolchain download failed (curl exit 22). Check network / curl."},
      {{"--truncate"}, "Toolchain download failed (curl exit 18). Check network / curl."},
      {{"--digest", "missing"}, "Toolchain download has no published SHA-256."},
      {{"--digest", "malformed"}, "Toolchain download has no published SHA-256."},
      {{"--digest", "wrong"}, "Toolchain download does not match its published SHA-256."},
  };
  for (const Case& c : cases) {
    // A fresh server each round, so one case's options don't carry over to the next.
    auto server = serve("v1.0.15", c.options);
    EXPECT_EQ(ensure(1), 0) << c.error;
    EXPECT_STREQ(err_, c.error);
    EXPECT_FALSE(exists(shared_base() + "/1.0.15")) << c.error;
    // Neither a finished install nor a half-unpacked staging folder may stay behind.
    EXPECT_FALSE(exists(shared_base() + "/.staging-host")) << c.error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("tmp")), {}), 0) << c.error;
  }
}

TEST_F(Release, EveryFetchStopsAtItsLimitAndSaysWhich) {
  struct Case {
    std::vector<std::string> options;
    const char* error;
  } cases[] = {
      {{"--flood", "digest"}, "Toolchain download stopped: its SHA-256 file is larger than 4 KiB."},
      {{"--flood", "asset"}, "Toolchain download stopped: the pack is larger than 1 MiB (VORNIK_TOOLCHAIN_MAX_MB)."},
      {{"--slow", "digest"}, "Toolchain download stopped: its SHA-256 file took longer than 1 second."},
      {{"--slow", "asset"}, "Toolchain download stopped: the pack took longer than 1 second."},
  };
  // Lowering the size limit to 1 MiB and the time limit to 1 second makes the flooding and slow
  // cases end quickly.
  host_env_set("VORNIK_TOOLCHAIN_MAX_MB", "1");
  codegen_host_set_fetch_seconds_for_tests(1);
  for (const Case& c : cases) {
    auto server = serve("v1.0.15", c.options);
    EXPECT_EQ(ensure(1), 0) << c.error;
    EXPECT_STREQ(err_, c.error);
    EXPECT_FALSE(exists(shared_base() + "/1.0.15")) << c.error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("tmp")), {}), 0) << c.error;
  }
  // The configured maximum, and the limits without the test's.
  host_env_set("VORNIK_TOOLCHAIN_MAX_MB", "junk");
  // A value that isn't a number falls back to 2048 MiB. That is 2147483648 bytes, one more than a
  // 32-bit int holds, hence the unsigned long long literal.
  EXPECT_EQ(toolchain_pack_fetch_limits().max_bytes, 2048ull << 20);
  // Zero takes the test's time limit away again. It is held outside the fixture, so leaving it at
  // 1 second could affect later tests.
  codegen_host_set_fetch_seconds_for_tests(0);
  auto server = serve();
  ASSERT_EQ(ensure(1), 1) << err_;
}

TEST_F(Release, AnUpdateQueryPastItsLimitFallsBackToThePage) {
  make_pack_dir(shared_base() + "/latest", "v1014");
  auto server = serve("v1.0.15", {"--flood", "api"});
  std::string installed, latest;
  EXPECT_EQ(update(&installed, &latest), 1);
  EXPECT_EQ(latest, "v1.0.15");
  // The oversized answer is dropped, and the tag comes from a HEAD request to the release page
  // instead.
  EXPECT_EQ(count(server->requests(), "HEAD /web/vornik/cmake-clang/releases/latest"), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("tmp")), {}), 0);
}

TEST_F(Release, UpdateCheckQueriesAndFallsBack) {
  // Here latest is a real folder and not a link, and its version is still found.
  make_pack_dir(shared_base() + "/latest", "v1014");
  std::string installed, latest;
  {
    // An API error alone must not hide an update: the page is asked next, once, and gives the tag.
    auto server = serve("v1.0.15", {"--api-status", "500"});
    EXPECT_EQ(update(&installed, &latest), 1);
    EXPECT_EQ(latest, "v1.0.15");
    const std::vector<std::string> requests = server->requests();
    EXPECT_EQ(count(requests, "GET /api/repos/vornik/cmake-clang/releases/latest"), 1u);
    EXPECT_EQ(count(requests, "HEAD /web/vornik/cmake-clang/releases/latest"), 1u);
  }
  {
    // With both sources failing there is no update to offer. The installed version is still
    // reported, and latest is left empty.
    auto server = serve("v1.0.15", {"--api-status", "404", "--web-status", "500"});
    EXPECT_EQ(update(&installed, &latest), 0);
    EXPECT_EQ(installed, "1.0.14");
    EXPECT_EQ(latest, "");
  }
  // The offered version equals the installed one, so the answer is 0 but the tag is still filled
  // in.
  auto server = serve("v1.0.14");
  EXPECT_EQ(update(&installed, &latest), 0);
  EXPECT_EQ(latest, "v1.0.14");
}

TEST_F(Release, UpdateCheckSwitchAndSettings) {
  make_pack_dir(shared_base() + "/latest", "v1014");
  auto server = serve();
  std::string installed, latest;
  // The switch ends the check before anything is looked up, which is why even the installed
  // version comes back empty.
  host_env_set("VORNIK_TOOLCHAIN_SKIP_UPDATE", "1");
  EXPECT_EQ(update(&installed, &latest), 0);
  EXPECT_EQ(installed, "");
  EXPECT_TRUE(server->requests().empty());
  // The switch goes by its value and not by being set: "0" leaves the check on.
  host_env_set("VORNIK_TOOLCHAIN_SKIP_UPDATE", "0");
  EXPECT_EQ(update(&installed, &latest), 1);
  // One request is enough when the API answers; the page is not asked as well.
  EXPECT_EQ(server->requests().size(), 1u);

  // An empty repository leaves nothing to ask, yet the local pack is still examined. The request
  // total stays at the 1 from before.
  host_env_set("VORNIK_TOOLCHAIN_REPO", "");
  EXPECT_EQ(update(&installed, &latest), 0);
  EXPECT_EQ(installed, "1.0.14");
  EXPECT_EQ(server->requests().size(), 1u);  // no request without settings
}

TEST_F(Release, StopDuringAHeldDownloadEndsCurl) {
  auto server = serve("v1.0.15", {"--hold", at("srv/release")});
  // Starts at -1, which differs from the 0 expected of a stopped download.
  int result = -1;
  // The job writes result and err_, so this thread reads neither until join() has returned.
  std::thread job([&] { result = ensure(1); });
  // Wait for curl's request to reach the server.
  for (int i = 0; i < 4000 && count(server->requests(), kAssetPath) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(count(server->requests(), kAssetPath), 1u);
  const auto start = std::chrono::steady_clock::now();
  host_stop_children();
  job.join();
  // The server is still holding its answer, so a quick return shows that curl was ended and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
  EXPECT_EQ(result, 0);
  // A child ended by a signal is reported as 128 plus its number; SIGTERM is 15, which gives 143.
  EXPECT_STREQ(err_, ("Toolchain download failed (curl exit " + std::to_string(128 + SIGTERM) +
                      "). Check network / curl.")
                         .c_str());
  // Creates the file named by --hold, after the checks, so the server's held answer can finish.
  write(at("srv/release"), "");
}

TEST_F(Release, PlainHttpOnlyToExactly127001) {
  // Over https any host is accepted; plain http needs the exact address, optionally with a port
  // from 1 to 65535 and a path. In the refused entries the address is just the start of a longer
  // name, or text before an @ that the real host follows, or the port is empty, 0, 65536 or
  // longer.
  const struct {
    const char* base;
    bool ok;
  } cases[] = {
      {"https://forge.example", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1/api", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:65535/api", true},
      {"http://127.0.0.1:x@other-host/", false},
      {"http://127.0.0.1@other-host/", false},
      {"http://127.0.0.1:80@other-host", false},
      {"http://127.0.0.1.other-host/", false},
      {"http://127.0.0.10/", false},
      {"http://127.0.0.1:/", false},
      {"http://127.0.0.1:0/", false},
      {"http://127.0.0.1:65536/", false},
      {"http://127.0.0.1:123456/", false},
      {"http://127.0.0.1?@other-host/", false},
      {"http://127.0.0.1#@other-host/", false},
      {"http://other-host/", false},
      {"ftp://127.0.0.1/", false},
  };
  host_env_set("VORNIK_TOOLCHAIN_REPO", "vornik/cmake-clang");
  for (const auto& c : cases) {
    // The other base is set to a good https address, so the result depends on the one under test.
    // The bases then change places, because either can send a request.
    host_env_set("VORNIK_TOOLCHAIN_API_BASE", c.base);
    host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", "https://forge.example");
    ToolchainRelease release;
    EXPECT_EQ(toolchain_release_settings(&release), c.ok) << c.base;
    host_env_set("VORNIK_TOOLCHAIN_API_BASE", "https://forge.example");
    host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", c.base);
    EXPECT_EQ(toolchain_release_settings(&release), c.ok) << c.base;
  }
}

TEST_F(Release, NothingLeaves127001) {
  // Another service on the loopback network, at 127.0.0.2.
  ReleaseServer other(at("srv"), pack_zip(), "v1.0.15", {"--host", "127.0.0.2"});
  const std::string elsewhere = "127.0.0.2:" + std::to_string(other.port());

  // Userinfo that makes 127.0.0.1 the name of a user on another host.
  {
    auto server = serve();
    host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", "http://127.0.0.1:x@" + elsewhere + "/web");
    EXPECT_EQ(ensure(1), 0);
    EXPECT_STREQ(err_, "Toolchain download is not configured.");
  }
  // A redirect to another host: the download fails.
  {
    // The first address is acceptable and is really asked once; it is the redirect's target that
    // must not be contacted.
    auto server = serve("v1.0.15", {"--asset-redirect", "http://" + elsewhere + "/mirror/" + kToolchainAsset});
    EXPECT_EQ(ensure(1), 0);
    EXPECT_EQ(std::string(err_).rfind("Toolchain download failed (curl exit ", 0), 0u) << err_;
    EXPECT_EQ(count(server->requests(), kAssetPath), 1u);
  }
  // An empty list at the second server is the actual proof, as an error message alone could also
  // follow a request that got through.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_FALSE(exists(shared_base() + "/1.0.15"));

  // One that stays on 127.0.0.1 is followed.
  auto server = serve("v1.0.15", {"--asset-redirect", std::string("/mirror/") + kToolchainAsset});
  ASSERT_EQ(ensure(1), 1) << err_;
  // A Location without a host is resolved against the server that sent it, so the request stays on
  // the same address.
  EXPECT_EQ(count(server->requests(), std::string("GET /mirror/") + kToolchainAsset), 1u);
  EXPECT_TRUE(exists(shared_base() + "/1.0.15/bin/cmake"));
}

TEST_F(Release, RepositoryPagesForTheSetupLinks) {
  const struct {
    const char* web;
    const char* repo;
    bool ok;
    const char* repository;
  } cases[] = {
      {"https://forge.example/", "Quillmark/vornik-toolchains", true, "https://forge.example/Quillmark/vornik-toolchains"},
      // Shown as it is: the link hook refuses it.
      {"-x", "Quillmark/vornik-toolchains", true, "-x/Quillmark/vornik-toolchains"},
      {"https://forge.example", "", false, ""},
      {"", "Quillmark/vornik-toolchains", false, ""},
  };
  for (const auto& c : cases) {
    host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", c.web);
    host_env_set("VORNIK_TOOLCHAIN_REPO", c.repo);
    // A text that no case expects, so an accepted case has to write both strings.
    std::string repository = "unchanged";
    std::string releases = "unchanged";
    EXPECT_EQ(toolchain_repository_pages(&repository, &releases), c.ok) << c.web << " " << c.repo;
    // For a refused case the return value is all that is checked, and the strings are left open.
    if (c.ok) {
      EXPECT_EQ(repository, c.repository);
      EXPECT_EQ(releases, std::string(c.repository) + "/releases");
    }
  }
}

}  // namespace
}  // namespace setup_host_test
