// compile-overlays: every window of an overlay capture becomes one shared
// library of its functions (continuation mode), with its .ranges manifest,
// published into the overlay cache under the game's configuration hash.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/overlay_hash.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/hash.h"
#include "tools/psxtrans/capture.h"
#include "tools/psxtrans/commands.h"
#include "tools/psxtrans/emit.h"

namespace psxtrans {
namespace {

namespace fs = std::filesystem;

// The version and the tag are both part of the cache folder's name (cg10_ea3d3259), so changing
// either one starts a new folder and leaves older libraries unused.
constexpr int kCodegenVersion = 10;
constexpr uint32_t kCodegenTag = 0xEA3D3259;
constexpr size_t kMaxRanges = 16;

struct Range {
  uint32_t start, length;
};

// A function's translated words as runs, the first starting at its entry;
// empty when they need more than a manifest allows.
std::vector<Range> ranges_of(const Function& f) {
  // The addresses come in ascending order, so comparing with the last run is enough. Words at
  // 0x80010000, 0x80010004 and 0x80010010 become the runs {0x80010000, 8} and {0x80010010, 4}.
  std::vector<Range> out;
  for (uint32_t a : f.covered()) {
    if (!out.empty() && out.back().start + out.back().length == a) {
      out.back().length += 4;
    } else {
      out.push_back({a, 4});
    }
  }
  // A function with translated words below its entry is refused too, since its first run would
  // then not start at the entry.
  if (out.empty() || out.size() > kMaxRanges || out.front().start != f.start) return {};
  return out;
}

// One CRC over the runs in order, as if their bytes were joined; bytes in the gaps do not count.
// Each range must lie inside the image.
uint32_t ranges_crc(const CodeImage& image, const std::vector<Range>& ranges) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const Range& r : ranges) crc = crc32_update(crc, image.bytes.data() + (r.start - image.base), r.length);
  return ~crc;
}

// The game id names one folder of the cache.
bool game_id_ok(const std::string& id) {
  // The id becomes a path component, so a separator or a dot name would lead to another folder,
  // and a NUL would cut the path short in C calls. At most 63 characters pass.
  return !id.empty() && id.size() < 64 && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

struct Options {
  std::string captures, game_toml, include, out_dir, compiler, tcc;
};

// Skipped covers both a library that is already in the cache and a window that yields no function
// to emit; neither makes the command fail.
enum class Outcome { kPublished, kSkipped, kFailed };

// Handles one window at a time and keeps no state between them. It holds references to the options
// and the folder name, so both must outlive it.
class WindowCompiler {
 public:
  WindowCompiler(const Options& o, const std::string& folder) : o_(o), folder_(folder) {}

  Outcome compile(const CaptureWindow& w);

 private:
  bool build(const std::string& source, const std::string& library, std::string* log);

  const Options& o_;
  const std::string& folder_;
};

// True only when the compiler ran and exited with 0. With gcc, --no-undefined turns an unresolved
// symbol into a failure here instead of at load time.
bool WindowCompiler::build(const std::string& source, const std::string& library, std::string* log) {
  std::vector<std::string> argv;
  if (o_.compiler == "tcc") {
    argv = {o_.tcc.empty() ? "tcc" : o_.tcc, "-shared", "-I" + o_.include, "-o", library, source};
  } else {
    argv = {"gcc", "-std=c99", "-O2", "-fPIC", "-shared", "-Wl,--no-undefined", "-I" + o_.include,
            "-o", library, source};
  }
  const platform::ProcessResult r = platform::run_process(argv, true);
  *log = r.output;
  if (!r.started) *log = argv[0] + " could not be run";
  return r.started && r.exit_code == 0;
}

Outcome WindowCompiler::compile(const CaptureWindow& w) {
  // The name joins the window's offset and the CRC of its bytes, so different code seen at the
  // same offset gets its own library, while a repeated window maps to the same one.
  const std::string name = fmt::format("{:08X}_{:08X}", w.offset, crc32_compute(w.bytes.data(), w.bytes.size()));
  const std::string library = folder_ + "/" + name + ".so", manifest = folder_ + "/" + name + ".ranges";
  // The library is renamed into place last, so finding it means its manifest was published before
  // it.
  if (platform::path_exists(library)) return Outcome::kSkipped;

  // The window's offset becomes a KSEG0 address: 0x00098000 gives the base 0x80098000.
  const CodeImage image{0x80000000u | w.offset, w.bytes};
  const Program program = analyze(image, w.seeds, AnalysisOptions{false});
  std::set<uint32_t> emitted;
  // These point into program.functions, so program must stay alive and unchanged until the source
  // is written. Entry i here belongs to entry i of ranges.
  std::vector<const Function*> functions;
  std::vector<std::vector<Range>> ranges;
  for (const Function& f : program.functions) {
    if (!f.enterable(f.start)) continue;  // its first word is the interpreter's
    std::vector<Range> r = ranges_of(f);
    if (r.empty()) continue;
    functions.push_back(&f);
    ranges.push_back(std::move(r));
    emitted.insert(f.start);
  }
  if (functions.empty()) return Outcome::kSkipped;

  EmitOptions options;
  options.overlay = true;
  options.emitted = &emitted;
  // No text of a path or a capture reaches the source: a "*/" in it would end
  // the comment and the rest would be compiled into the library.
  std::string c =
      fmt::format("/* Overlay {}: translated by psxtrans from the window at 0x{:08X}. */\n", name, image.base);
  c += overlay_prelude() + "\n";
  // All prototypes come before the bodies, so a body can name a function defined later in the
  // source.
  for (const Function* f : functions) c += "void " + function_name(options, f->start) + "(CPUState* ctx);\n";
  c += "\n";
  for (const Function* f : functions) c += emit_function(image, *f, options) + "\n";

  std::string m = "# psxbrenmark overlay provenance hosted-v1\n";
  // Each F line gives an entry and the CRC of its code, and the R lines that follow give its runs,
  // such as "R 80010000 00000008".
  for (size_t i = 0; i < functions.size(); ++i) {
    m += fmt::format("F {:08X} {:08X}\n", functions[i]->start, ranges_crc(image, ranges[i]));
    for (const Range& r : ranges[i]) m += fmt::format("R {:08X} {:08X}\n", r.start, r.length);
  }

  // Built under temporary names in the folder; the manifest goes into place
  // first, then the library, which is what the runtime looks for.
  const std::string temp = fmt::format("{}/.{}.{}", folder_, name, getpid());
  // Staying in the target folder keeps the later renames within one file system, and the process
  // id keeps parallel runs from sharing temporary files.
  const std::string source = temp + ".c", temp_library = temp + ".so", temp_manifest = temp + ".ranges";
  std::string error, log;
  const auto cleanup = [&] {
    std::remove(source.c_str());
    std::remove(temp_library.c_str());
    std::remove(temp_manifest.c_str());
  };
  if (!platform::write_file_atomic(source, c, &error) || !platform::write_file_atomic(temp_manifest, m, &error)) {
    std::fprintf(stderr, "psxtrans: %s: cannot write: %s\n", name.c_str(), error.c_str());
    cleanup();
    return Outcome::kFailed;
  }
  if (!build(source, temp_library, &log)) {
    std::fprintf(stderr, "psxtrans: %s: %s failed:\n%s\n", name.c_str(), o_.compiler.c_str(), log.c_str());
    cleanup();
    return Outcome::kFailed;
  }
  // The library is renamed only if the manifest's rename succeeded. If the library's rename then
  // fails, the manifest is taken out again so that it does not stand alone.
  if (std::rename(temp_manifest.c_str(), manifest.c_str()) != 0 ||
      std::rename(temp_library.c_str(), library.c_str()) != 0) {
    std::fprintf(stderr, "psxtrans: %s: cannot publish into %s\n", name.c_str(), folder_.c_str());
    std::remove(manifest.c_str());
    cleanup();
    return Outcome::kFailed;
  }
  // The other two temporary files were renamed away, so only the source is left to delete.
  std::remove(source.c_str());
  std::printf("PSX_SHARD_PUBLISHED %s\n", platform::canonical_path(library).c_str());
  // Flushed per library, so a reader on a pipe sees each one as it is published.
  std::fflush(stdout);
  return Outcome::kPublished;
}

// For errors before any window is compiled. The result line is still printed, so a reader of
// stdout gets a count even then.
int fail(const std::string& message) {
  std::fprintf(stderr, "psxtrans: %s\n", message.c_str());
  std::printf("PSX_SHARD_RESULT ok=0 failed=1 skipped=0\n");
  return 1;
}

}  // namespace

// Returns 2 for a bad command line, 1 when the setup or at least one window fails, and 0
// otherwise, even if every window was skipped.
int compile_overlays(int argc, char** argv) {
  const Args args(argc, argv,
                  {"--captures", "--game-toml", "--recompiler", "--runtime-include", "--project-root", "--out-dir",
                   "--compiler", "--tcc"},
                  {"--cps"});
  Options o;
  const char* env_captures = std::getenv("PSX_OVERLAY_CAPTURES");
  const char* env_cache = std::getenv("PSX_OVERLAY_CACHE_DIR");
  // An option on the command line wins over the environment. An unset variable becomes an empty
  // string, which the check below rejects.
  o.captures = args.has("--captures") ? args.value("--captures") : env_captures ? env_captures : "";
  o.out_dir = args.has("--out-dir") ? args.value("--out-dir") : env_cache ? env_cache : "";
  o.game_toml = args.value("--game-toml");
  o.include = args.value("--runtime-include");
  o.compiler = args.value("--compiler");
  o.tcc = args.value("--tcc");
  if (!args.unknown.empty() || o.captures.empty() || o.out_dir.empty() || o.game_toml.empty() ||
      o.include.empty() || (o.compiler != "gcc" && o.compiler != "tcc")) {
    std::fprintf(stderr,
                 "usage: psxtrans compile-overlays --captures FILE --game-toml FILE --runtime-include DIR\n"
                 "                                 --out-dir DIR --cps --compiler gcc|tcc [--tcc FILE]\n"
                 "(PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR stand in for --captures and --out-dir)\n");
    return 2;
  }
  if (!args.flag("--cps")) {
    return fail("overlays are compiled in continuation mode only: the game code was built without --cps");
  }

  PSXBrenmarkV4::GameConfig game;
  try {
    game = PSXBrenmarkV4::load_game_config(o.game_toml);
  } catch (const std::exception& e) {
    return fail(o.game_toml + ": " + e.what());
  }
  if (!game_id_ok(game.id)) {
    return fail(fmt::format("{}: the game id '{}' cannot name a cache folder", o.game_toml, game.id));
  }
  std::vector<CaptureWindow> windows;
  std::string error;
  if (!read_capture(o.captures, &windows, &error)) return fail(o.captures + ": " + error);

  // The path carries the game, the compiler, the generator's version and the configuration hash. A
  // change in one of them selects another folder, so the check for an existing library does not
  // match output made under other settings.
  const std::string folder =
      fmt::format("{}/{}/{}/linux-x64/cg{}_{:08x}_gc{:08x}_f0", o.out_dir, game.id, o.compiler, kCodegenVersion,
                  kCodegenTag, PSXBrenmarkV4::overlay_codegen_config_hash(game));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder + ": " + ec.message());

  unsigned ok = 0, failed = 0, skipped = 0;
  WindowCompiler compiler(o, folder);
  // A failed window does not stop the loop; the rest are still compiled, and the failure shows in
  // the counts and the exit code.
  for (const CaptureWindow& w : windows) {
    switch (compiler.compile(w)) {
      case Outcome::kPublished: ++ok; break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kFailed: ++failed; break;
    }
  }
  std::printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
  return failed ? 1 : 0;
}

}  // namespace psxtrans
