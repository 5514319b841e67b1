/*
 * Catches fatal signals and gathers what a crash report needs, using static tables and system
 * calls instead of the heap. Set-up comes first: platform_modules_capture fills the module table,
 * and platform_fault_install opens the probe pipe and sets the handlers. A fault then enters
 * fault_entry, which fills a PlatformFault, calls the one registered handler and raises the signal
 * again with its default action. The handler can look up addresses, probe memory, format the time
 * and write its report through the replace functions.
 */
#include "platform/native_fault.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <fcntl.h>
#include <link.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/fiber.h"
#include "platform/thread.h"

namespace {

PlatformFaultHandler s_fault_handler = nullptr;
// Indexed by signal number, 1 to 64; slot 0 is never used.
PlatformSignalHandler s_signal_handlers[65] = {};

// ---- module table ---------------------------------------------------------
constexpr int kMaxModules = 128;
// Executable segments of a module beyond the fourth are not recorded.
constexpr int kMaxExec = 4;
constexpr size_t kPathMax = 520;
struct Module {
  uintptr_t base;
  uintptr_t exec_lo[kMaxExec], exec_hi[kMaxExec];
  int exec_count;
  char path[kPathMax];
};
// Entry 0 is the main program, which dl_iterate_phdr visits first; platform_main_text relies on
// that.
Module s_modules[kMaxModules];
volatile int s_module_count = 0;

// Cuts src to fit and always terminates; a null src gives an empty string. size must be at least
// 1.
void copy_text(char* dst, size_t size, const char* src) {
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

// Called once per loaded object. A nonzero return ends the walk, so modules past the 128th are
// left out.
int collect_module(dl_phdr_info* info, size_t, void* data) {
  int* count = static_cast<int*>(data);
  if (*count >= kMaxModules) return 1;
  Module& m = s_modules[*count];
  m.base = info->dlpi_addr;
  m.exec_count = 0;
  for (int i = 0; i < info->dlpi_phnum && m.exec_count < kMaxExec; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    m.exec_lo[m.exec_count] = info->dlpi_addr + ph.p_vaddr;
    m.exec_hi[m.exec_count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
    ++m.exec_count;
  }
  // The main program is listed with an empty name, so its path comes from /proc. readlink adds no
  // terminator, and a failure leaves the path empty.
  if (*count == 0 && (!info->dlpi_name || !info->dlpi_name[0])) {
    ssize_t n = readlink("/proc/self/exe", m.path, kPathMax - 1);
    m.path[n > 0 ? n : 0] = '\0';
  } else {
    copy_text(m.path, kPathMax, info->dlpi_name);
  }
  ++*count;
  return 0;
}

// ---- memory probing ---------------------------------------------------------
int s_probe_pipe[2] = {-1, -1};

// Lets the kernel do the read: a bad address comes back as EFAULT instead of raising a signal.
int probe_byte(uintptr_t a) {
  char c;
  iovec local{&c, 1};
  iovec remote{reinterpret_cast<void*>(a), 1};
  long rc = syscall(SYS_process_vm_readv, static_cast<long>(getpid()), &local, 1L, &remote, 1L, 0L);
  if (rc == 1) return 1;
  if (errno == EFAULT) return 0;
  // Cross-process reads are forbidden here: a pipe write faults softly too.
  if (s_probe_pipe[1] < 0) return 0;
  if (syscall(SYS_write, s_probe_pipe[1], reinterpret_cast<void*>(a), 1L) != 1) return 0;
  // Takes the byte out again. Otherwise the pipe would fill up, and as it does not block, later
  // writes would fail and readable memory would look unreadable.
  syscall(SYS_read, s_probe_pipe[0], &c, 1L);
  return 1;
}

// ---- handlers -----------------------------------------------------------------
void fault_entry(int signo, siginfo_t* si, void* context) {
  int saved = errno;
  PlatformFault f{};
  f.signo = signo;
  f.si_code = si ? si->si_code : 0;
  f.access = -1;
  f.thread_id = platform_thread_id();
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  if (uc) {
    const greg_t* g = uc->uc_mcontext.gregs;
    f.rip = static_cast<uintptr_t>(g[REG_RIP]);
    f.rsp = static_cast<uintptr_t>(g[REG_RSP]);
    f.rax = static_cast<uintptr_t>(g[REG_RAX]);
    f.rcx = static_cast<uintptr_t>(g[REG_RCX]);
    f.rdx = static_cast<uintptr_t>(g[REG_RDX]);
    f.r8 = static_cast<uintptr_t>(g[REG_R8]);
    f.r9 = static_cast<uintptr_t>(g[REG_R9]);
    f.address = f.rip;
    if (signo == SIGSEGV) {
      // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
      const uint64_t err = static_cast<uint64_t>(g[REG_ERR]);
      // The fetch bit is tested first: 0x14 gives 2, 0x6 gives 1 and 0x4 gives 0.
      f.access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
    }
  }
  if (signo == SIGSEGV && si) f.fault_addr = reinterpret_cast<uintptr_t>(si->si_addr);
  platform_stack_bounds(&f.stack_lo, &f.stack_hi);
  if (s_fault_handler) s_fault_handler(&f);
  errno = saved;
  platform_signal_reraise(signo);
}

void signal_entry(int signo, siginfo_t* si, void*) {
  // The interrupted code may be about to read errno, so the handler must not change it.
  int saved = errno;
  if (signo > 0 && signo < 65 && s_signal_handlers[signo]) s_signal_handlers[signo](signo, si ? si->si_code : 0);
  errno = saved;
}

void install(int signo, void (*entry)(int, siginfo_t*, void*)) {
  struct sigaction sa{};
  sa.sa_sigaction = entry;
  // SA_ONSTACK lets the handler run even when the fault is an overflow of the normal stack.
  // SA_RESTART is not set, so a system call that is interrupted can fail with EINTR.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Counts from 1 March of year 0, in 400-year eras of 146097 days. With March first, the leap day
  // is the last day of a year. Day 0 becomes 719468: era 4, year of era 369, day of year 306,
  // which is 1 January, and the year is raised by one for January and February: 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// The decimal digits of value at out; the end of them.
char* put_decimal(char* out, uint64_t value) {
  // 20 digits hold the largest 64-bit value. They are produced last digit first and copied out in
  // reverse, with no terminator.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

// Zero-padded to width, without a terminator: 7 in width 2 gives "07".
void put_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

extern "C" {

void platform_fault_install(PlatformFaultHandler handler) {
  s_fault_handler = handler;
  // The pipe is made once, ahead of faults, and kept by later calls. If that fails, both ends stay
  // -1 and probe_byte does without it.
  if (s_probe_pipe[0] < 0 && pipe2(s_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    s_probe_pipe[0] = s_probe_pipe[1] = -1;
  }
  platform_thread_prepare_signals();
  for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) install(signo, fault_entry);
}

void platform_signal_install(int signo, PlatformSignalHandler handler) {
  if (signo <= 0 || signo >= 65) return;
  platform_thread_prepare_signals();
  // Stored before the signal is installed, so one that arrives at once finds its handler.
  s_signal_handlers[signo] = handler;
  install(signo, signal_entry);
}

void platform_signal_reraise(int signo) {
  // The default action must be back before the raise, or our own handler would run again.
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  raise(signo);
  // Inside its own handler the signal is blocked: unblocking delivers it now.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void platform_modules_capture(void) {
  int count = 0;
  dl_iterate_phdr(collect_module, &count);
  s_module_count = count;
}

// An address inside an executable segment is a sure match and ends the search. Otherwise the
// nearest base below wins, with executable 0. That is only a guess: an address far above the last
// module still returns 1.
int platform_module_find(uintptr_t address, const char** path, uintptr_t* base, int* executable) {
  const int n = s_module_count;
  int best = -1;
  for (int i = 0; i < n; ++i) {
    const Module& m = s_modules[i];
    for (int k = 0; k < m.exec_count; ++k) {
      if (address >= m.exec_lo[k] && address < m.exec_hi[k]) {
        if (path) *path = m.path;
        if (base) *base = m.base;
        if (executable) *executable = 1;
        return 1;
      }
    }
    // Otherwise the module with the highest base at or below the address.
    if (address >= m.base && (best < 0 || m.base > s_modules[best].base)) best = i;
  }
  if (best < 0) return 0;
  if (path) *path = s_modules[best].path;
  if (base) *base = s_modules[best].base;
  if (executable) *executable = 0;
  return 1;
}

// Spans the lowest to the highest executable address, so gaps between segments count as inside.
int platform_main_text(uintptr_t* base, uintptr_t* lo, uintptr_t* hi) {
  if (s_module_count <= 0 || s_modules[0].exec_count <= 0) return 0;
  const Module& m = s_modules[0];
  uintptr_t l = m.exec_lo[0], h = m.exec_hi[0];
  for (int k = 1; k < m.exec_count; ++k) {
    if (m.exec_lo[k] < l) l = m.exec_lo[k];
    if (m.exec_hi[k] > h) h = m.exec_hi[k];
  }
  if (base) *base = m.base;
  if (lo) *lo = l;
  if (hi) *hi = h;
  return 1;
}

int platform_stack_bounds(uintptr_t* lo, uintptr_t* hi) {
  void* l = nullptr;
  size_t size = 0;
  if (!platform_fiber_stack_bounds_known(&l, &size) || !l || !size) {
    if (lo) *lo = 0;
    if (hi) *hi = 0;
    return 0;
  }
  if (lo) *lo = reinterpret_cast<uintptr_t>(l);
  if (hi) *hi = reinterpret_cast<uintptr_t>(l) + size;
  return 1;
}

void platform_stack_capture_thread(void) { platform_fiber_convert_thread(); }

// Probes one byte per page, since access rights apply to whole pages. For p = 0x1FFE and n = 4 it
// tests 0x1FFE and 0x2000. With n = 0 it tests p itself, and a range that wraps round is refused.
// The answer holds only while the mapping stays as it is.
int platform_memory_readable(const void* p, size_t n) {
  if (!p) return 0;
  const uintptr_t page = 4096;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = a + (n ? n : 1);
  if (end < a) return 0;
  for (uintptr_t pg = a & ~(page - 1); pg < end; pg += page) {
    if (!probe_byte(pg < a ? a : pg)) return 0;
  }
  return 1;
}

int64_t platform_wall_seconds(void) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

void platform_utc_text(int64_t seconds, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (size < 21) return;
  int64_t days = seconds / 86400, rem = seconds % 86400;
  // Division rounds towards zero, so times before 1970 are moved to the day before: -1 becomes day
  // -1 with 86399 seconds left, 1969-12-31T23:59:59Z.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  // A year that does not fit four digits leaves the text empty.
  if (y < 0 || y > 9999) return;
  // YYYY-MM-DDTHH:MM:SSZ
  put_digits(out, static_cast<unsigned>(y), 4);
  out[4] = '-';
  put_digits(out + 5, m, 2);
  out[7] = '-';
  put_digits(out + 8, d, 2);
  out[10] = 'T';
  put_digits(out + 11, static_cast<unsigned>(rem / 3600), 2);
  out[13] = ':';
  put_digits(out + 14, static_cast<unsigned>(rem / 60 % 60), 2);
  out[16] = ':';
  put_digits(out + 17, static_cast<unsigned>(rem % 60), 2);
  out[19] = 'Z';
  out[20] = '\0';
}

// The 48 spare bytes cover the longest suffix: 5 + 10 + 1 + 10 + 1 + 8 + 1 = 36. The caller owns
// the descriptor and must close it before platform_replace_finish.
int platform_replace_begin(const char* path, char* tmp, size_t tmp_size) {
  static std::atomic<unsigned> s_replace_serial{0};
  const size_t len = path ? std::strlen(path) : 0;
  // ".tmp." + pid + "." + serial + "." + 8 hex digits + NUL
  if (len == 0 || !tmp || tmp_size < len + 48) return -1;
  std::memcpy(tmp, path, len);
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint32_t bits = 0;
    // Does not wait for randomness. With zero bits instead, the serial still changes the name on
    // every attempt.
    if (syscall(SYS_getrandom, &bits, sizeof bits, GRND_NONBLOCK) != static_cast<long>(sizeof bits)) bits = 0;
    char* p = tmp + len;
    std::memcpy(p, ".tmp.", 5);
    p = put_decimal(p + 5, static_cast<uint64_t>(getpid()));
    *p++ = '.';
    p = put_decimal(p, s_replace_serial.fetch_add(1, std::memory_order_relaxed));
    *p++ = '.';
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789abcdef"[(bits >> shift) & 15];
    *p = '\0';
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    // Only a taken name is worth another try; other errors would come back.
    if (errno != EEXIST) break;
  }
  // An empty name tells platform_replace_finish that there is nothing to rename or remove.
  tmp[0] = '\0';
  return -1;
}

int platform_replace_finish(const char* tmp, const char* path, int ok) {
  if (!tmp || !tmp[0]) return 0;
  if (ok && path && rename(tmp, path) == 0) return 1;
  unlink(tmp);
  return 0;
}

int platform_write_file_replace(const char* path, const char* data, size_t size) {
  // Paths longer than 976 bytes are refused, as the suffix needs 48.
  char tmp[1024];
  const int fd = platform_replace_begin(path, tmp, sizeof tmp);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 ends the loop too, so it cannot spin without progress.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close comes first in the test so that it runs after a short write as well. Its own failure
  // also counts, and the old file then stays.
  const bool ok = close(fd) == 0 && done == size;
  return platform_replace_finish(tmp, path, ok);
}

}  // extern "C"
