// Test tooling of the launcher's scripted driver: a runner that starts an
// executable with LNG_SCRIPT on the test display under a time limit and
// decodes the shots it took; virtual-pad commands for the driver's test
// hook ("vpad:add NAME", "vpad:button I B 0|1", "vpad:axis I A V",
// "vpad:remove I"), the mouse wheel ("wheel:X,Y,N") and the text probe
// ("texts": the next frame's texts on stderr), which the product never
// installs.
#ifndef PSX_TESTS_SUPPORT_LAUNCHER_SCRIPT_H
#define PSX_TESTS_SUPPORT_LAUNCHER_SCRIPT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace launcher_test {

// An RGB image read back from a shot.
struct Shot {
  std::string path;
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* pixel(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

// The PNG at path as 8-bit RGB; width 0 when it cannot be read.
Shot decode_shot(const std::string& path);

struct ScriptRun {
  int exit_code = -1;  // exit status, or 128 + signal
  bool timed_out = false;
  std::string out, err;
  std::vector<Shot> shots;  // every "[dbg] shot -> PATH (WxH)" line, decoded
};

struct ScriptRunOptions {
  std::map<std::string, std::string> env;  // more variables (PATH: see path_without_desktop_pickers)
  std::vector<std::string> unset;          // variables removed
  std::string cwd;
  int timeout_ms = 60000;
  int signal = 0;           // sent to the process once stderr holds signal_when
  std::string signal_when;
};

// Where the launcher puts its controls, as driver commands: the dashboard of
// an 1100 x 880 window, and the controller view of an 1100 x 1024 window.
inline constexpr const char* kPlay = "click:970,818";
inline constexpr const char* kTallWindow = "size:1100x1024";
inline constexpr const char* kSourceCombo = "click:247,190";
inline constexpr const char* kThirdSourceItem = "click:191,292";  // None, Keyboard, the first pad
inline constexpr const char* kDeadzonePlus = "click:249,232";
inline constexpr const char* kRewindPadCell = "click:879,808";
inline constexpr const char* kTallPlay = "click:970,962";

// What the runtime prints when the booted program has run to its end.
inline constexpr const char* kRunEnd = "psxbrenmark runtime: execution completed, PC=0x00000000\n";

// Variables of a test's own environment that would change the product's
// road (the launcher skipped or sized, boot timing, the video driver, the
// setup host's project root and forced setup).
extern const std::vector<std::string> kProductRoadUnset;

// Driver commands joined into one LNG_SCRIPT value.
std::string join_script(const std::vector<std::string>& commands);

// A text typed as the driver types it: 31 bytes a command.
std::vector<std::string> typed(const std::string& text);

// Runs exe with args and LNG_SCRIPT = script, on the display of the tests.
ScriptRun run_launcher_script(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& script, const ScriptRunOptions& options = {});

// Fails on a time-out, and on "[dbg] unknown" and "shot FAILED" lines
// other than those containing one of the expected texts.
::testing::AssertionResult script_ran_cleanly(const ScriptRun& run, const std::vector<std::string>& expected = {});

// The driver's test commands: the virtual pads', "wheel:X,Y,N" (the
// pointer to X, Y, then N wheel notches, negative scrolling down) and
// "texts" (the texts the next frame draws up to the end of its first popup
// or tooltip, that one's included, printed to stderr between kTextsBegin and
// kTextsEnd); non-zero when the command was one of them.
int driver_test_command(const char* command);
inline constexpr const char* kTextsBegin = "[dbg] texts {\n";
inline constexpr const char* kTextsEnd = "[dbg] texts }\n";
// The frames' texts the "texts" commands of a run printed, in order.
std::vector<std::string> probed_texts(const ScriptRun& run);
// Installs those commands as the driver's test hook.
void install_virtual_pad_commands();
// Detaches the pads those commands attached.
void remove_virtual_pads();

}  // namespace launcher_test

#endif
