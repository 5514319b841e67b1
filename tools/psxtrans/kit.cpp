// The kit's setup commands: generate (the disc's boot executable translated
// into the project's generated folder, the BIOS fixture ROM's kernel into
// psxbrenmark/generated), ensure-toolchain and rebuild (configuring a build
// folder that has no cache).
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/cdrom/iso_reader.h"
#include "tools/psxtrans/commands.h"
#include "tools/psxtrans/unit.h"

namespace psxtrans {
namespace {

namespace fs = std::filesystem;

// JSON string body for the setup host's reader: it decodes a backslash and
// the character after it, and nothing else.
std::string json_text(const std::string& s) {
  // Each character is taken as unsigned, so the bytes of UTF-8 text (0x80 and up) pass unchanged;
  // as signed values they would compare below 0x20 and turn into blanks.
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c < 0x20 ? ' ' : static_cast<char>(c);
  }
  return out;
}

// Progress in the kit's line protocol (one JSON object a line, no blank
// after a colon), or plain lines without --json-progress.
class Progress {
 public:
  explicit Progress(bool json) : json_(json) {}
  void phase(const char* name, const std::string& message, double pct) {
    if (json_) {
      // Doubled braces are literal braces to fmt. The fraction is written with two decimals, so
      // 0.5 goes out as "pct":0.50.
      line(fmt::format(R"({{"event":"phase","phase":"{}","message":"{}","pct":{:.2f}}})", name, json_text(message), pct));
    } else {
      line("psxtrans: " + message);
    }
  }
  void log(const std::string& message) { event("log", message); }
  // In JSON mode errors share stdout with the other events, so the host reads them in order; in
  // plain mode they go to stderr.
  void error(const std::string& message) {
    if (json_) {
      event("error", message);
    } else {
      std::fprintf(stderr, "psxtrans: %s\n", message.c_str());
    }
  }
  void result(const std::string& output, const std::string& toolchain_bin) {
    if (json_) {
      // The optional field carries its own leading comma, so the object stays valid JSON whether
      // or not a toolchain folder is known.
      const std::string bin =
          toolchain_bin.empty() ? "" : fmt::format(R"(,"toolchain_bin":"{}")", json_text(toolchain_bin));
      line(fmt::format(R"({{"event":"result","message":"generated {}","output":"{}"{}}})", json_text(output),
                       json_text(output), bin));
    } else {
      line("psxtrans: generated " + output);
    }
  }

 private:
  void event(const char* kind, const std::string& message) {
    line(json_ ? fmt::format(R"({{"event":"{}","message":"{}"}})", kind, json_text(message)) : "psxtrans: " + message);
  }
  static void line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    // A piped stdout is normally block buffered; without the flush the host would see progress
    // only in bursts or at exit.
    std::fflush(stdout);
  }
  bool json_;
};

// The BOOT line of SYSTEM.CNF as a file name on the disc ("cdrom:\DIR\A.EXE;1"
// gives "DIR\A.EXE"); PSX.EXE when the disc has no SYSTEM.CNF.
std::string boot_file(PS1::ISOReader& disc) {
  std::vector<uint8_t> cnf(2048);
  const uint64_t n = disc.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
  // No bytes read means the default boot name. An empty return value is different: the file was
  // read but gave no boot name, which generate() reports as an error.
  if (n == 0) return "PSX.EXE";
  const std::string text(cnf.begin(), cnf.begin() + static_cast<long>(n));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // The position moves on before any continue, so skipped lines cannot stall the loop. A last
    // line without a line break ends at the text's size, which puts the position past the end and
    // stops the loop.
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // For an all-blank key the search gives npos and the erase empties the string; the next search
    // then gives npos again, and npos + 1 wraps to 0, a valid position in an empty string.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t\r") + 1);
    // The whole key must match, so a line whose key merely begins with BOOT is passed over.
    if (key != "BOOT" && key != "boot") continue;
    std::string value = line.substr(eq + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // The carriage return of a CRLF line goes here, as the split above cuts only at the line feed.
    value.erase(value.find_last_not_of(" \t\r") + 1);
    if (value.rfind("cdrom:", 0) == 0 || value.rfind("CDROM:", 0) == 0) value.erase(0, 6);
    while (!value.empty() && (value[0] == '\\' || value[0] == '/')) value.erase(0, 1);
    const size_t version = value.find(';');
    if (version != std::string::npos) value.erase(version);
    return value;
  }
  return "";
}

constexpr const char* kOpenBiosUnit = "OpenBIOS_dispatch.c";
constexpr const char* kRomBiosUnit = "SCPH1001_dispatch.c";

// The bin folder of the active toolchain pack, "" without one.
std::string active_toolchain_bin() {
  const char* pack = std::getenv("VORNIK_TOOLCHAIN_DIR");
  // An unset variable and an empty one both count as no pack; the null test has to come first.
  if (!pack || !*pack) return "";
  const std::string bin = platform::join_path(pack, "bin");
  return platform::is_directory(bin) ? bin : "";
}

// Creates missing parent folders, then writes the file. On failure it returns false and sets the
// error to the path with the reason, taken from the folder step if that failed, because the write
// is then skipped.
bool write_unit_file(const std::string& path, const std::string& text, std::string* error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::string why;
  if (ec || !platform::write_file_atomic(path, text, &why)) {
    *error = "cannot write " + path + ": " + (ec ? ec.message() : why);
    return false;
  }
  return true;
}

// Accepts a single file name only, since the marker is joined to the generated folder. Any ".." is
// refused, even inside a name such as a..b.
bool marker_ok(const std::string& m) {
  return !m.empty() && m.find('/') == std::string::npos && m.find('\\') == std::string::npos &&
         m.find("..") == std::string::npos;
}

}  // namespace

// Returns 0 on success, 2 for bad arguments, 3 when the disc or its executable cannot be used, and
// 1 for other failures. Both units are complete in memory before the first write, so a failed read
// leaves the existing generated files alone.
int generate(int argc, char** argv) {
  const Args args(argc, argv, {"--project-root", "--config", "--disc", "--bios", "--gen-marker"}, {"--json-progress"});
  Progress progress(args.flag("--json-progress"));
  const std::string root = args.value("--project-root"), config = args.value("--config"),
                    disc_path = args.value("--disc"), marker = args.value("--gen-marker");
  if (root.empty() || config.empty() || disc_path.empty() || marker.empty() || !args.unknown.empty()) {
    progress.error("usage: generate --project-root DIR --config FILE --disc FILE [--bios FILE] --gen-marker NAME "
                   "[--json-progress]");
    return 2;
  }
  if (!marker_ok(marker)) {
    progress.error(fmt::format("the generation marker '{}' must name one file in the generated folder", marker));
    return 2;
  }
  if (!platform::is_directory(root)) {
    progress.error("the project root is not a folder: " + root);
    return 1;
  }
  const std::string bios = args.value("--bios");
  std::string error;
  if (!bios.empty() && !platform::is_regular_file(bios)) {
    progress.error("the BIOS file is not there: " + bios);
    return 1;
  }

  progress.phase("config", "Reading " + config, 0.05);
  PSXBrenmarkV4::GameConfig game;
  try {
    game = PSXBrenmarkV4::load_game_config(config);
  } catch (const std::exception& e) {
    progress.error(e.what());
    return 1;
  }

  progress.phase("disc", "Reading the boot executable from " + disc_path, 0.15);
  PS1::ISOReader disc;
  if (!disc.Open(disc_path)) {
    progress.error("the disc image cannot be read: " + disc_path);
    return 3;
  }
  const std::string boot = boot_file(disc);
  PS1::ISOFileEntry entry;
  // The order matters: the entry holds meaningful values only after FindFile succeeds. The limit
  // is 2 MiB of console RAM plus the 2048-byte header of a PS-X EXE, 2099200 bytes in all.
  if (boot.empty() || !disc.FindFile(boot, entry) || entry.is_directory || entry.size > (2u << 20) + 2048) {
    progress.error(boot.empty() ? "SYSTEM.CNF names no boot executable" : "the disc has no usable " + boot);
    return 3;
  }
  std::vector<uint8_t> bytes(entry.size);
  // A short read counts as a failure, so a truncated image never reaches the translator.
  if (disc.ReadFile(boot, bytes.data(), bytes.size()) != entry.size) {
    progress.error("the disc's " + boot + " cannot be read");
    return 3;
  }
  UnitSource source;
  if (!read_exe_bytes(bytes, &source.game, &error)) {
    progress.error(boot + ": " + error);
    return 3;
  }
  // The BIOS is the disc-boot fixture ROM's kernel; without one the project
  // gets an empty registry. One registry at a time: the other unit goes.
  std::string bios_text = write_empty_bios_unit();
  const char* bios_unit = kOpenBiosUnit;
  if (!bios.empty()) {
    UnitSource rom;
    if (!read_fixture_rom(bios, &rom, &error)) {
      progress.error(error);
      return 1;
    }
    // The game is copied, not moved, because write_game_unit() below still needs it in the source.
    rom.game = source.game;
    rom.disc_boot = true;
    bios_text = write_bios_unit(rom);
    bios_unit = kRomBiosUnit;
  }

  progress.phase("translate", "Translating " + boot, 0.5);
  // The codegen settings must be filled in before write_game_unit() reads the source.
  fill_product_codegen(&source.codegen);
  const std::string game_text = write_game_unit(source);

  progress.phase("write", "Writing generated/" + marker, 0.9);
  const std::string game_out = platform::join_path(platform::join_path(root, "generated"), marker);
  const std::string bios_folder = platform::join_path(root, "psxbrenmark/generated");
  const std::string bios_out = platform::join_path(bios_folder, bios_unit);
  // The game unit goes first, and if it fails the BIOS unit is not attempted. The other BIOS unit
  // is removed only after both writes succeed.
  if (!write_unit_file(game_out, game_text, &error) || !write_unit_file(bios_out, bios_text, &error)) {
    progress.error(error);
    return 1;
  }
  for (const char* other : {kOpenBiosUnit, kRomBiosUnit}) {
    // Comparing pointers is enough, as bios_unit is always set from one of these two constants.
    // The result of the removal is ignored because the file is often not there.
    if (other != bios_unit) std::remove(platform::join_path(bios_folder, other).c_str());
  }
  progress.phase("done", "Generate complete", 1.0);
  progress.result(game_out, active_toolchain_bin());
  return 0;
}

// Only looks for the tools on PATH and installs nothing. Returns 0 when cmake and a C compiler are
// both found, otherwise 1 with the missing ones listed on stderr.
int ensure_toolchain(int argc, char** argv) {
  const Args args(argc, argv, {"--project-root"}, {});
  const bool cmake = !platform::find_on_path("cmake").empty();
  std::string compiler;
  for (const char* c : {"cc", "gcc", "clang"}) {
    // The first name found wins, so cc is preferred to gcc and gcc to clang.
    if (compiler.empty() && !platform::find_on_path(c).empty()) compiler = c;
  }
  if (!cmake || compiler.empty()) {
    std::fprintf(stderr, "psxtrans: not on PATH:%s%s\n", cmake ? "" : " cmake",
                 compiler.empty() ? (cmake ? " a C compiler (cc, gcc or clang)" : ", a C compiler (cc, gcc or clang)")
                                  : "");
    return 1;
  }
  std::printf("psxtrans: toolchain ready (cmake, %s)\n", compiler.c_str());
  return 0;
}

// Configures the build folder if needed, then builds one target. Returns 2 for bad arguments, 1
// when cmake cannot be started or configuring fails, and otherwise the exit code of the build
// itself.
int rebuild(int argc, char** argv) {
  const Args args(argc, argv,
                  {"--project-root", "--config", "--build-dir", "--target", "--exe-basename", "--disc", "--prune-after"},
                  {"--no-pgo", "--force-pgo", "--pgo-video"});
  const std::string dir = args.value("--build-dir"), target = args.value("--target");
  if (dir.empty() || target.empty() || !args.unknown.empty()) {
    std::fprintf(stderr, "usage: psxtrans rebuild --build-dir DIR --target NAME [...]\n");
    return 2;
  }
  if (args.flag("--force-pgo") || args.flag("--pgo-video") || args.has("--disc")) {
    std::printf("psxtrans: profile-guided optimisation is not available in this kit; building plainly\n");
    // Flushed so that the notice is out before cmake starts.
    std::fflush(stdout);
  }
  // A build folder without a cache is configured from the project first.
  if (!platform::is_regular_file(platform::join_path(dir, "CMakeCache.txt"))) {
    const std::string root = args.value("--project-root");
    if (root.empty()) {
      std::fprintf(stderr, "psxtrans: %s has no CMake cache and no --project-root was given\n", dir.c_str());
      return 2;
    }
    std::vector<std::string> configure{"cmake", "-S", root, "-B", dir};
    // The generator is fixed when a build folder is first configured, so Ninja can be chosen only
    // here; without it CMake picks its default.
    if (!platform::find_on_path("ninja").empty()) configure.insert(configure.end(), {"-G", "Ninja"});
    const platform::ProcessResult c = platform::run_process(configure, false);
    if (!c.started || c.exit_code != 0) {
      std::fprintf(stderr, "psxtrans: configuring %s failed\n", dir.c_str());
      return 1;
    }
  }
  const platform::ProcessResult r = platform::run_process({"cmake", "--build", dir, "--target", target}, false);
  // A process that never started has no exit code of its own to pass on.
  if (!r.started) {
    std::fprintf(stderr, "psxtrans: cmake could not be run\n");
    return 1;
  }
  return r.exit_code;
}

}  // namespace psxtrans
