// Helpers shared by the tests: temporary folders, fixture paths and running
// the product (or the test binary itself) as a child process.
#ifndef PSX_TEST_SUPPORT_H
#define PSX_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace psx_test {

// A fresh folder under $TMPDIR, removed with its contents on destruction.
// With enter = true the process works inside it until destruction.
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string old_cwd_;
};

std::string source_dir();       // repository root
std::string test_binary_dir();  // build/tests
std::string product_exe();      // the psxbrenmark executable

bool write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);  // "" when missing
bool file_exists(const std::string& path);

// Lower-case hexadecimal of the bytes, two digits each.
std::string hex_string(const std::string& bytes);

// The demo's eight result words at and above the final stack pointer of an
// exit trace (psx_cps_exit_trace.json); zeros for those it does not hold.
// The first is 0x44535850 ("PXSD") when the demo finished.
std::vector<uint32_t> demo_result_words(const std::string& exit_trace);

// A two-disc set of the demo disc laid out as dumps often are: under root,
// Disc1/game.cue and Disc2/game.cue, each beside its game.bin, disc 2's
// message (kDisc2Message) starting "Jello" so the demo's result tells which
// disc booted; and root/game.toml, the demo's (demo_disc: its folder) with
// the set as its discs. Returns that game.toml's path, "" when not written.
std::string write_same_named_disc_set(const std::string& demo_disc, const std::string& root);
inline constexpr const char* kDisc2Message = "Jello from the R3000A interpreter";

// A death-test pattern matching the fatal stop line with exactly this text
// ("psxbrenmark: FATAL: <text>" on a line of its own, with or without the
// report path the fatal stop adds).
std::string fatal_line(const std::string& text);

struct RunResult {
  int exit_code = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell), optional extra environment
// (name -> value), working folder and variables removed from the
// environment; collects stdout and stderr.
RunResult run_process(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& cwd = "", const std::vector<std::string>& unset_env = {});

// run_process that sends the child signo once ready() holds (polled every
// 50 ms while it runs); a child still running after timeout_ms is killed
// (exit code 128 + SIGKILL).
RunResult run_process_signalled(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& cwd,
                                const std::vector<std::string>& unset_env, const std::function<bool()>& ready,
                                int signo, int timeout_ms);

// The pid of a running process started as "/bin/sh script", or -1.
int find_sh_script_pid(const std::string& script);

// This process's PATH with every folder that holds zenity or kdialog (the
// desktop pickers) replaced by a private copy without them: links to all
// else it holds. Children started with it find no picker program whatever
// the machine has installed; run_process gives them it unless a test sets
// PATH itself. The copies last until the process exits.
std::string path_without_desktop_pickers();

// Runs body in a forked child; its result is the child's exit status (or
// 128 + signal).
int run_forked(const std::function<int()>& body);

// Runs body in a forked child as an unprivileged user (nobody, 65534, when
// the tests run as root; as the current user otherwise) after handing the
// folder dir to that user. Returns body's result, or 128 + signal, or 255
// when the child could not drop its privileges.
int run_unprivileged(const std::string& dir, const std::function<int()>& body);

// 524,288 bytes (a BIOS image's size) whose CRC-32 is crc: the last four
// bytes are chosen so.
std::string image_with_crc(uint32_t crc);

// While alive, the platform layer's whole-file reads deliver at most
// `bytes` bytes in all and then fail: with EIO, or with an early end of file
// when shrink is set (a file cut while it is read).
class FailingFileReads {
 public:
  explicit FailingFileReads(size_t bytes, bool shrink = false);
  ~FailingFileReads();
  FailingFileReads(const FailingFileReads&) = delete;
  FailingFileReads& operator=(const FailingFileReads&) = delete;
};

}  // namespace psx_test

#endif
