// game.toml fixtures of the [widescreen] tables: one broken file per message,
// in the order of the loader's checks, the library's own errors and the
// valid files the value tests load.
#include <string>
#include <utility>
#include <vector>

#include "game_config_fixtures.h"

namespace config_fixtures {

namespace {

// The tables go last, so a caller may leave an unfinished table open at the end. A bare key in
// TOML belongs to the header above it, so a top-level key can't be passed here. The fixture that
// needs one puts its line in front of base("") instead.
std::string base(const std::string& tables) { return game() + recompiler() + tables; }
// The added newline ends the caller's last line, so keys are passed without one. The text may open
// further headers, as the full valid file does, but plain [widescreen] keys must then come before
// them, or they would fall into the later table.
std::string wide(const std::string& keys) { return base("[widescreen]\n" + keys + "\n"); }
// A key named after a subtable gives the wrong-type cases: cull("keep = [1]") puts a number where
// an entry table belongs, and cull("angle = \"x\"") a string where an array belongs.
std::string cull(const std::string& keys) { return base("[widescreen.cull]\n" + keys + "\n"); }
std::string bg2d(const std::string& keys) { return base("[widescreen.bg2d]\n" + keys + "\n"); }

// The field is the full dotted name and the value is quoted just as the file has it. For an array,
// the value is the first element that doesn't parse, so [\"1\", \"z\"] expects z under the array's
// name, without an index.
std::string hex_msg(const std::string& field, const std::string& value) {
  // Unlike the messages written out below, this one has no {path} prefix, and the fixtures rely on
  // that difference.
  return "config field '" + field + "': expected hex string, got '" + value + "' (no hexadecimal digits)";
}

using Lines = std::vector<std::pair<std::string, std::string>>;

// An aspect-cone table with every required key, each line replaced by the
// one given for its key (an empty line drops the key), then `sites` (the
// default: one SLT site with its threshold).
std::string cone(const Lines& changes, const std::string& sites = "") {
  // These defaults must pass the checks together, so that a fixture fails for its own change
  // alone: the addresses are even, the registers lie below 32, the masks 1, 2 and 4 share no bit,
  // and the reserve of 1 is smaller than the smallest capacity, 4. Changing one default can alter
  // what other fixtures report; a reserve of 4, for example, would break the first queue in nearly
  // all of them.
  const std::pair<const char*, const char*> keys[] = {
      {"forward_addr", "forward_addr = \"800A0000\""},
      {"object_type_offset", "object_type_offset = 16"},
      {"object_reg", "object_reg = 4"},
      {"x_reg", "x_reg = 5"},
      {"z_reg", "z_reg = 6"},
      {"y_reg", "y_reg = 7"},
      {"hysteresis_pixels", "hysteresis_pixels = 20"},
      {"queue_reserve", "queue_reserve = 1"},
      {"queue_count_addrs", "queue_count_addrs = [\"800B0000\", \"800B0002\", \"800B0004\"]"},
      {"queue_capacities", "queue_capacities = [4, 8, 8]"},
      {"queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"4\"]"},
  };
  // The header comes before the key lines and the sites after them, because a [[...sites]] header
  // would claim any key that followed it.
  std::string text = "[widescreen.cull.aspect_cone]\n";
  // The lines come out in the order of the table above, whatever the order of the changes. A
  // change whose key isn't in that table is silently dropped, so a misspelt key yields a cone
  // without the intended fault.
  for (const auto& [key, line] : keys) {
    std::string chosen = line;
    // The scan doesn't stop at a match, so if a key is given twice the last line wins.
    for (const auto& [k, l] : changes) {
      // k is a std::string, so this compares the text and not the pointers. The line replaces the
      // default whole and must repeat the key name: cone("y_reg", "y_reg = 32").
      if (k == key) chosen = l;
    }
    // A dropped key still adds its newline, which leaves a blank line that TOML ignores.
    text += chosen + "\n";
  }
  // An empty argument selects the default site, so a cone without sites has to be asked for with
  // text that isn't empty: "\n" adds just a blank line, and "sites = []\n" sets the key in the
  // cone table, which is still open here. The default word 00A4102A has opcode 0 and function
  // 0x2A, which is SLT. It compares two registers and holds no immediate, so the site must bring
  // its own cosine_threshold.
  text += sites.empty() ? "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"00A4102A\"\n"
                          "cosine_threshold = 512\n"
                        : sites;
  return base(text);
}
// For a single changed key; the default site stays. Cases with two changes build the Lines list
// themselves.
std::string cone(const std::string& key, const std::string& line) { return cone(Lines{{key, line}}); }
// Keeps the default keys and swaps the sites. Lines{} is spelled out because a bare {} would fit
// the string parameter of the other overload as well.
std::string cone_sites(const std::string& sites) { return cone(Lines{}, sites); }

// Each call opens one more array entry, so results can be joined with + to give several sites, as
// the duplicate case does. The body needs no final newline.
std::string cone_site(const std::string& body) { return "[[widescreen.cull.aspect_cone.sites]]\n" + body + "\n"; }

// In this header and the next two, the double brackets append an entry each time they appear. The
// duplicate cases repeat the header with an address that differs just in its top bits: 80010000
// and A0010000 share the low 29 bits, 00010000, and are expected to collide. The message names the
// second address as it was written.
const std::string kKeep = "[[widescreen.cull.keep]]\n";
const std::string kAngle = "[[widescreen.cull.angle]]\n";
const std::string kBound = "[[widescreen.signed_x_bound]]\n";
// Prefix for faults of the cone table itself; faults of a single site use the next one. {path}
// stays in the string as a plain marker.
const std::string kConeMsg = "{path}: [widescreen.cull.aspect_cone] ";
const std::string kSiteMsg = "{path}: [[widescreen.cull.aspect_cone.sites]] ";
// The opcode sits in the top six bits. 10000003 has opcode 4, BEQ, and is refused, while 2C410140
// has 0x0B, SLTIU, and gets past this check to the one on result.
const std::string kKeepWord = "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
// The refused words each break one part of the pattern: 24020000 and 24020400 hold 0 and 1024,
// just outside the range, 24028001 has bit 15 set, 24620200 reads register 3 instead of zero, and
// 34020200 is ORI. The last one also has an unaligned address, which shows that the word is
// checked before the alignment.
const std::string kAngleWord =
    "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
// SLTI carries a threshold in its low 16 bits, so 28820200 passes without the key, with 512.
// 28820400 gives 1024 and 2882FFFF gives -1, both out of range. A key that is present is checked
// too: 1024 beside the good immediate 512 still fails.
const std::string kCosine = kSiteMsg + "cosine_threshold must be in [1, 1023] (and is required for SLT)";
// The unsigned forms 00A4102B and 2C820200 are refused here although a keep entry accepts SLTU and
// SLTIU. 00A4106A is SLT with a shift field of 1 and is refused as well, while the valid file has
// a keep entry with that same bit set, 0041106A.
const std::string kSigned = kSiteMsg + "expected must be signed SLTI or SLT";

}  // namespace

// Each entry gives a name, the whole file text and the exact message expected. The strings below
// are messages that several entries share.
std::vector<Broken> widescreen_broken_fixtures() {
  // The limits are tried from both sides: 99 and 401 fail here, while 100 and 400 appear in the
  // valid files.
  const std::string edge = "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]";
  // Either key alone is an error. The address-alone case also has an edge scale of 5, so it fixes
  // that the pairing is checked before the scale.
  const std::string gate = "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together";
  // Equal ends count as empty. The pair 80000000 to 7FFFFFFF must fail and 7FFFFFFF to 80000000
  // must load, which holds only for an unsigned comparison; a signed one would see 80000000 as
  // negative and swap the two results.
  const std::string range = "{path}: [widescreen] nw_left_hud_packet range is empty or reversed";
  // 256 is still allowed, as the valid file shows. 4294967301 is 2^32 + 5, so the range has to be
  // tested before the value is narrowed to 32 bits, or it would pass as 5.
  const std::string guard = "{path}: [widescreen.cull] guard_pixels must be in [0, 256]";
  // 4294967297 is 2^32 + 1 and would pass as 1 if it were narrowed first. The word is checked
  // before the result, so an entry with both wrong expects the word's message.
  const std::string keep_result = "{path}: [[widescreen.cull.keep]] result must be 0 or 1";
  // A negative capacity has a message of its own that comes first: [0, 8, -1] expects the
  // non-negative message although the 0 stands earlier. 4294967304 is 2^32 + 8 and must not pass
  // as 8.
  const std::string capacity = kConeMsg + "queue_capacities values must be in [1, 32767]";
  // Two masks overlap when they share a bit, as 3 and 2 share bit 1. The queues are checked one
  // after another, capacity before overlap: with a third capacity of 0, masks 3, 2, 4 report the
  // overlap at queue 2, but masks 1, 2, 1 report the capacity, since their clash appears only at
  // queue 3.
  const std::string overlap = kConeMsg + "queue_type_masks must not overlap";
  // This message has no {path} prefix either. 0, -5 and 2^32 are refused and 4294967295 is the
  // largest value that loads. The counts are range-checked before the power-of-two test: ring_cols
  // = 48 with layer_count = 0 expects the message for layer_count.
  auto bg = [&](const std::string& key) { return "widescreen.bg2d." + key + " must be a positive 32-bit integer"; };
  // Many entries hold two faults on purpose and expect the message of the check that runs first,
  // so reordering checks in the loader changes these results. The order follows the checks and not
  // the text: [runtime] stands first in its file, yet the edge scale is reported. A new entry
  // should hold a second fault only when it is meant to fix such an order.
  return {
      // Stage order: after the load_accel tables, before the runtime tables.
      {"ws after load_accel", base("[load_accel.vsync_query]\nfunc = \"1\"\n[widescreen]\nnw_textured_edge_scale = 5\n"),
       "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
       "timer1_cache_addr must be set together"},
      {"ws before runtime", base("[runtime]\ndebug_port = -1\n[widescreen]\nnw_textured_edge_scale = 5\n"), edge},
      // [widescreen], in the order of its keys.
      {"ws tag funcs bad hex", wide("sprite_tag_funcs = [\"q\"]\nsprite_anchor_addr = \"r\""),
       hex_msg("widescreen.sprite_tag_funcs", "q")},
      {"ws anchor bad hex", wide("sprite_tag_funcs = [\"1\"]\nsprite_anchor_addr = \"r\""),
       hex_msg("widescreen.sprite_anchor_addr", "r")},
      {"ws tag funcs without anchor", wide("sprite_tag_funcs = [\"80010000\"]\ngameplay_state_addr = \"1\""),
       "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"ws anchor written as zero", wide("sprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\""),
       "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"ws gate address alone", wide("gameplay_state_addr = \"800F0000\"\nnw_textured_edge_scale = 5"), gate},
      {"ws gate values alone", wide("gameplay_state_values = [\"1\"]"), gate},
      {"ws gate address bad hex", wide("gameplay_state_addr = \"\"\ngameplay_state_values = [\"q\"]"),
       hex_msg("widescreen.gameplay_state_addr", "")},
      {"ws gate value bad hex", wide("gameplay_state_addr = \"800F0000\"\ngameplay_state_values = [\"1\", \"q\"]"),
       hex_msg("widescreen.gameplay_state_values", "q")},
      {"ws gate values empty", wide("gameplay_state_addr = \"800F0000\"\ngameplay_state_values = []"),
       "{path}: [widescreen] gameplay_state_values must not be empty"},
      {"ws packet lo alone", wide("nw_left_hud_packet_lo = \"1\"\nnw_textured_edge_scale = 5"),
       "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
      {"ws packet range empty", wide("nw_left_hud_packet_lo = \"80001000\"\nnw_left_hud_packet_hi = \"80001000\""), range},
      {"ws packet range reversed", wide("nw_left_hud_packet_lo = \"80000000\"\nnw_left_hud_packet_hi = \"7FFFFFFF\""),
       range},
      {"ws edge scale 99", wide("nw_textured_edge_scale = 99"), edge},
      {"ws edge scale 401", wide("nw_textured_edge_scale = 401"), edge},
      {"ws edge scale -1", wide("nw_textured_edge_scale = -1"), edge},
      {"ws edge scale beyond 32 bits", wide("nw_textured_edge_scale = 4294967396"), edge},  // low 32 bits: 100
      {"ws bound bad address", wide(kBound + "address = \"g\"\nexpected = \"3C010000\""),
       hex_msg("widescreen.signed_x_bound.address", "g")},
      {"ws bound not lui", base(kBound + "address = \"80010000\"\nexpected = \"24010000\"\n"),
       "{path}: [[widescreen.signed_x_bound]] expected must be LUI"},
      {"ws bound duplicate",
       base(kBound + "address = \"80010000\"\nexpected = \"3C010000\"\n" + kBound +
            "address = \"a0010000\"\nexpected = \"3C020000\"\n"),
       "{path}: duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
      // [widescreen.cull]
      {"cull list bad hex", cull("bias_sites = [\"1\", \"z\"]\nrange_sites = [\"y\"]"),
       hex_msg("widescreen.cull.bias_sites", "z")},
      {"cull last list bad hex", cull("branch_keep_sites = [\"z\"]\nguard_pixels = 999"),
       hex_msg("widescreen.cull.branch_keep_sites", "z")},
      {"keep branch word", base(kKeep + "address = \"80010000\"\nexpected = \"10000003\"\nresult = 1\n"), kKeepWord},
      {"keep word before result", base(kKeep + "address = \"80010000\"\nexpected = \"10000003\"\nresult = 2\n"),
       kKeepWord},
      {"keep result 2", base(kKeep + "address = \"80010000\"\nexpected = \"2C410140\"\nresult = 2\n"), keep_result},
      {"keep result -1", base(kKeep + "address = \"80010000\"\nexpected = \"0041102A\"\nresult = -1\n"), keep_result},
      {"keep result beyond 32 bits",
       base(kKeep + "address = \"80010000\"\nexpected = \"0041102A\"\nresult = 4294967297\n"), keep_result},
      {"keep duplicate",
       base(kKeep + "address = \"80010000\"\nexpected = \"0041102B\"\nresult = 0\n" + kKeep +
            "address = \"A0010000\"\nexpected = \"28410140\"\nresult = 1\n"),
       "{path}: duplicate [[widescreen.cull.keep]] address 0xA0010000"},
      {"angle imm 0", base(kAngle + "address = \"80010000\"\nexpected = \"24020000\"\n"), kAngleWord},
      {"angle imm 1024", base(kAngle + "address = \"80010000\"\nexpected = \"24020400\"\n"), kAngleWord},
      {"angle imm bit 15", base(kAngle + "address = \"80010000\"\nexpected = \"24028001\"\n"), kAngleWord},
      {"angle other source", base(kAngle + "address = \"80010000\"\nexpected = \"24620200\"\n"), kAngleWord},
      {"angle word before alignment", base(kAngle + "address = \"80010002\"\nexpected = \"34020200\"\n"), kAngleWord},
      {"angle unaligned", base(kAngle + "address = \"80010002\"\nexpected = \"20020200\"\n"),
       "{path}: cull-angle address 0x80010002 is not instruction-aligned"},
      {"angle duplicate",
       base(kAngle + "address = \"80010000\"\nexpected = \"24020200\"\n" + kAngle +
            "address = \"00010000\"\nexpected = \"24020201\"\n"),
       "{path}: duplicate cull-angle address 0x00010000"},
      // the aspect cone, in the order of its checks
      {"cone offset", cone("object_type_offset", "object_type_offset = 65536"),
       kConeMsg + "object_type_offset must be in [0, 65535]"},
      {"cone offset before registers", cone(Lines{{"object_type_offset", "object_type_offset = -1"}, {"y_reg", "y_reg = 32"}}),
       kConeMsg + "object_type_offset must be in [0, 65535]"},
      {"cone register", cone("y_reg", "y_reg = 32"), kConeMsg + "register indices must be in [0, 31]"},
      {"cone register negative", cone("object_reg", "object_reg = -1"), kConeMsg + "register indices must be in [0, 31]"},
      {"cone hysteresis", cone("hysteresis_pixels", "hysteresis_pixels = 257"),
       kConeMsg + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {"cone reserve beyond 32 bits", cone("queue_reserve", "queue_reserve = 4294967297"),
       kConeMsg + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {"cone forward odd", cone("forward_addr", "forward_addr = \"800A0001\""),
       kConeMsg + "forward_addr must be halfword-aligned"},
      {"cone counts two", cone("queue_count_addrs", "queue_count_addrs = [\"800B0000\", \"800B0002\"]"),
       kConeMsg + "queue_count_addrs must contain exactly three values"},
      {"cone counts bad hex", cone("queue_count_addrs", "queue_count_addrs = [\"800B0000\", \"x\", \"2\"]"),
       hex_msg("widescreen.cull.aspect_cone.queue_count_addrs", "x")},
      {"cone capacities two", cone("queue_capacities", "queue_capacities = [4, 8]"),
       kConeMsg + "queue_capacities must contain exactly three values"},
      {"cone capacities four", cone("queue_capacities", "queue_capacities = [4, 8, 8, 8]"),
       kConeMsg + "queue_capacities must contain exactly three values"},
      {"cone capacity negative", cone("queue_capacities", "queue_capacities = [0, 8, -1]"),
       kConeMsg + "queue_capacities values must be non-negative"},
      {"cone masks two", cone("queue_type_masks", "queue_type_masks = [\"1\", \"2\"]"),
       kConeMsg + "queue_type_masks must contain exactly three values"},
      {"cone count odd", cone("queue_count_addrs", "queue_count_addrs = [\"800B0001\", \"800B0002\", \"800B0004\"]"),
       kConeMsg + "queue_count_addrs values must be halfword-aligned"},
      {"cone capacity 0", cone("queue_capacities", "queue_capacities = [0, 8, 8]"), capacity},
      {"cone capacity 32768", cone("queue_capacities", "queue_capacities = [4, 32768, 8]"), capacity},
      {"cone capacity beyond 32 bits", cone("queue_capacities", "queue_capacities = [4, 4294967304, 8]"), capacity},
      {"cone reserve equals capacity", cone("queue_capacities", "queue_capacities = [4, 1, 8]"),
       kConeMsg + "queue_reserve must be smaller than every queue capacity"},
      {"cone masks overlap", cone("queue_type_masks", "queue_type_masks = [\"3\", \"2\", \"4\"]"), overlap},
      {"cone overlap reported before queue 3",
       cone(Lines{{"queue_type_masks", "queue_type_masks = [\"3\", \"2\", \"4\"]"},
                  {"queue_capacities", "queue_capacities = [4, 8, 0]"}}),
       overlap},
      {"cone queue 3 before the last overlap",
       cone(Lines{{"queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"1\"]"},
                  {"queue_capacities", "queue_capacities = [4, 8, 0]"}}),
       capacity},
      {"cone last overlap", cone("queue_type_masks", "queue_type_masks = [\"1\", \"2\", \"1\"]"), overlap},
      {"cone no sites", cone_sites("\n"), kConeMsg + "requires at least one [[...sites]] entry"},
      {"cone empty sites", cone_sites("sites = []\n"), kConeMsg + "requires at least one [[...sites]] entry"},
      {"cone site sltu", cone_sites(cone_site("address = \"80040000\"\nexpected = \"00A4102B\"")), kSigned},
      {"cone site sltiu", cone_sites(cone_site("address = \"80040000\"\nexpected = \"2C820200\"")), kSigned},
      {"cone site slt shamt", cone_sites(cone_site("address = \"80040000\"\nexpected = \"00A4106A\"")), kSigned},
      {"cone slt needs threshold", cone_sites(cone_site("address = \"80040000\"\nexpected = \"00A4102A\"")), kCosine},
      {"cone slti imm 0", cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820000\"")), kCosine},
      {"cone slti imm 0x400", cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820400\"")), kCosine},
      {"cone slti negative imm", cone_sites(cone_site("address = \"80040000\"\nexpected = \"2882FFFF\"")), kCosine},
      {"cone threshold 1024",
       cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820200\"\ncosine_threshold = 1024")), kCosine},
      {"cone site register",
       cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820200\"\nx_reg = 32")),
       kSiteMsg + "x_reg must be in [0, 31]"},
      {"cone site unaligned", cone_sites(cone_site("address = \"80040002\"\nexpected = \"28820200\"")),
       "{path}: aspect-cone address 0x80040002 is not instruction-aligned"},
      {"cone site duplicate",
       cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820200\"") +
                cone_site("address = \"00040000\"\nexpected = \"28820100\"")),
       "{path}: duplicate aspect-cone address 0x00040000"},
      {"cone site bad expected", cone_sites(cone_site("address = \"80040000\"\nexpected = \"?\"")),
       hex_msg("widescreen.cull.aspect_cone.sites.expected", "?")},
      // guard widths after the aspect cone
      {"guard 257", cull("guard_pixels = 257"), guard},
      {"guard -1", cull("guard_pixels = -1"), guard},
      {"guard beyond 32 bits", cull("guard_pixels = 4294967301"), guard},  // low 32 bits: 5
      {"activation guard", cull("guard_pixels = 256\nactivation_guard_pixels = 257"),
       "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
      {"screen imms bad hex", cull("screen_h_imms = [\"x\"]"), hex_msg("widescreen.cull.screen_h_imms", "x")},
      // [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome]
      {"bg2d site bad hex", bg2d("cap_site = \"x\"\nring_cols = 48"), hex_msg("widescreen.bg2d.cap_site", "x")},
      {"bg2d layout bad hex", bg2d("layer_base = \"\""), hex_msg("widescreen.bg2d.layer_base", "")},
      {"bg2d ring cols 48", bg2d("ring_cols = 48"), "widescreen.bg2d.ring_cols must be a power of two"},
      {"bg2d ring cols 0", bg2d("ring_cols = 0"), bg("ring_cols")},
      {"bg2d packet cap 2^32", bg2d("packet_cap = 4294967296"), bg("packet_cap")},
      {"bg2d packet cap -5", bg2d("packet_cap = -5"), bg("packet_cap")},
      {"bg2d count before power check", bg2d("ring_cols = 48\nlayer_count = 0"), bg("layer_count")},
      {"bg2d init func", bg2d("init_func = \"q\""), hex_msg("widescreen.bg2d.init_func", "q")},
      {"backdrop sites", base("[widescreen.backdrop]\nx_sites = [\"q\"]\n"), hex_msg("widescreen.backdrop.x_sites", "q")},
      {"backdrop funcs", base("[widescreen.backdrop]\nunsquash_funcs = [\"q\"]\n"),
       hex_msg("widescreen.backdrop.unsquash_funcs", "q")},
      {"dome sites", base("[widescreen.dome]\ncall_sites = [\"q\"]\n"), hex_msg("widescreen.dome.call_sites", "q")},
  };
}

// These files fail on a wrong type or a missing required key. The entries carry just a name and
// the text, with no message to compare.
std::vector<LibraryError> widescreen_library_error_fixtures() {
  // The numbers and strings used here would mostly be fine in the other type: "100" is a legal
  // edge scale and 5 a legal register, so it is the type alone that fails. 1.0 is refused for an
  // integer key even though it is whole.
  return {
      {"widescreen not a table", "widescreen = 5\n" + base("")},
      {"cull not a table", wide("cull = 3")},
      {"anchor integer", wide("sprite_anchor_addr = 0x80010000")},
      {"switch integer", wide("hud_sprt_squash = 1")},
      {"edge scale string", wide("nw_textured_edge_scale = \"100\"")},
      {"gate values integers", wide("gameplay_state_addr = \"1\"\ngameplay_state_values = [1]")},
      {"bound missing expected", base(kBound + "address = \"80010000\"\n")},
      {"keep missing result", base(kKeep + "address = \"80010000\"\nexpected = \"0041102A\"\n")},
      {"angle not an array", cull("angle = \"x\"")},
      {"keep entry not a table", cull("keep = [1]")},
      {"guard float", cull("guard_pixels = 1.0")},
      {"auto switch string", cull("auto_screen_x = \"yes\"")},
      {"cone missing forward", cone("forward_addr", "")},
      {"cone register string", cone("x_reg", "x_reg = \"5\"")},
      {"cone capacities strings", cone("queue_capacities", "queue_capacities = [\"4\", \"8\", \"8\"]")},
      {"cone site register string",
       cone_sites(cone_site("address = \"80040000\"\nexpected = \"28820200\"\nz_reg = \"6\""))},
      {"cone site missing address", cone_sites(cone_site("expected = \"28820200\""))},
      {"cone site not a table", cone_sites("sites = [1]\n")},
      {"bg2d count string", bg2d("layer_count = \"3\"")},
      {"bg2d address integer", bg2d("layer_base = 5")},
      {"bg2d not a table", wide("bg2d = 1")},
      {"dome not a table", wide("dome = []")},
  };
}

// Files that must load without an error, each under a name by which its values can be told apart.
std::vector<Named> widescreen_valid_fixtures() {
  // The full file sits on the limits: scale 400, guard 256, offset 65535, angle immediates 1023
  // and 1, threshold 1023. It also fixes what is tolerated: an unknown key, a 0x prefix, repeated
  // values in plain lists, and keep and bound addresses that aren't multiples of four.
  // hysteresis_pixels and queue_reserve have the wrong type and still load. With capacities of 1,
  // the reserve used in their place must be 0, as it has to be smaller than each capacity.
  return {
      {"ws full",
       wide("sprite_tag_funcs = [\"80012000\", \"80012100\"]\nsprite_anchor_addr = \"0x800F1000\"\n"
            "hud_sprt_squash = true\nhud_sprite_squash = false\nauto_ui_squash = true\nfull_2d = true\n"
            "gte_game_mode = true\nprecise_nclip = true\ngameplay_state_addr = \"800F2000\"\n"
            "gameplay_state_values = [\"3\", \"3\", \"5\"]\nnative_wide = false\nnw_hud_corners = true\n"
            "nw_left_hud_packet_lo = \"7FFFFFFF\"\nnw_left_hud_packet_hi = \"80000000\"\nnw_backdrop = true\n"
            "clear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\nnw_textured_edges = true\n"
            "nw_textured_edge_scale = 400\nnw_full_mirror = true\noffer = false\noffer_ultrawide = true\n"
            "adaptive_view = true\nunknown_key = 1\n" +
            kBound + "address = \"80030002\"\nexpected = \"3C1F1234\"\n" + kBound +
            "address = \"80030006\"\nexpected = \"3C000000\"\n"
            "[widescreen.cull]\nbias_sites = [\"80020000\", \"80020000\"]\nrange_sites = [\"2\"]\na1_sites = [\"3\"]\n"
            "screen_x_sites = [\"4\"]\nslti_sites = [\"5\"]\nslti_lower_sites = [\"6\"]\nbltz_sites = [\"7\"]\n"
            "negsub_sites = [\"8\"]\nvxrange_sites = [\"9\"]\ndepth_sites = [\"A\"]\nplane_nx_sites = [\"B\"]\n"
            "xclip_load_sites = [\"C\"]\nnclip_keep_sites = [\"D\"]\nnclip_exact_sites = [\"E\"]\n"
            "branch_keep_sites = [\"F\"]\nguard_pixels = 256\nactivation_guard_pixels = 0\n"
            "screen_w_imms = [\"140\"]\nscreen_h_imms = []\nauto_screen_x = true\nauto_backdrop = true\n" +
            kKeep + "address = \"80010001\"\nexpected = \"0041106A\"\nresult = 1\n" + kKeep +
            "address = \"80010008\"\nexpected = \"2C410140\"\nresult = 0\n" + kAngle +
            "address = \"80010000\"\nexpected = \"240203FF\"\n" + kAngle +
            "address = \"80010004\"\nexpected = \"20020001\"\n"
            "[widescreen.cull.aspect_cone]\nforward_addr = \"800A0002\"\nobject_type_offset = 65535\nobject_reg = 4\n"
            "x_reg = 5\nz_reg = 6\ny_reg = 7\nhysteresis_pixels = \"wide\"\nqueue_reserve = true\n"
            "queue_count_addrs = [\"800B0000\", \"800B0002\", \"800B0004\"]\nqueue_capacities = [1, 1, 1]\n"
            "queue_type_masks = [\"1\", \"2\", \"4\"]\n"
            "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040000\"\nexpected = \"28820200\"\n"
            "queue_guard = 3\n"
            "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80040004\"\nexpected = \"00A4102A\"\n"
            "cosine_threshold = 1023\nobject_reg = 31\nqueue_guard = false\n"
            "[widescreen.bg2d]\ncount_site = \"1\"\nstartcol_site = \"2\"\nstartx_site = \"3\"\n"
            "stream_left_site = \"4\"\nstream_right_site = \"5\"\nbufbase_site = \"6\"\ncap_site = \"7\"\n"
            "layer_base = \"0\"\nring_cols = 1\nlayer_count = 4294967295\ninit_func = \"8\"\n"
            "[widescreen.backdrop]\nx_sites = []\nunsquash_funcs = [\"80050000\"]\n"
            "[widescreen.dome]\ncall_sites = [\"FFFFFFF8\"]\n")},
      {"ws edges", wide("nw_textured_edge_scale = 100\n[widescreen.cull]\n[widescreen.dome]\n")},
      {"ws empty cull", base("[widescreen.cull]\n")},
      {"ws video whole integers", base("[video]\nfmv_skip_no_xa_hold = 3600\nframe_interpolation_fps = 2147483647\n")},
  };
}

}  // namespace config_fixtures
