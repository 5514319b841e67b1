// Shared by the fuzzing harnesses: the entry points libFuzzer (or the replay
// driver) calls, a private scratch folder, whole-file helpers and the oracle
// check that stops the run with a message.
#ifndef PSX_TESTS_FUZZ_COMMON_H
#define PSX_TESTS_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "psx_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// An oracle violation: the input is a finding even without a sanitizer report.
#define FUZZ_CHECK(cond, what)                                          \
  do {                                                                  \
    if (!(cond)) fuzz::fail("oracle failed", what, __FILE__, __LINE__); \
  } while (0)

// Says why the harness stops, then aborts. It writes to the stream the
// process started with: scripts/fuzz silences the readers' own output
// (libFuzzer's -close_fd_mask), which would take the message with it.
[[noreturn]] void fail(const char* why, const char* what, const char* file, int line);

// This process's scratch folder (made once under /dev/shm, else TMPDIR,
// removed at exit).
const std::string& scratch();
// A fresh empty folder under scratch() (the previous one of that name removed).
std::string fresh_dir(const std::string& name);
// Replaces path with exactly these bytes.
void write_file(const std::string& path, const uint8_t* data, size_t size);
void write_file(const std::string& path, const std::string& text);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// Every path below dir (files and folders), sorted: the "nothing written" oracle.
std::vector<std::string> tree(const std::string& dir);
// A reader's exception is a refusal only when it says why; running out of
// memory or a length error is a finding (an allocation the input sized).
void expect_refusal(const std::exception& e);
// The machine without a guest: a zero BIOS image, the devices on the
// software renderer, an empty drive, the CPU record at the reset vector.
void boot_bare_machine(CPUState* cpu);
// PSX_FUZZ_WRITE_SEEDS: the folder a self-seeding harness writes its seeds to.
const char* seed_output_dir();

}  // namespace fuzz

#endif
