/*
 * Checks the formatting, file, memory and thread helpers behind diagnostic reports against
 * something independent of them: snprintf for the formatter, a protected page for the memory
 * probe, planted links and FIFOs for the writers, and a parked thread for the stack sampler.
 * Several helpers depend on an earlier call, and the tests keep that order: modules are captured
 * before a lookup, stack bounds are captured on each thread, and the thread to be sampled binds
 * itself. Whatever might block runs in a forked child with an alarm.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/native_fault.h"
#include "platform/thread.h"
#include "runtime/debug/diag_text.h"
#include "support/test_support.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"

// The signal-safe formatter agrees with snprintf on every form it offers,
// whatever the buffer size.
TEST(DiagText, AgreesWithSnprintf) {
  struct Case {
    std::string (*fmt)(char*, size_t, bool);
  };
// Puts both calls into one lambda with the same arguments, so the two sides cannot drift apart.
// The result joins the returned length and the text: "plain %% text" with 5 bytes gives "12|plai",
// as the length is that of the uncut text. With size 0 nothing is written, so the buffer is not
// read.
#define BOTH(...)                                                      \
  [](char* out, size_t size, bool ours) {                              \
    int n = ours ? diag_fmt(out, size, __VA_ARGS__) : std::snprintf(out, size, __VA_ARGS__); \
    return std::to_string(n) + "|" + (size ? std::string(out) : std::string()); \
  }
  const Case cases[] = {
      {BOTH("plain %% text")},
      {BOTH("%d %i %d", 0, -42, -2147483647 - 1)},
      {BOTH("%u %x %X %08X %02X", 4294967295u, 0xABCDu, 0xABCDu, 0x1Fu, 0x7u)},
      {BOTH("%lld %llu %llX %016llX", -9223372036854775807LL - 1, 18446744073709551615ULL, 0x123456789ABULL,
            0xFULL)},
      {BOTH("%ld %lu %lX %zu", -5L, 5UL, 0xFFUL, size_t{77})},
      {BOTH("[%s] [%5s] [%-5s] [%c]", "abc", "ab", "ab", 'z')},
      {BOTH("%5d|%-5d|%05d|%-3u|", -12, -12, -12, 7u)},
      {BOTH("0x%p", reinterpret_cast<void*>(uintptr_t{0x1234}))},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{200}}) {
      // One byte more than the formatter is told about; it must still be '#' afterwards.
      std::vector<char> a(size + 1, '#'), b(size + 1, '#');
      EXPECT_EQ(cases[i].fmt(a.data(), size, true), cases[i].fmt(b.data(), size, false)) << i << " size " << size;
      EXPECT_EQ(a[size], '#') << "nothing past the buffer";
    }
  }
#undef BOTH
  char out[16];
  // Tested apart from the table because snprintf leaves a null %s undefined. The volatile keeps
  // the compiler from seeing the null at build time.
  const char* volatile none = nullptr;
  diag_fmt(out, sizeof out, "%s", none);
  EXPECT_STREQ(out, "(null)");
}

#pragma GCC diagnostic pop

TEST(DiagText, AppendIsAllOrNothing) {
  char buf[16];
  size_t len = 0;
  EXPECT_TRUE(diag_append(buf, sizeof buf, &len, "%s", "0123456789"));
  EXPECT_FALSE(diag_append(buf, sizeof buf, &len, "%s", "abcdef"));  // 10 + 6 needs 17
  EXPECT_EQ(len, 10u);
  EXPECT_STREQ(buf, "0123456789");
  // Five characters make 15 and the terminator takes the last of the 16 bytes, so even a single
  // "x" is refused afterwards.
  EXPECT_TRUE(diag_append(buf, sizeof buf, &len, "%s", "abcde"));
  EXPECT_STREQ(buf, "0123456789abcde");
  EXPECT_FALSE(diag_append(buf, sizeof buf, &len, "x"));
}

TEST(DiagText, FileThroughASmallBuffer) {
  psx_test::TempDir dir;
  char buf[8];
  DiagFile f;
  ASSERT_TRUE(diag_file_open(&f, dir.file("a.txt").c_str(), buf, sizeof buf));
  diag_file_puts(&f, "hello, ");
  diag_file_printf(&f, "%d-%s", 42, "ok");
  // Raw bytes may exceed the buffer, here 16 against 8, whereas a formatted piece has to fit into
  // it as a whole.
  diag_file_write(&f, "0123456789ABCDEF", 16);
  EXPECT_TRUE(diag_file_close(&f));
  EXPECT_EQ(psx_test::read_file(dir.file("a.txt")), "hello, 42-ok0123456789ABCDEF");
  // One formatted piece larger than the whole buffer is an error.
  ASSERT_TRUE(diag_file_open(&f, dir.file("b.txt").c_str(), buf, sizeof buf));
  diag_file_printf(&f, "%s", "too long for eight");
  // The print call returns nothing, so its failure is remembered in the file and reported by the
  // close.
  EXPECT_FALSE(diag_file_close(&f));
  EXPECT_FALSE(diag_file_open(&f, dir.file("no/such/c.txt").c_str(), buf, sizeof buf));
  // Closing after a failed open has to be harmless and must report failure too.
  EXPECT_FALSE(diag_file_close(&f));
}

TEST(NativeFault, ProbingNeverFaults) {
  const size_t page = 4096;
  char* mem = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  // Turns the middle one of three pages into a guard, with readable memory on both sides.
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
  EXPECT_TRUE(platform_memory_readable(mem, page));
  EXPECT_FALSE(platform_memory_readable(mem + page, 1));
  EXPECT_FALSE(platform_memory_readable(mem + page - 4, 8)) << "a range crossing into the guard page";
  EXPECT_TRUE(platform_memory_readable(mem + 2 * page, page));
  EXPECT_FALSE(platform_memory_readable(nullptr, 1));
  munmap(mem, 3 * page);
  // The same address was readable a moment ago, so the probe must ask the system each time and not
  // remember an answer.
  EXPECT_FALSE(platform_memory_readable(mem, 1));
}

TEST(NativeFault, ModulesTextAndStacks) {
  platform_modules_capture();
  uintptr_t base = 0, lo = 0, hi = 0;
  ASSERT_TRUE(platform_main_text(&base, &lo, &hi));
  // Any function linked into this program would do; its address must lie within the main program's
  // text.
  const uintptr_t here = reinterpret_cast<uintptr_t>(&platform_modules_capture);
  EXPECT_TRUE(here >= lo && here < hi);
  const char* path = nullptr;
  uintptr_t mbase = 0;
  int exec = 0;
  ASSERT_TRUE(platform_module_find(here, &path, &mbase, &exec));
  EXPECT_EQ(exec, 1);
  EXPECT_EQ(mbase, base);
  // Ties the test to the name of its executable, so renaming the build target means changing this
  // text.
  EXPECT_NE(std::string(path).find("test_diag_text"), std::string::npos) << path;
  static int data_word = 0;
  // Data of the same program lies in a part that is not executable, so exec must turn from 1 to 0.
  // The null arguments show that unwanted results may be left out.
  ASSERT_TRUE(platform_module_find(reinterpret_cast<uintptr_t>(&data_word), nullptr, nullptr, &exec));
  EXPECT_EQ(exec, 0);

  uintptr_t l = 0, h = 0;
  EXPECT_FALSE(platform_stack_bounds(&l, &h)) << "not captured on this thread yet";
  platform_stack_capture_thread();
  ASSERT_TRUE(platform_stack_bounds(&l, &h));
  // The address of a local variable stands in for the stack pointer, as it lies in the current
  // frame.
  const uintptr_t sp = reinterpret_cast<uintptr_t>(&l);
  EXPECT_TRUE(sp > l && sp < h);
}

TEST(NativeFault, UtcTextAndFileReplace) {
  char text[32];
  platform_utc_text(0, text, sizeof text);
  EXPECT_STREQ(text, "1970-01-01T00:00:00Z");
  // The year 2000 is a leap year although it is a century, because 400 divides it; a calendar
  // without that rule would give 1 March.
  platform_utc_text(951782400 + 86399, text, sizeof text);  // the last second of 29 February 2000
  EXPECT_STREQ(text, "2000-02-29T23:59:59Z");
  platform_utc_text(4102444800, text, sizeof text);
  EXPECT_STREQ(text, "2100-01-01T00:00:00Z");
  // The text has 20 characters and needs 21 bytes with its terminator. One byte short gives an
  // empty text, not a cut one.
  platform_utc_text(0, text, 20);
  EXPECT_STREQ(text, "");

  psx_test::TempDir dir;
  const std::string path = dir.file("r.json");
  ASSERT_TRUE(platform_write_file_replace(path.c_str(), "old", 3));
  ASSERT_TRUE(platform_write_file_replace(path.c_str(), "new!", 4));
  EXPECT_EQ(psx_test::read_file(path), "new!");
  EXPECT_FALSE(psx_test::file_exists(path + ".tmp"));
  EXPECT_FALSE(platform_write_file_replace(dir.file("none/r.json").c_str(), "x", 1));
}

// The report writers in a folder others may write to: whatever stands at
// the name or at its old ".tmp" name (a link, a dangling link, a FIFO) is
// replaced or left alone, never followed and never waited on.
TEST(NativeFault, ReportWritersReplaceWhatIsPlanted) {
  using Writer = int (*)(const char* path);
  struct Named {
    const char* name;
    Writer write;
  } const writers[] = {
      {"platform_write_file_replace", [](const char* path) { return platform_write_file_replace(path, "report", 6); }},
      {"DiagFile",
       [](const char* path) {
         // Smaller than the six bytes of the report, so the writer has to flush before the close.
         char buf[4];
         DiagFile f;
         if (!diag_file_open(&f, path, buf, sizeof buf)) return 0;
         diag_file_puts(&f, "report");
         return diag_file_close(&f);
       }},
  };
  enum Plant { kNothing, kLink, kDangling, kFifo };
  struct Case {
    Plant at_name, at_tmp;
  } const cases[] = {{kLink, kFifo}, {kFifo, kLink}, {kDangling, kDangling}, {kNothing, kFifo}};
  for (const Named& w : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + " plants " + std::to_string(c.at_name) + "/" + std::to_string(c.at_tmp));
      psx_test::TempDir dir;
      const std::string path = dir.file("r.json"), outside = dir.file("outside.txt");
      ASSERT_TRUE(psx_test::write_file(outside, "the user's"));
      const auto plant = [&](Plant p, const std::string& at) {
        int made = 0;
        if (p == kLink) made = symlink(outside.c_str(), at.c_str());
        if (p == kDangling) made = symlink(dir.file("made.txt").c_str(), at.c_str());
        if (p == kFifo) made = mkfifo(at.c_str(), 0644);
        // ASSERT leaves only this lambda, not the test, and needs it to return void.
        ASSERT_EQ(made, 0) << at;
      };
      plant(c.at_name, path);
      plant(c.at_tmp, path + ".tmp");
      // Opening a FIFO can block for good when nobody holds the other end. In a child the alarm
      // turns such a wait into a failed status and the test program goes on.
      const int status = psx_test::run_forked([&] {
        alarm(5);  // a wait on a FIFO ends the child
        return w.write(path.c_str()) ? 0 : 1;
      });
      EXPECT_EQ(status, 0);
      struct stat st;
      // With stat, a link left in place would pass for the regular file it points to; lstat looks
      // at the name itself.
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(psx_test::read_file(path), "report");
      EXPECT_EQ(psx_test::read_file(outside), "the user's");
      // This file would appear only if a writer had created it through the dangling link.
      EXPECT_FALSE(psx_test::file_exists(dir.file("made.txt")));
      size_t entries = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
      }
      EXPECT_EQ(entries, 3u) << "the report, the user's file and what stands at .tmp: no temporary left";
    }
  }
}

// C linkage keeps the name unmangled for the comparison below, and noinline gives the function a
// frame of its own to be found. The state becomes 1 once the thread is inside; any other value
// lets it out.
extern "C" __attribute__((noinline)) void psx_test_sampled_here(std::atomic<int>* state) {
  state->store(1);
  while (state->load() == 1) std::this_thread::yield();
  __asm__ volatile("" ::: "memory");
}

TEST(PlatformThread, StackSampleOfTheBoundThread) {
  void* addrs[64];
  EXPECT_EQ(platform_thread_sample_stack(addrs, 64, 10), 0) << "no thread bound";
  std::atomic<int> state{0};
  std::thread target([&] {
    platform_thread_bind_sample_target();
    EXPECT_EQ(platform_thread_sample_stack(addrs, 64, 10), 0) << "not from the target itself";
    psx_test_sampled_here(&state);
  });
  while (state.load() != 1) std::this_thread::yield();
  // The state was 1 by now, so the target has bound itself, finished its own use of addrs and is
  // held in the function.
  const int n = platform_thread_sample_stack(addrs, 64, 100);
  bool found = false;
  for (int i = 0; i < n; ++i) {
    PlatformSymbol s;
    // Every frame is searched, since the innermost ones may belong to the yield call. A symbol can
    // be null for an address without a name.
    if (platform_symbolize(addrs[i], &s) && s.symbol && std::strcmp(s.symbol, "psx_test_sampled_here") == 0) found = true;
  }
  // Releases the target before the checks; without this the join would wait forever.
  state.store(2);
  target.join();
  EXPECT_GT(n, 0);
  EXPECT_TRUE(found);
}

}  // namespace
