/*
 * Gives the harnesses their disk and machine plumbing and their one way to stop a run. File paths
 * start at a lazily made scratch folder: fresh_dir empties a subfolder of it, write_file and
 * read_file move whole inputs through it, and tree lists what a reader left there. Broken
 * expectations and failed writes end in fail, which aborts.
 */
#include "tests/fuzz/fuzz_common.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <unistd.h>

#include "frontend/machine_setup.h"
#include "runtime/memory/memory.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Taken before libFuzzer's main can close stderr.
const int s_report_fd = dup(2);

// Lives as the static in scratch(), so the destructor runs at a normal exit; an abort through fail
// skips it and the folder stays.
struct Scratch {
  std::string path;
  Scratch() {
    // In memory where the machine offers it: many harnesses write each
    // input to a file, and a disk's truncate and write-back would cost more
    // than the reader.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls through to /tmp.
    const char* base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string templ = std::string(base) + "/psxfuzz.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      fail("cannot make a scratch folder", base, __FILE__, __LINE__);
    }
    path = buf.data();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

void fail(const char* why, const char* what, const char* file, int line) {
  // dprintf writes straight to the descriptor, so abort loses no buffered text. A failed dup
  // leaves -1, hence descriptor 2.
  dprintf(s_report_fd >= 0 ? s_report_fd : 2, "fuzz: %s: %s (%s:%d)\n", why, what, file, line);
  std::abort();
}

const std::string& scratch() {
  static Scratch s;
  return s.path;
}

std::string fresh_dir(const std::string& name) {
  std::string dir = scratch() + "/" + name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  // Without an error code this throws if the folder cannot be made.
  fs::create_directories(dir);
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write", path.c_str(), __FILE__, __LINE__);
}

void write_file(const std::string& path, const std::string& text) {
  write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder or an error midway ends the walk without throwing, leaving the paths gathered
  // so far.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes two listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

void expect_refusal(const std::exception& e) {
  FUZZ_CHECK(dynamic_cast<const std::bad_alloc*>(&e) == nullptr, "no allocation sized by the input");
  FUZZ_CHECK(dynamic_cast<const std::length_error*>(&e) == nullptr, "no length sized by the input");
  FUZZ_CHECK(e.what() != nullptr && e.what()[0] != '\0', "a refusal says why");
}

void boot_bare_machine(CPUState* cpu) {
  const std::string bios = scratch() + "/bios.bin";
  // memory_init takes a path, so the 524,288 zero bytes must be on disk first.
  write_file(bios, std::string(512 * 1024, '\0'));
  machine_cold_reset();
  memory_init(bios.c_str());
  machine_setup_video(0, false);
  machine_setup_devices();
  machine_setup_spu();
  machine_setup_cdrom(nullptr, {}, "", 0, false);
  machine_cpu_reset(cpu);
  machine_cpu_bind(cpu);
}

const char* seed_output_dir() {
  const char* dir = std::getenv("PSX_FUZZ_WRITE_SEEDS");
  return dir && *dir ? dir : nullptr;
}

}  // namespace fuzz
