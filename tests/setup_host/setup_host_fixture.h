// The setup host's tests run in a private world: HOME, XDG_DATA_HOME and
// TMPDIR point into a temporary folder, inherited toolchain and project
// variables are cleared, the working folder and the executable's folder lie
// inside it, and the host state starts empty. Packs come from the fixture
// maker, releases from the fixture release server.
#ifndef PSX_TESTS_SETUP_HOST_FIXTURE_H
#define PSX_TESTS_SETUP_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace setup_host_test {

class SetupHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path under the private folder.
  std::string at(const std::string& rel) const { return dir_->path() + "/" + rel; }
  std::string work() const { return at("work"); }
  std::string data_home() const { return at("data"); }
  // The shared cache base of this world.
  std::string shared_base() const { return data_home() + "/vornik/toolchains/cmake-clang-v1"; }

  // A project root: game.toml and the kit script.
  void make_project(const std::string& root) const;
  // Makes the project root known to the host.
  void use_project(const std::string& root) const;
  // A fixture pack (toolchain_pack.py --fixtures: good, python, broken,
  // v1013, v1014, unversioned, depth1, depth2, latest, dotdot, beta) copied
  // as a folder to out, or its zip (also device, fifo, owned, blob).
  void make_pack_dir(const std::string& out, const std::string& name = "good") const;
  static std::string pack_zip(const std::string& name = "good");

  std::unique_ptr<psx_test::TempDir> dir_;
  std::string old_cwd_;
};

void write(const std::string& path, const std::string& text);
std::string read(const std::string& path);
bool exists(const std::string& path);  // anything, a dangling link included
bool is_link(const std::string& path);
void mkdirs(const std::string& path);

// The fixture release service on 127.0.0.1 (toolchain_release_server.py).
class ReleaseServer {
 public:
  // Starts the server with the asset, tag and extra options; sets the release
  // variables in this process's environment for the host to read.
  ReleaseServer(const std::string& folder, const std::string& asset, const std::string& tag,
                const std::vector<std::string>& options = {});
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;
  int port() const { return port_; }
  std::string base() const;
  std::vector<std::string> requests() const;  // "<METHOD> <path>" lines so far

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

}  // namespace setup_host_test

#endif
