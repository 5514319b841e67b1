/*
 * Gives a setup-host test its own folder, environment and host state, and can start a local
 * release server for it. SetUp snapshots HOME, XDG_DATA_HOME and TMPDIR, clears inherited
 * variables, points those three into a temporary folder, enters its work folder and then resets
 * the host state. TearDown puts the three variables and the working folder back before the
 * temporary folder is deleted. ReleaseServer learns its port from the first line its child prints,
 * then hands the addresses to the host through host_env_set.
 */
#include "setup_host/setup_host_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain_health.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace setup_host_test {

namespace {

// The module file reader is set as a plain function without arguments, so the path it returns has
// to live outside the fixture object.
std::string s_exe_path;
std::string fake_module_file() { return s_exe_path; }

bool cleared(const std::string& name) {
  const auto starts = [&](const char* p) { return name.compare(0, std::strlen(p), p) == 0; };
  const auto ends = [&](const char* s) {
    const size_t n = std::strlen(s);
    // The length test comes first: for a name shorter than the suffix, name.size() - n would wrap
    // around.
    return name.size() >= n && name.compare(name.size() - n, n, s) == 0;
  };
  return starts("VORNIK_") || starts("PSXBRENMARK_") || starts("KELVENMOOR_") || ends("TOOLCHAIN_DIR") ||
         name == "CMAKE" || name == "PYTHON" || name == "CMAKE_PREFIX_PATH" || name == "ZLIB_ROOT";
}


}  // namespace

namespace {

// The variables each test points into its own folder, as the test process
// had them.
struct Saved {
  const char* name;
  bool set;
  std::string value;
};
std::vector<Saved>& saved_env() {
  // The initializer runs once, on the first call, so that call must come before any setenv of
  // these variables. Later calls return the same snapshot.
  static std::vector<Saved> saved = [] {
    std::vector<Saved> v;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      // set tells an unset variable from an empty one, so that TearDown can choose between
      // unsetenv and setenv.
      v.push_back({name, value != nullptr, value ? value : ""});
    }
    return v;
  }();
  return saved;
}

}  // namespace

void SetupHostTest::SetUp() {
  saved_env();
  dir_ = std::make_unique<psx_test::TempDir>();
  std::vector<std::string> names;
  // Names are gathered before anything is unset, because unsetenv changes the array this loop
  // walks.
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) names.emplace_back(*e, eq - *e);
  }
  for (const std::string& n : names) {
    if (cleared(n)) unsetenv(n.c_str());
  }
  for (const char* sub : {"home", "data", "tmp", "work", "exe"}) mkdirs(at(sub));
  setenv("HOME", at("home").c_str(), 1);
  setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  setenv("TMPDIR", at("tmp").c_str(), 1);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
  ASSERT_EQ(chdir(work().c_str()), 0);
  s_exe_path = at("exe/psxbrenmark");
  platform::set_module_file_reader_for_tests(fake_module_file);
  // The reset follows the environment changes so that the host starts from the private folders.
  // Tests that later change HOME or the cache variables with setenv reset again.
  codegen_host_state_reset(&kCodegenConfig);
  codegen_host_children_reset_for_tests();
  codegen_host_set_capture_timeout_for_tests(0);
  codegen_host_set_probe_deadline_for_tests(0);
  codegen_host_set_wall_clock_for_tests(nullptr);
  codegen_host_set_unpack_limit_for_tests(0);
  codegen_host_set_fetch_seconds_for_tests(0);
}

// Variables removed through cleared() are not put back; the next SetUp would remove them again.
void SetupHostTest::TearDown() {
  for (const Saved& v : saved_env()) {
    if (v.set) {
      setenv(v.name, v.value.c_str(), 1);
    } else {
      unsetenv(v.name);
    }
  }
  platform::set_module_file_reader_for_tests(nullptr);
  codegen_host_set_wall_clock_for_tests(nullptr);
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
  dir_.reset();
}

void SetupHostTest::make_project(const std::string& root) const {
  mkdirs(root + "/psxbrenmark");
  write(root + "/game.toml", "[game]\nid = \"test\"\n");
  write(root + "/psxbrenmark/psxbrenmark_cli.py", "# kit\n");
}

void SetupHostTest::use_project(const std::string& root) const {
  make_project(root);
  // The strict comparison leaves room for the terminating zero that strcpy adds.
  ASSERT_LT(root.size(), sizeof g_project_root);
  std::strcpy(g_project_root, root.c_str());
}

void SetupHostTest::make_pack_dir(const std::string& out, const std::string& name) const {
  mkdirs(out);
  std::error_code ec;
  std::filesystem::copy(std::string(PSX_PACKS_DIR) + "/" + name, out, std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << name << ": " << ec.message();
}

std::string SetupHostTest::pack_zip(const std::string& name) { return std::string(PSX_PACKS_DIR) + "/" + name + ".zip"; }

void write(const std::string& path, const std::string& text) {
  mkdirs(std::filesystem::path(path).parent_path().string());
  ASSERT_TRUE(psx_test::write_file(path, text)) << path;
}

std::string read(const std::string& path) { return psx_test::read_file(path); }

bool exists(const std::string& path) {
  // lstat does not follow links, so a dangling link counts as present.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void mkdirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

ReleaseServer::ReleaseServer(const std::string& folder, const std::string& asset, const std::string& tag,
                             const std::vector<std::string>& options) {
  static int servers;
  log_ = folder + "/requests-" + std::to_string(++servers) + ".log";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  platform::ChildSpec spec;
  spec.argv = {PSX_PYTHON, psx_test::source_dir() + "/tests/support/toolchain_release_server.py", "--asset", asset,
               "--tag", tag, "--log", log_};
  spec.argv.insert(spec.argv.end(), options.begin(), options.end());
  spec.stdout_fd = out[1];
  const platform::ChildStart start = platform::spawn_child(spec);
  // With the parent's write end closed, a server that exits early gives end of file below instead
  // of a wait for the timeout.
  close(out[1]);
  pid_ = start.pid;
  std::string line;
  char c;
  for (;;) {
    struct pollfd p = {out[0], POLLIN, 0};
    // Reading stops at the newline, at end of file, on an error, or after 60 seconds without a
    // byte.
    if (pid_ <= 0 || poll(&p, 1, 60000) <= 0 || ::read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(out[0]);
  if (line.compare(0, 5, "PORT ") == 0) port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) ADD_FAILURE() << "release server did not start: " << line;
  host_env_set("VORNIK_TOOLCHAIN_API_BASE", base() + "/api");
  host_env_set("VORNIK_TOOLCHAIN_WEB_BASE", base() + "/web");
  host_env_set("VORNIK_TOOLCHAIN_REPO", "vornik/cmake-clang");
}

ReleaseServer::~ReleaseServer() {
  if (pid_ <= 0) return;
  // The whole process group is killed, then the child is reaped so that no zombie stays behind.
  platform::child_group_signal(pid_, SIGKILL);
  platform::child_reap(pid_);
}

std::string ReleaseServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ReleaseServer::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read(log_));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace setup_host_test
