/*
 * Gives tests temporary folders, file helpers, child processes, and files that fail or hash as
 * wanted. Programs go through run_watched, which sends both output streams to files in a TempDir
 * and reads them back once the child is gone; plain functions go through in_child, which forks
 * without exec. Both report a death by signal as 128 plus its number. FailingFileReads works
 * through process-wide state, so only one may be alive at a time.
 */
#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/hash.h"

namespace psx_test {

TempDir::TempDir(bool enter) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/psxtest.XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs the string's own buffer. A failure
  // aborts, so a constructed object has a folder.
  char* p = mkdtemp(tmpl.data());
  if (!p) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = p;
  if (enter) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    if (chdir(path_.c_str()) != 0) std::abort();
  }
}

TempDir::~TempDir() {
  // The working directory goes back first, so that the process is not left in a folder that is
  // then deleted.
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {
    // nothing sensible to do in a destructor
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string source_dir() { return PSX_SOURCE_DIR; }
std::string test_binary_dir() { return PSX_TEST_BINARY_DIR; }
std::string product_exe() { return PSX_PRODUCT_EXE; }

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string hex_string(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would index before the digits. The byte 0x3F gives
  // "3f".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

namespace {

// Searches for key from *at on, reads up to eight hex digits after it and leaves *at where they
// start. A missing key sets *at to npos, which ends the caller's loop.
uint32_t hex_after(const std::string& text, const std::string& key, size_t* at) {
  const size_t found = text.find(key, *at);
  if (found == std::string::npos) {
    *at = std::string::npos;
    return 0;
  }
  *at = found + key.size();
  return static_cast<uint32_t>(std::stoul(text.substr(*at, 8), nullptr, 16));
}

}  // namespace

std::vector<uint32_t> demo_result_words(const std::string& exit_trace) {
  size_t at = 0;
  const uint32_t sp = hex_after(exit_trace, "\"final_sp\": \"0x", &at);
  std::vector<uint32_t> words(8);
  while (at != std::string::npos) {
    const uint32_t addr = hex_after(exit_trace, "{\"addr\":\"0x", &at);
    if (at == std::string::npos) break;
    const uint32_t val = hex_after(exit_trace, "\"val\":\"0x", &at);
    // Keeps writes to the 32 bytes from the final stack pointer up. With sp 0x801FFF00, a write to
    // 0x801FFF08 lands in words[2]; a later write to the same address replaces it, and words never
    // written stay 0.
    if (addr >= sp && addr < sp + 32) words[(addr - sp) / 4] = val;
  }
  return words;
}

std::string write_same_named_disc_set(const std::string& demo_disc, const std::string& root) {
  std::string bin = read_file(demo_disc + "/demo.bin");
  std::string cue = read_file(demo_disc + "/demo.cue");
  std::string toml = read_file(demo_disc + "/game.toml");
  const size_t name = cue.find("demo.bin");
  const size_t message = bin.find("Hello from the R3000A interpreter");
  const size_t disc = toml.find("\ndisc = ");
  // All three places must be found before anything is written; a miss gives the empty string.
  if (name == std::string::npos || message == std::string::npos || disc == std::string::npos) return "";
  cue.replace(name, 8, "game.bin");
  std::string discs;
  for (const char* n : {"1", "2"}) {
    const std::string folder = root + "/Disc" + n;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Turns "Hello" into "Jello" in the second image alone, as the first is already written. The
    // two discs then differ in content and folder but not in file names.
    if (*n == '2') bin[message] = 'J';
    if (!write_file(folder + "/game.bin", bin) || !write_file(folder + "/game.cue", cue)) return "";
    discs += std::string(discs.empty() ? "" : ", ") + "\"" + folder + "/game.cue\"";
  }
  // The search for the line's end starts at disc + 1 because disc itself is the newline before the
  // key.
  toml.replace(disc, toml.find('\n', disc + 1) - disc, "\ndiscs = [" + discs + "]");
  const std::string game = root + "/game.toml";
  return write_file(game, toml) ? game : "";
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string fatal_line(const std::string& text) {
  std::string quoted;
  for (char c : "psxbrenmark: FATAL: " + text) {
    // Escapes what a regular expression would treat as special, so "a.b" matches only itself.
    if (std::strchr("\\^$.|?*+()[]{}", c)) quoted += '\\';
    quoted += c;
  }
  return "(^|\n)" + quoted + "( \\(report: [^\n]*\\))?\n";
}

namespace {

// body in a forked child, after prepare (which may refuse with 255).
int in_child(const std::function<bool()>& prepare, const std::function<int()>& body) {
  // Text still buffered at the fork would be copied into the child and come out twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    if (!prepare()) _exit(255);
    const int r = body();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent, and stdio's
    // flush with them, hence the call above. Only the low byte survives: a result of 256 is
    // reported as 0.
    _exit(r & 0xFF);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int run_forked(const std::function<int()>& body) {
  return in_child([] { return true; }, body);
}

int run_unprivileged(const std::string& dir, const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root && chown(dir.c_str(), kNobody, kNobody) != 0) return 255;
  // The order in prepare counts: after setuid the child would no longer have the right to change
  // its groups.
  const int r = in_child(
      [root] { return !root || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0); }, body);
  if (root && chown(dir.c_str(), 0, 0) != 0) return 255;
  return r;
}

namespace {

// The folder of the copies, made when first needed and removed at exit by
// the process that made it (not by forked children).
const std::string& picker_free_copies() {
  static std::string folder;
  static pid_t owner = 0;
  if (folder.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/psxtest-path.XXXXXX";
    if (!mkdtemp(tmpl.data())) return folder;
    folder = tmpl;
    owner = getpid();
    // Registered after folder was constructed, so it runs before folder is destroyed. Both
    // variables are static, so the handler needs no capture.
    std::atexit([] {
      std::error_code ec;
      if (getpid() == owner) std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

}  // namespace

// Replaces a folder that holds a picker by a folder of links to its other entries and keeps the
// rest in order. If only /usr/bin holds zenity, "/a:/usr/bin" becomes "/a:" followed by the path
// of copy 0.
std::string path_without_desktop_pickers() {
  static std::mutex lock;
  static std::map<std::string, std::string> made;  // by PATH
  static int count = 0;
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "";
  // Held for the whole build, so two threads cannot make copies for the same PATH or take the same
  // count.
  std::lock_guard<std::mutex> hold(lock);
  if (const auto it = made.find(path); it != made.end()) return it->second;
  std::string out;
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string use = folder;
    // An empty PATH entry stands for the current directory.
    const std::string dir = folder.empty() ? "." : folder;
    if (access((dir + "/zenity").c_str(), F_OK) == 0 || access((dir + "/kdialog").c_str(), F_OK) == 0) {
      use = picker_free_copies() + "/" + std::to_string(count++);
      std::error_code ec;
      std::filesystem::create_directories(use, ec);
      for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "zenity" && name != "kdialog") std::filesystem::create_symlink(e.path(), use + "/" + name, ec);
      }
    }
    out += (out.empty() ? "" : ":") + use;
  }
  made[path] = out;
  return out;
}

namespace {

// Runs the program; while it runs, polls ready every 50 ms and sends signo
// once it holds (SIGKILL after timeout_ms, as a time-out).
RunResult run_watched(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::vector<std::string>& unset_env, const std::function<bool()>& ready, int signo,
                      int timeout_ms) {
  RunResult r;
  // A PATH in env wins. Otherwise it is worked out before the fork, so the copies belong to this
  // process and not to the child.
  const std::string path = env.count("PATH") ? "" : path_without_desktop_pickers();
  // stdout and stderr go to temporary files so a chatty child cannot block.
  TempDir tmp;
  std::string out_path = tmp.file("out"), err_path = tmp.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) _exit(127);
    dup2(o, 1);
    dup2(e, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // Removal comes first, so a name in both unset_env and env ends up set.
    for (const auto& k : unset_env) unsetenv(k.c_str());
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (ready) {
    bool sent = false;
    // Counts the sleeps, not the time spent in ready. With a limit of 120 ms the kill comes in the
    // round where waited is 150.
    for (int waited = 0;; waited += 50) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (!sent && ready()) {
        kill(pid, signo);
        sent = true;
      }
      if (waited >= timeout_ms) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      usleep(50000);
    }
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace

RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::vector<std::string>& unset_env) {
  return run_watched(program, args, env, cwd, unset_env, nullptr, 0, 0);
}

RunResult run_process_signalled(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& cwd,
                                const std::vector<std::string>& unset_env, const std::function<bool()>& ready,
                                int signo, int timeout_ms) {
  return run_watched(program, args, env, cwd, unset_env, ready, signo, timeout_ms);
}

int find_sh_script_pid(const std::string& script) {
  // In /proc a zero byte ends each argument, and the whole command line is compared, so a script
  // started with further arguments does not match.
  const std::string want = std::string("/bin/sh") + '\0' + script + '\0';
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline == want) return std::stoi(name);
  }
  return -1;
}

namespace {

// Bytes still allowed before reads fail, counted over all reads through the hook and not for each
// file.
size_t s_read_left = 0;
bool s_read_shrinks = false;

ssize_t failing_read(int fd, void* buf, size_t n) {
  if (s_read_left == 0) {
    if (s_read_shrinks) return 0;
    errno = EIO;
    return -1;
  }
  // Cutting the request makes the failure start at an exact byte: with 10 left, a request for 16
  // returns at most 10.
  const ssize_t r = ::read(fd, buf, n < s_read_left ? n : s_read_left);
  if (r > 0) s_read_left -= static_cast<size_t>(r);
  return r;
}

}  // namespace

FailingFileReads::FailingFileReads(size_t bytes, bool shrink) {
  s_read_left = bytes;
  s_read_shrinks = shrink;
  platform::set_file_read_for_tests(failing_read);
}

FailingFileReads::~FailingFileReads() { platform::set_file_read_for_tests(nullptr); }

std::string image_with_crc(uint32_t crc) {
  std::string data(524288, '\0');
  // The second term moves the pattern on by one every 512 bytes, so neighbouring blocks of that
  // size differ.
  for (size_t i = 0; i < data.size() - 4; ++i) data[i] = static_cast<char>(i * 7 + (i >> 9));
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  uint8_t index_of_top[256];
  // The top bytes of this polynomial's 256 entries are all different, so the inverse table has no
  // gaps.
  for (uint32_t n = 0; n < 256; ++n) index_of_top[table[n] >> 24] = static_cast<uint8_t>(n);
  // After four more bytes the register is T[i3] ^ T[i2] >> 8 ^ T[i1] >> 16 ^
  // T[i0] >> 24: the indexes follow from the wanted register's top bytes.
  uint32_t reg = crc ^ 0xFFFFFFFFu;
  uint8_t idx[4];
  // Undoes four steps of the register. A forward step shifts a zero into the top byte before the
  // XOR, so that byte alone names the entry used. The low bytes lost on the way stay unknown but
  // never reach the top within four rounds.
  for (int k = 3; k >= 0; --k) {
    idx[k] = index_of_top[reg >> 24];
    reg = (reg ^ table[idx[k]]) << 8;
  }
  uint32_t state = crc32_update(0xFFFFFFFFu, data.data(), data.size() - 4);
  for (int k = 0; k < 4; ++k) {
    // A step looks up (state ^ byte) & 0xFF, so this byte makes it hit the wanted entry: a state
    // ending in 0x5A and an index of 0x0F give 0x55. The next line takes that step for the
    // following byte.
    data[data.size() - 4 + k] = static_cast<char>((state ^ idx[k]) & 0xFF);
    state = (state >> 8) ^ table[idx[k]];
  }
  return data;
}


}  // namespace psx_test
