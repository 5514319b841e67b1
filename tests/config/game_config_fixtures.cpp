/*
 * Supplies game.toml texts in three lists: texts refused with an exact message, texts the TOML
 * library itself rejects, and texts that load, plus one with a syntax error. Small builders put
 * together a complete [game] and [recompiler] pair, and a case adds or breaks one piece of it.
 * Each list ends with the widescreen cases of its kind, is built on the first call and is handed
 * out by reference. A {path} in a message marks the place of the config file's path. Where a text
 * holds two faults, the expected message fixes which check runs first.
 */
#include "game_config_fixtures.h"

#include <stdexcept>

namespace config_fixtures {

// Builds a [game] table with its addresses and sizes written out, so a load needs no EXE header
// and bin/GAME.EXE need not exist. The extra text lands inside this table, after stack_base, so it
// should hold plain keys; a table header in it would take over whatever follows. The added newline
// lets the next table start on its own line even when extra does not end in one.
std::string game(const std::string& extra) {
  return "[game]\nname = \"Test Game\"\nexe = \"bin/GAME.EXE\"\nload_address = \"80010000\"\n"
         "entry_pc = \"0x80010010\"\ntext_size = \"2000\"\nstack_base = \"801FFF00\"\n" +
         extra + "\n";
}

// Holds seeds, the one key whose absence is refused, so a case that passes extra keys is judged on
// those keys alone. Cases that test missing seeds write the table by hand instead. Further tables
// may be appended after the closing newline.
std::string recompiler(const std::string& extra) {
  return "[recompiler]\nseeds = \"seeds.toml\"\n" + extra + "\n";
}

namespace {

// With empty tables this is the "minimal" text of valid_fixtures(), which loads. A refusal of
// base(x) therefore comes from x and not from what stands before it.
std::string base(const std::string& tables) { return game() + recompiler() + tables; }

// Double brackets append one element to the array, so chained calls number the entries 0, 1 and so
// on in the order they are written. In "route duplicate" the second call is the one reported, as
// entry 1.
std::string route(const std::string& body) { return "[[runtime.warm_cd_routes]]\n" + body + "\n"; }

// "[[runtime.warm_cd_routes]] entry 0" is the first array element's label.
const std::string kEntry0 = "[[runtime.warm_cd_routes]] entry 0";
// Start of the message for a floor out of range; the case appends the value as it is printed.
// Values that do not fit in 32 unsigned bits appear in decimal, such as -1 and 4294967296, the
// others as eight hex digits, such as 0x0000FFFF. A prefix like the one in 0x80200000 is kept in
// the text although the range applies to the physical address.
const std::string kFloor =
    "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix "
    "allowed): ";

// Appends b behind a, so the local cases keep their order and the added ones follow. Both come in
// by value; a is changed and moved out as the result, so a caller's own vector is not touched.
template <typename T>
std::vector<T> joined(std::vector<T> a, std::vector<T> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the text parse_hex throws, as config_values_test.cpp checks it. The field is the dotted
// key, not the file, so there is no {path} here. Set overflow for digits that are valid but too
// many: 123456789 needs more than 32 bits. An empty value gives got '' and counts as having no
// digits.
std::string hex_msg(const std::string& field, const std::string& value, bool overflow = false) {
  return "config field '" + field + "': expected hex string, got '" + value + "' (" +
         (overflow ? "value does not fit in 32 bits" : "no hexadecimal digits") + ")";
}

}  // namespace

// Each entry is a name, a text and the full message expected. Some texts carry a second fault to
// pin the order of the checks: "exe checked before header values" also has a bad load_address, and
// "runtime after load_accel" also has debug_port = -1, yet the other fault is reported. Moving a
// check in the loader can therefore break cases that have nothing to do with its own rule. Numeric
// cases sit next to their limit, such as 65536 for debug_port and 639 for window_width.
const std::vector<Broken>& broken_fixtures() {
  // Built once, on the first call. That call must not come from another source file's static
  // initialiser, as kEntry0 and kFloor might not be constructed yet. Messages show whether a value
  // is lowercased before the comparison: controller "Analog" is quoted as 'analog', while
  // texture_filtering "Nearest" is quoted unchanged and refused for its capital. The patch alias
  // cases rely on 0x80010000, 0xA0010000 and 0x00010000 sharing the physical address 0x00010000,
  // which is what the message prints.
  static const std::vector<Broken> cases = joined<Broken>({
      // [game], in the order of its checks.
      {"no game block", recompiler(), "{path}: missing [game] (or [program]) block"},
      {"no exe or rom", "[game]\nname = \"x\"\n" + recompiler(), "{path}: [game] missing 'exe' or 'rom' field"},
      {"exe checked before header values",
       "[game]\nname = \"x\"\nload_address = \"zz\"\n" + recompiler(),
       "{path}: [game] missing 'exe' or 'rom' field"},
      {"no load_address, no header",
       "[game]\nname = \"x\"\nexe = \"missing.exe\"\nload_address_typo = \"1\"\n" + recompiler(),
       "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
      {"bad load_address", "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"zz\"\n" + recompiler(),
       hex_msg("game.load_address", "zz")},
      {"bad entry_pc",
       "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"80010000\"\nentry_pc = \"-\"\n" + recompiler(),
       hex_msg("game.entry_pc", "-")},
      {"no text_size, no header",
       "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"80010000\"\n" + recompiler(),
       "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
      {"bad text_size",
       "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"80010000\"\ntext_size = \"123456789\"\n" +
           recompiler(),
       hex_msg("game.text_size", "123456789", true)},
      {"bad stack_base",
       "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"1\"\ntext_size = \"1\"\nstack_base = \"\"\n" +
           recompiler(),
       hex_msg("game.stack_base", "")},
      {"bad disc_crc", game("disc_crc = \"zz\"") + recompiler(), hex_msg("game.disc_crc", "zz")},
      // [netplay] comes before [recompiler].
      {"local_viewport", game() + "[netplay]\nlocal_viewport = \"Vertical-Split\"\n",
       "[netplay] local_viewport must be \"vertical_split\", got 'vertical-split'"},
      {"local_viewport_aspect", base("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n"),
       "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
      {"aspect without viewport", base("[netplay]\nlocal_viewport_aspect = \"16:9\"\n"),
       "[netplay] local_viewport_aspect requires local_viewport"},
      // [recompiler]
      {"no recompiler block", game(), "{path}: missing [recompiler] block"},
      {"no seeds before other keys", game() + "[recompiler]\ndiscovery = \"bad\"\n",
       "{path}: [recompiler] missing 'seeds' field"},
      {"discovery case-sensitive", game() + recompiler("discovery = \"Reachable\""),
       "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
      {"patch address", base("[[recompiler.patch]]\nid = \"p\"\naddress = \"g\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       hex_msg("recompiler.patch.address", "g")},
      {"patch expected", base("[[recompiler.patch]]\nid = \"p\"\naddress = \"0\"\nexpected = \"g\"\nreplacement = \"0\"\n"),
       hex_msg("recompiler.patch.expected", "g")},
      {"patch replacement", base("[[recompiler.patch]]\nid = \"p\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"g\"\n"),
       hex_msg("recompiler.patch.replacement", "g")},
      {"patch empty id before alignment",
       base("[[recompiler.patch]]\nid = \"\"\naddress = \"80010002\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "recompiler.patch.id must not be empty"},
      {"patch unaligned",
       base("[[recompiler.patch]]\nid = \"p\"\naddress = \"80010002\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "{path}: recompiler patch 'p' address 0x80010002 is not instruction-aligned"},
      {"patch duplicate id",
       base("[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
            "[[recompiler.patch]]\nid = \"p\"\naddress = \"80020000\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "{path}: duplicate [[recompiler.patch]] id 'p'"},
      {"patch KSEG0/KUSEG alias",
       base("[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
            "[[recompiler.patch]]\nid = \"b\"\naddress = \"00010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "{path}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {"patch KSEG0/KSEG1 alias",
       base("[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
            "[[recompiler.patch]]\nid = \"b\"\naddress = \"A0010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
       "{path}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      // data_shards (step 13) before the function lists (step 14).
      {"data shard func", game() + recompiler("hot_funcs = [\"zz\"]") + "[data_shards]\nfuncs = [\"1\", \"q\"]\n",
       hex_msg("data_shards.funcs", "q")},
      {"mod entry funcs", game() + recompiler("mod_function_entry_funcs = [\"q\"]\nhot_funcs = [\"zz\"]"),
       hex_msg("recompiler.mod_function_entry_funcs", "q")},
      {"hot funcs", game() + recompiler("hot_funcs = [\"zz\"]"), hex_msg("recompiler.hot_funcs", "zz")},
      {"load charge funcs", game() + recompiler("load_charge_batch_funcs = [\"zz\"]"),
       hex_msg("recompiler.load_charge_batch_funcs", "zz")},
      // [load_accel.vsync_query]
      {"vsync query partial", base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\n"),
       "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
       "timer1_cache_addr must be set together"},
      {"vsync query hex",
       base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
            "timer1_ptr_addr = \"x\"\ntimer1_cache_addr = \"y\"\n"),
       hex_msg("load_accel.vsync_query.timer1_ptr_addr", "x")},
      {"event horizon sites",
       base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
            "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_sites = [\"s\"]\n"),
       hex_msg("load_accel.vsync_query.event_horizon_sites", "s")},
      {"event horizon extra sites",
       base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
            "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_extra_sites = [\"s\"]\n"),
       hex_msg("load_accel.vsync_query.event_horizon_extra_sites", "s")},
      // Runtime tables come last of all.
      {"runtime after load_accel", base("[runtime]\ndebug_port = -1\n[load_accel.vsync_query]\nfunc = \"1\"\n"),
       "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
       "timer1_cache_addr must be set together"},
      {"debug_port", base("[runtime]\ndebug_port = -1\n"), "[runtime] debug_port out of range (0..65535): -1"},
      {"debug_port high", base("[runtime]\ndebug_port = 65536\n"), "[runtime] debug_port out of range (0..65535): 65536"},
      {"controller", base("[runtime]\ncontroller = \"Analog\"\n"),
       "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"controller empty", base("[runtime]\ncontroller = \"\"\n"),
       "[runtime] controller must be 'digital' or 'dualshock', got ''"},
      {"instant max 0", base("[runtime]\ninstant_max_per_frame = 0\n"),
       "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"instant max 4097", base("[runtime]\ninstant_max_per_frame = 4097\n"),
       "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
      {"routes empty", base("[runtime]\nwarm_cd_routes = []\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"routes not array", base("[runtime]\nwarm_cd_routes = 3\n"), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"routes 17", [] {
         // A lambda called on the spot, because a list entry takes an expression and this text
         // needs a loop. It starts from the valid tables, so the number of routes is the one thing
         // wrong.
         std::string t = base("");
         // 17 is one more than allowed. Each route gets its own arm_lba, so the check for
         // duplicates could not be what refuses the text.
         for (int i = 0; i < 17; ++i) t += route("arm_lba = " + std::to_string(i) + "\nlbas = [1]");
         return t;
       }(),
       "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"route entry not table", base("[runtime]\nwarm_cd_routes = [{arm_lba = 1, lbas = [2]}, 5]\n"),
       "[[runtime.warm_cd_routes]] entries must be tables"},
      {"route without lbas", base(route("arm_lba = 1")), kEntry0 + " arm_lba and lbas are required"},
      {"route arm range", base(route("arm_lba = -1\nlbas = [1]")), kEntry0 + " arm_lba out of range: -1"},
      {"route arm high", base(route("arm_lba = 2147483648\nlbas = [1]")), kEntry0 + " arm_lba out of range: 2147483648"},
      {"route no lbas entries", base(route("arm_lba = 1\nlbas = []")), kEntry0 + " lbas must contain 1..64 entries"},
      {"route 65 lbas", base(route("arm_lba = 1\nlbas = [" + [] {
                                     // Collects the numbers 0 to 64, which makes 65 entries, one
                                     // above the limit of 64. Each number is valid as an LBA, so
                                     // the count alone is at fault.
                                     std::string s;
                                     // The separator goes before every number but the first, since
                                     // a TOML array may not begin with a comma. The brackets
                                     // around the choice are needed: + binds tighter than ?:, and
                                     // without them the number would be added to the empty string
                                     // alone.
                                     for (int i = 0; i < 65; ++i) s += (i ? ", " : "") + std::to_string(i);
                                     return s;
                                   }() + "]")),
       kEntry0 + " lbas must contain 1..64 entries"},
      {"route LBA range", base(route("arm_lba = 1\nlbas = [5, -2]")), kEntry0 + " LBA out of range: -2"},
      {"route budget", base(route("arm_lba = 1\nlbas = [5]\ninstant_max_per_frame = 4097")),
       kEntry0 + " instant_max_per_frame out of range (1..4096): 4097"},
      {"route duplicate", base(route("arm_lba = 1\nlbas = [5, 6]") + route("arm_lba = 1\nlbas = [5]")),
       "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 5"},
      {"old route duplicates array element 0",
       base("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [9]\n" + route("arm_lba = 7\nlbas = [9, 10]")),
       kEntry0 + " duplicates route arm 7 / first LBA 9"},
      {"old route label", base("[runtime.warm_cd_route]\narm_lba = 7\n"),
       "[runtime.warm_cd_route] arm_lba and lbas are required"},
      {"persist dir NUL", base("[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n"),
       "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"persist dir slash", base("[runtime]\noverlay_capture_persist_dir = \"/abs\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir backslash", base("[runtime]\noverlay_capture_persist_dir = '\\share'\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir drive", base("[runtime]\noverlay_capture_persist_dir = \"C:x\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir drive lower", base("[runtime]\noverlay_capture_persist_dir = \"c:/x\"\n"),
       "runtime.overlay_capture_persist_dir must be project-relative"},
      {"persist dir dotdot", base("[runtime]\noverlay_capture_persist_dir = \"a/../b\"\n"),
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"persist dir dotdot backslash", base("[runtime]\noverlay_capture_persist_dir = '..\\x'\n"),
       "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"floor negative", base("[runtime]\noverlay_region_floor = -1\n"), kFloor + "-1"},
      {"floor above 32 bits", base("[runtime]\noverlay_region_floor = 4294967296\n"), kFloor + "4294967296"},
      {"floor low", base("[runtime]\noverlay_region_floor = 0xFFFF\n"), kFloor + "0x0000FFFF"},
      {"floor high", base("[runtime]\noverlay_region_floor = 0x200000\n"), kFloor + "0x00200000"},
      {"floor string high", base("[runtime]\noverlay_region_floor = \"80200000\"\n"), kFloor + "0x80200000"},
      {"floor string hex", base("[runtime]\noverlay_region_floor = \"x\"\n"), hex_msg("runtime.overlay_region_floor", "x")},
      {"native block", base("[runtime]\noverlay_native_block = [\"1\", \"t\"]\n"),
       hex_msg("runtime.overlay_native_block", "t")},
      {"tessaly early", base("[tessaly_timing]\nextra_early = 61\n"), "[tessaly_timing] extra_early out of range (0..60): 61"},
      {"tessaly late", base("[tessaly_timing]\nextra_late = -1\n"), "[tessaly_timing] extra_late out of range (0..60): -1"},
      {"supersampling", base("[video]\nsupersampling = 5\n"), "[video] supersampling out of range (1..4): 5"},
      {"window_width", base("[video]\nwindow_width = 639\n"), "[video] window_width out of range (640..7680): 639"},
      {"texture_filtering", base("[video]\ntexture_filtering = \"Nearest\"\n"),
       "[video] texture_filtering must be \"nearest\" or \"bilinear\": Nearest"},
      {"fmv_filter", base("[video]\nfmv_filter = \"lanczos\"\n"),
       "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
      {"renderer", base("[video]\nrenderer = \"d3d\"\n"),
       "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
      {"crt_filter", base("[video]\ncrt_filter = \"pvm\"\n"),
       "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
      {"no-xa hold low", base("[video]\nfmv_skip_no_xa_hold = 3\n"), "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"no-xa hold high", base("[video]\nfmv_skip_no_xa_hold = 3601\n"), "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"vsync case", base("[video]\nvsync = \"On\"\n"), "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
      {"interpolation 60", base("[video]\nframe_interpolation_fps = 60\n"),
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"interpolation -1", base("[video]\nframe_interpolation_fps = -1\n"),
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      // Checked whole: the low 32 bits of these would pass (4 and 90).
      {"no-xa hold beyond 32 bits", base("[video]\nfmv_skip_no_xa_hold = 4294967300\n"),
       "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"interpolation beyond 32 bits", base("[video]\nframe_interpolation_fps = 4294967386\n"),
       "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"aspect", base("[video]\naspect_ratio = \"3:4\"\n"),
       "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 3:4"},
      {"buffer_ms", base("[audio]\nbuffer_ms = 29\n"), "[audio] buffer_ms out of range (30..500): 29"},
      {"hybrid", base("[controller]\np1_mode = \"Hybrid\"\n"),
       "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
       "game.toml value. Use \"analog\" or \"digital\" here."},
      {"deadzone", base("[controller]\ndeadzone = 32768\n"), "[controller] deadzone out of range (0..32767): 32768"},
      {"multitap_port", base("[controller]\nmultitap_port = 3\n"), "[controller] multitap_port must be 1 or 2, got 3"},
      {"anti_deadzone", base("[controller]\nanti_deadzone = -1\n"), "[controller] anti_deadzone out of range (0..32767): -1"},
      // Table order: [localization], [runtime], [tessaly_timing], [video], [audio], [controller].
      {"video before controller", base("[controller]\nmultitap_port = 3\n[video]\nsupersampling = 0\n"),
       "[video] supersampling out of range (1..4): 0"},
  }, widescreen_broken_fixtures());
  // The list is static, so the reference and references to its entries stay valid until the
  // program ends. To add a case, place it with the table it tests; the widescreen cases come from
  // their own function and follow at the end.
  return cases;
}

// Missing keys and wrong types for which the loader has no message of its own. An entry has just a
// name and a text, because the wording belongs to the library and is not pinned. If the loader
// gains a check of its own for one of these, the case belongs in broken_fixtures() with its
// message.
const std::vector<LibraryError>& library_error_fixtures() {
  // Types are not converted: 1 is no boolean for fast_boot and no float for pgxp_tolerance, and
  // 4370.0 is no integer for debug_port. In "exe integer" a usable rom does not help, as the bad
  // exe is not passed over. Lines such as runtime = "x" stand before the first table header,
  // because after one they would be keys of that table. The event_horizon_any case sets the five
  // addresses first, so that the check for a partial set does not stop it.
  static const std::vector<LibraryError> cases = joined<LibraryError>({
      {"missing name", "[game]\nexe = \"e\"\n" + recompiler()},
      {"game not a table", "game = 3\n" + recompiler()},
      {"load_address integer", "[game]\nname = \"x\"\nexe = \"e\"\nload_address = 0x80010000\n" + recompiler()},
      {"players string", game("players = \"2\"") + recompiler()},
      {"exe integer", "[game]\nname = \"x\"\nexe = 1\nrom = \"r\"\n" + recompiler()},
      {"discs element", game("discs = [\"a\", 2]") + recompiler()},
      {"id integer", game("id = 5") + recompiler()},
      {"strict string", game() + recompiler("strict = \"yes\"")},
      {"patch missing replacement", base("[[recompiler.patch]]\nid = \"p\"\naddress = \"0\"\nexpected = \"0\"\n")},
      {"patch not array", game() + recompiler("patch = 1")},
      {"required_tracks string", base("[netplay]\nrequired_tracks = \"2\"\n")},
      {"offer_vulkan integer", base("[video]\noffer_vulkan = 1\n")},
      {"vsync query not table", base("[load_accel]\nvsync_query = 1\n")},
      {"event_horizon_any string",
       base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
            "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_any = \"yes\"\n")},
      {"runtime not table", "runtime = \"x\"\n" + base("")},
      {"fast_boot integer", base("[runtime]\nfast_boot = 1\n")},
      {"debug_port float", base("[runtime]\ndebug_port = 4370.0\n")},
      {"floor boolean", base("[runtime]\noverlay_region_floor = true\n")},
      {"pgxp_tolerance integer", base("[video]\npgxp_tolerance = 1\n")},
      {"scanline_strength integer", base("[video]\nscanline_strength = 1\n")},
      {"language element not table", base("[localization]\nlanguages = [\"en\"]\n")},
      {"language label integer", base("[localization]\nlanguages = [{code = \"en\", label = 3}]\n")},
      {"route lbas strings", base(route("arm_lba = 1\nlbas = [\"5\"]"))},
      {"route budget float", base(route("arm_lba = 1\nlbas = [5]\ninstant_max_per_frame = 2.0"))},
      {"old route not table", base("[runtime]\nwarm_cd_route = 3\n")},
      {"tessaly not table", "tessaly_timing = 1\n" + base("")},
      {"p1_mode integer", base("[controller]\np1_mode = 1\n")},
  }, widescreen_library_error_fixtures());
  // Same lifetime as the list in broken_fixtures(): built once and valid until the program ends.
  return cases;
}

// Texts that must load, each found by name through valid(). Names should be unique, since the
// search stops at the first match. Several are the counterpart of a refused case: 65535 for
// debug_port, 4 and 3600 for fmv_skip_no_xa_hold and 90 for frame_interpolation_fps are the last
// values inside limits that broken_fixtures() tests from the outside. When a limit moves, both
// lists have to follow.
const std::vector<Named>& valid_fixtures() {
  // "header fallback" leaves out load_address, which is refused when no EXE header can be read, so
  // it needs a real boot.exe beside the config. The routes share an arm or a first LBA but not
  // both: 7/9, 7/10 and 8/9 are three different keys. The persist dir a/..b passes because ..b is
  // a name and no step upwards, and 1:x because a drive needs a letter. The five vsync query
  // addresses may be missing together, as "vsync query sites only" shows.
  static const std::vector<Named> cases = joined<Named>({
      {"minimal", base("")},
      {"program only",
       "[program]\nname = \"Test Game\"\nexe = \"bin/GAME.EXE\"\nload_address = \"80010000\"\n"
       "entry_pc = \"0x80010010\"\ntext_size = \"2000\"\nstack_base = \"801FFF00\"\n" + recompiler()},
      {"game and program", game() + "[program]\nname = \"Other\"\n" + recompiler()},
      {"exe and rom", game("rom = \"other.bin\"") + recompiler()},
      {"rom only", "[game]\nname = \"x\"\nrom = \"SLUS_099.31\"\nload_address = \"1\"\nentry_pc = \"1\"\n"
                   "text_size = \"1\"\nstack_base = \"1\"\n" + recompiler()},
      {"header fallback", "[game]\nname = \"x\"\nexe = \"boot.exe\"\n" + recompiler()},
      {"stack from header only",
       "[game]\nname = \"x\"\nexe = \"boot.exe\"\nload_address = \"80020000\"\nentry_pc = \"80020004\"\n"
       "text_size = \"800\"\n" + recompiler()},
      {"entry from load address",
       "[game]\nname = \"x\"\nexe = \"missing.exe\"\nload_address = \"80030000\"\ntext_size = \"1000\"\n" +
           recompiler()},
      {"discs",
       game("players = 4294967298\nid = \"SLUS-00000\"\nregion = \"NTSC-U\"\ndiscs = [\"d1.cue\", \"/abs/d2.chd\"]\n"
            "disc = \"ignored.cue\"\ndisc_serials = [\"SLUS-1\", \"slus-2\"]\ndisc_crc = \"0xDEADBEEF\"\n"
            "disc_sha1 = \"ABCDEF0123\"") +
           recompiler()},
      {"empty discs", game("discs = []\ndisc = \"one.cue\"") + recompiler()},
      {"single disc", game("disc = \"one.cue\"") + recompiler()},
      {"recompiler",
       game() + recompiler("bios_thunks = \"thunks.toml\"\nbios_config = \"/etc/bios.toml\"\nout_dir = \"out\"\n"
                           "strict = false\ndiscovery = \"reachable\"\nout_stem = \"stem\"\n"
                           "mod_function_entry_funcs = [\"80010000\", \"80010000\"]\nhot_funcs = [\"1\", \"2\"]\n"
                           "load_charge_batch = true\nload_charge_batch_funcs = [\"3\"]") +
           "[[recompiler.patch]]\nid = \"b\"\naddress = \"80020000\"\nexpected = \"1\"\nreplacement = \"2\"\n"
           "note = \"later\"\n"
           "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"3\"\nreplacement = \"4\"\n"},
      {"charge batch copies hot funcs", game() + recompiler("hot_funcs = [\"1\", \"2\"]\nload_charge_batch = true")},
      {"charge batch off", game() + recompiler("hot_funcs = [\"1\"]\nload_charge_batch = false")},
      {"rom stem", "[game]\nname = \"x\"\nrom = 'cd\\SLUS_099.31'\nload_address = \"1\"\nentry_pc = \"1\"\n"
                   "text_size = \"1\"\nstack_base = \"1\"\n" + recompiler()},
      {"netplay",
       base("[netplay]\nrequire_cue = true\nrequired_tracks = -3\nrequired_leadout_lba = 0\n"
            "required_disc_fp = \"ABCDEF\"\nrequired_disc_fps = [\"AA\", \"bB\"]\n"
            "local_viewport = \"VERTICAL_SPLIT\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"
            "[video]\noffer_vulkan = true\n[data_shards]\nfuncs = [\"80040000\", \"0x80050000\"]\n")},
      {"netplay empty aspect", base("[netplay]\nlocal_viewport_aspect = \"\"\n")},
      {"vsync query",
       base("[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
            "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\nevent_horizon_sites = [\"10\", \"20\"]\n"
            "event_horizon_extra_sites = [\"30\"]\nevent_horizon_any = true\n")},
      {"vsync query sites only", base("[load_accel.vsync_query]\nevent_horizon_sites = [\"10\"]\nevent_horizon_any = true\n")},
      {"load_accel without vsync_query", base("[load_accel]\nother = 1\n")},
      {"runtime",
       base("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n"
            "languages = [{code = \"en\"}, {code = \"ja\", label = \"Japanese\"}, {label = \"x\"}, {code = \"\"}]\n"
            "[runtime]\ndebug_port = 65535\nwindow_title = \"Title\"\ncontroller = \"DualShock\"\n"
            "memcard_dir = \"cards\"\ndisc_speed = \"Instant\"\ninstant_max_per_frame = 4096\n"
            "fast_boot = true\nopenbios = false\nbios_hle = false\nbios_hle_keep_intro = true\n"
            "hle_scheduler = false\noverlay_cache = true\noverlay_capture_history = true\n"
            "overlay_capture_persist_dir = \"a/..b\"\nturbo_loads = false\noffer_turbo_loads = true\n"
            "turbo_audio_sink = true\nidle_skip = true\noverlay_autocompile_cmd = \"\"\n"
            "overlay_autocompile_cmd_tcc = \"tcc run\"\noverlay_backend = \"tcc\"\n"
            "overlay_region_floor = 0xA0100000\noverlay_native_block = [\"80011000\", \"80011000\"]\n"
            "[tessaly_timing]\nmode = \"FAST\"\nextra_early = 60\nextra_late = 0\n"
            "[video]\nsupersampling = 4\nwindow_width = 7680\nantialiasing = false\n"
            "texture_filtering = \"bilinear\"\nfmv_filter = \"bicubic\"\nrenderer = \"software\"\n"
            "offer_vulkan = true\ngeometry_correction = true\nperspective_texturing = true\n"
            "pgxp_cpu_mode = true\npgxp_tolerance = 1.5\ncrt_filter = \"trinitron\"\nscanlines = true\n"
            "scanline_strength = 2.5\nauto_skip_fmv = true\noffer_skip_fmv = false\n"
            "fmv_skip_total_table = 4294967295\nfmv_skip_movie_id = 7\nfmv_skip_end_total = 9\n"
            "fmv_skip_no_xa = true\nfmv_skip_no_xa_hold = 3600\nlow_latency_input = false\n"
            "vsync = \"vsync\"\nframe_interpolation = true\nframe_interpolation_fps = 90\n"
            "offer_frame_interpolation = false\naspect_ratio = \"32:18\"\n"
            "[audio]\nbuffer_ms = 500\nspu_hq = true\n"
            "[controller]\ndefault_analog = false\np2_mode = \"analog\"\np1_device = \"\"\n"
            "p2_device = \"pad\"\nlock_mode = true\nlock_device = true\ndeadzone = 0\nmultitap_port = 2\n"
            "multitap_analog = false\nlegacy_pad_config = true\nanti_deadzone = 32767\n")},
      {"runtime language override", base("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\nlanguages = \"ja\"\n[runtime]\nlanguage = \"es\"\n")},
      {"routes",
       base("[runtime.warm_cd_route]\narm_lba = 7\nlbas = [9]\n" + route("arm_lba = 7\nlbas = [10, 11]\ninstant_max_per_frame = 1") +
            route("arm_lba = 8\nlbas = [9]"))},
      {"floor forms", base("[runtime]\noverlay_region_floor = \"80010000\"\n")},
      {"floor integer", base("[runtime]\noverlay_region_floor = 0x10000\n")},
      {"persist empty", base("[runtime]\noverlay_capture_persist_dir = \"\"\n")},
      {"persist colon", base("[runtime]\noverlay_capture_persist_dir = \"1:x\"\n")},
      {"scanline low", base("[video]\nscanline_strength = -0.25\nvsync = \"immediate\"\nfmv_skip_no_xa_hold = 4\n")},
      {"scanline nan", base("[video]\nscanline_strength = nan\n")},
      {"controller modes", base("[controller]\np1_mode = \"joystick\"\np2_analog = false\n")},
      {"empty widescreen", base("[widescreen]\n")},
  }, widescreen_valid_fixtures());
  // The static list also backs the references valid() returns, so it has to outlive the call.
  return cases;
}

// Looks a text up by its exact name and returns a reference into the static list, so no copy is
// made and the caller may keep it. The search is linear, which is enough for a list of this size.
const std::string& valid(const std::string& name) {
  for (const auto& f : valid_fixtures())
    if (f.name == name) return f.toml;
  // A misspelt name throws here with the name in the message. Returning an empty text instead
  // would let the test go on and fail later with a misleading error about a missing [game] block.
  throw std::out_of_range("no fixture " + name);
}

// The second equals sign makes the whole text unreadable, although the tables before it are
// complete. Parsing comes before the checks on tables and values, so this stands apart from the
// lists, whose texts are well-formed TOML.
const std::string& syntax_error_fixture() {
  // Static, because the function returns a reference; an ordinary local string would be gone by
  // the time the caller read it.
  static const std::string text = game() + recompiler() + "[video]\nsupersampling = = 2\n";
  return text;
}

}  // namespace config_fixtures
