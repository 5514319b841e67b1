// The boot timer's switch and line format; each variant in its own process
// (the switch is read once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "launcher/boot_timing.h"
#include "support/test_support.h"

namespace {

// Checks the boot timer from the outside by running this test binary again for each environment.
// The child marks one named, one null and one empty label, and is skipped unless
// LNG_BOOT_TIMING_CHILD is set, so a normal run prints no marks. The parent tests call run_child,
// which collects the child's timing lines from stderr, and then judge whether lines exist and how
// they are formatted.
TEST(BootTimingChild, Marks) {
  if (!std::getenv("LNG_BOOT_TIMING_CHILD")) GTEST_SKIP() << "runs as a child";
  launcher_boot_timing_mark("first");
  launcher_boot_timing_mark(nullptr);
  launcher_boot_timing_mark("");
}

std::string run_child(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> e = env;
  e["LNG_BOOT_TIMING_CHILD"] = "1";
  // Both switch variables are listed apart from the environment map, so a value set in the
  // developer's shell does not decide a case that leaves them out.
  auto r = psx_test::run_process("/proc/self/exe", {"--gtest_filter=BootTimingChild.Marks"}, e, "",
                                 {"PSX_LAUNCHER_BOOT_TIMING", "LNG_BOOT_TIMING"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string lines;
  size_t at = 0;
  while ((at = r.err.find("[boot-timing]", at)) != std::string::npos) {
    const size_t end = r.err.find('\n', at);
    // The + 1 keeps the newline, which LineFormat counts to get the number of lines.
    lines += r.err.substr(at, end - at + 1);
    at = end;
  }
  return lines;
}

TEST(BootTiming, SwitchRule) {
  struct Case {
    std::map<std::string, std::string> env;
    bool on;
  } cases[] = {
      {{}, false},
      {{{"LNG_BOOT_TIMING", ""}}, false},
      {{{"PSX_LAUNCHER_BOOT_TIMING", "0"}, {"LNG_BOOT_TIMING", "1"}}, false},
      {{{"PSX_LAUNCHER_BOOT_TIMING", ""}, {"LNG_BOOT_TIMING", "1"}}, true},
      {{{"PSX_LAUNCHER_BOOT_TIMING", "2"}, {"LNG_BOOT_TIMING", "0"}}, true},
  };
  for (const Case& c : cases) {
    const std::string out = run_child(c.env);
    EXPECT_EQ(!out.empty(), c.on) << out;
  }
}

// LNG_BOOT_TIMING=1 alone switches the timer on.
TEST(BootTiming, LineFormat) {
  const std::string out = run_child({{"LNG_BOOT_TIMING", "1"}});
  // Three lines; the null and the empty label print "?".
  size_t n = 0;
  for (char c : out) n += c == '\n';
  EXPECT_EQ(n, 3u) << out;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  first\n", 0), 0u) << out;
  size_t unnamed = 0;
  for (size_t at = 0; (at = out.find("ms  ?\n", at)) != std::string::npos; ++at) ++unnamed;
  EXPECT_EQ(unnamed, 2u) << out;
}

}  // namespace
