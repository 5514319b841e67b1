#include "tools/psxtrans/unit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "config/ps1_exe.h"
#include "generated/codegen_values.h"
#include "platform/fileio.h"
#include "platform/hash.h"
#include "testbios_rom.h"
#include "tools/psxtrans/emit.h"

namespace psxtrans {
namespace {

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kResetVector = 0x1FC00000;

uint32_t kseg0(uint32_t addr) { return 0x80000000u | (addr & 0x1FFFFFFFu); }
uint32_t phys(uint32_t addr) { return addr & 0x1FFFFFFFu; }
std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t w = 0;
  if (off + 4 <= b.size()) std::memcpy(&w, b.data() + off, 4);
  return w;
}

// C string literal of a plain text, or NULL for an empty one. '?' is escaped
// too: under strict C99 "??/" is a backslash that would end the literal.
std::string c_text(const std::string& s) {
  if (s.empty()) return "NULL";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// lui rX, hi / addiu rX, rX, lo / jr rX: the target of a vector stub.
std::optional<uint32_t> vector_target(const std::vector<uint8_t>& seg) {
  if (seg.size() < 12) return std::nullopt;
  const uint32_t w0 = le32(seg, 0), w1 = le32(seg, 4), w2 = le32(seg, 8);
  const uint32_t r = f_rt(w0);
  if (f_op(w0) != 0x0F || f_rs(w0) != 0 || f_op(w1) != 0x09 || f_rs(w1) != r || f_rt(w1) != r) return std::nullopt;
  if (f_op(w2) != 0 || f_fn(w2) != 0x08 || f_rs(w2) != r) return std::nullopt;
  return (f_imm(w0) << 16) + f_simm(w1);
}

}  // namespace

bool read_exe_bytes(const std::vector<uint8_t>& bytes, GameCode* out, std::string* error) {
  std::string why;
  const auto exe = PSXBrenmark::PS1ExeParser::parse_buffer(bytes, why);
  if (!exe) {
    *error = why;
    return false;
  }
  const uint32_t lo = phys(exe->header.t_addr);
  if (lo >= kRamSize || exe->header.t_size > kRamSize - lo) {
    *error = fmt::format("load range 0x{:08X}+0x{:X} leaves RAM", exe->header.t_addr, exe->header.t_size);
    return false;
  }
  out->image.base = kseg0(lo);
  out->image.bytes = exe->data;
  out->image.bytes.resize(exe->data.size() & ~size_t{3});
  out->seeds = {kseg0(exe->header.pc0)};
  return true;
}

bool read_exe_file(const std::string& path, GameCode* out, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!platform::read_file(path, &bytes, kRamSize + PSXBrenmark::kPs1ExeHeaderSize, error)) return false;
  if (!read_exe_bytes(bytes, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool read_fixture_rom(const std::string& path, UnitSource* out, std::string* error) {
  std::vector<uint8_t> rom;
  if (!platform::read_file(path, &rom, TESTBIOS_ROM_SIZE, error)) return false;
  if (rom.size() != TESTBIOS_ROM_SIZE) {
    *error = fmt::format("{}: not a {}-byte fixture ROM", path, TESTBIOS_ROM_SIZE);
    return false;
  }
  out->rom.size = static_cast<uint32_t>(rom.size());
  out->rom.crc32 = crc32_compute(rom.data(), rom.size());
  for (size_t i = 0; i < rom.size(); i += 4) out->rom.wordsum += le32(rom, i);
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(rom.data(), rom.size(), digest);
  for (uint8_t b : digest) out->rom.sha256 += fmt::format("{:02x}", b);

  // The EXE is as long as its header says (the ROM's room is the limit).
  const size_t room = TESTBIOS_ROM_SIZE - TESTBIOS_EXE_OFFSET;
  const uint32_t t_size = le32(rom, TESTBIOS_EXE_OFFSET + 0x1C);
  if (t_size > room - PSXBrenmark::kPs1ExeHeaderSize) {
    *error = fmt::format("{}: its EXE's image ({} bytes) does not fit in the ROM", path, t_size);
    return false;
  }
  const auto exe_begin = rom.begin() + TESTBIOS_EXE_OFFSET;
  const std::vector<uint8_t> exe(exe_begin, exe_begin + PSXBrenmark::kPs1ExeHeaderSize + t_size);
  if (!read_exe_bytes(exe, &out->game, error)) {
    *error = path + ": its EXE: " + *error;
    return false;
  }

  const uint32_t dir = TESTBIOS_KERNEL_DIR;
  if (std::memcmp(rom.data() + dir, "TBKERNEL", 8) != 0) {
    *error = path + ": no kernel directory";
    return false;
  }
  const uint32_t count = le32(rom, dir + 8);
  if (count > TESTBIOS_KERNEL_MAX_SEGMENTS) {
    *error = fmt::format("{}: {} kernel segments", path, count);
    return false;
  }
  struct Segment {
    uint32_t ram, rom_off;
    std::vector<uint8_t> bytes;
  };
  std::vector<Segment> segments;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ram = le32(rom, dir + 12 + 12 * i), size = le32(rom, dir + 16 + 12 * i),
                   src = le32(rom, dir + 20 + 12 * i);
    if (src > TESTBIOS_EXE_OFFSET || size > TESTBIOS_EXE_OFFSET - src || ram >= kRamSize || size > kRamSize - ram) {
      *error = fmt::format("{}: kernel segment {} is out of bounds", path, i);
      return false;
    }
    segments.push_back({ram, src, std::vector<uint8_t>(rom.begin() + src, rom.begin() + src + (size & ~3u))});
  }
  // The code the vectors lead to: the segment holding their targets.
  std::vector<uint32_t> targets;
  for (const Segment& s : segments) {
    if (auto t = vector_target(s.bytes)) targets.push_back(*t);
  }
  for (const Segment& s : segments) {
    KernelCode k;
    k.image.base = kseg0(s.ram);
    k.image.bytes = s.bytes;
    k.rom_offset = s.rom_off;
    for (uint32_t t : targets) {
      if (k.image.has(kseg0(t))) k.seeds.push_back(kseg0(t));
    }
    if (!k.seeds.empty()) {
      out->kernel = std::move(k);
      break;
    }
  }
  return true;
}

namespace {

// The functions of one image with their table rows.
struct Translated {
  CodeImage image;
  Program program;
  std::set<uint32_t> starts;
};

Translated translate_image(const CodeImage& image, const std::vector<uint32_t>& seeds) {
  Translated t{image, analyze(image, seeds, AnalysisOptions{}), {}};
  for (const Function& f : t.program.functions) t.starts.insert(f.start);
  return t;
}

// First and one past the last translated byte.
std::pair<uint32_t, uint32_t> extent(const Function& f) {
  const std::set<uint32_t> c = f.covered();
  if (c.empty()) return {f.start, f.start + 4};
  return {*c.begin(), *c.rbegin() + 4};
}

void write_game(std::string& out, const Translated& game) {
  std::string rows, ranges;
  uint32_t nrows = 0, nranges = 0;
  for (const Function& f : game.program.functions) {
    const auto [lo, hi] = extent(f);
    const std::string name = fmt::format("func_{:08X}", f.start);
    const uint32_t index = nranges++;
    ranges += fmt::format("    {{{}, 0x{:X}u}},\n", hex(lo), hi - lo);
    if (f.enterable(f.start)) rows += fmt::format("    {{{}, 0u, {}u, 1u, {}}},\n", hex(f.start), index, name), ++nrows;
    for (uint32_t e : f.entries) {
      if (!f.enterable(e)) continue;
      rows += fmt::format("    {{{}, {}, {}u, 1u, {}}},\n", hex(e), hex(e), index, name);
      ++nrows;
    }
  }
  out += "const PsxGameDispatchEntry k_psx_game_dispatch[] = {\n";
  out += nrows ? rows : "    {0u, 0u, 0u, 0u, NULL},\n";
  out += "};\n";
  out += fmt::format("const uint32_t k_psx_game_dispatch_count = {}u;\n", nrows);
  out += "const PsxGameCodeRange k_psx_game_code_ranges[] = {\n";
  out += nranges ? ranges : "    {0u, 0u},\n";
  out += "};\n";
  out += fmt::format("const uint32_t k_psx_game_code_range_count = {}u;\n\n", nranges);
}

void write_codegen(std::string& out, const CodegenTexts& c) {
  // The environment names and help texts are the build's own.
  const std::string root_env = PSX_CODEGEN_PROJECT_ROOT_ENV, build_env = PSX_CODEGEN_BUILD_DIR_ENV,
                    force_env = PSX_CODEGEN_FORCE_SETUP_ENV, help_forward = PSX_CODEGEN_HELP_FORWARD,
                    help_rebuild = PSX_CODEGEN_HELP_REBUILD, help_sources = PSX_CODEGEN_HELP_SOURCES_ONLY;
  const std::string* fields[] = {&c.title,         &root_env,        &build_env,      &force_env,
                                 &c.cli_script,    &c.config_marker, &c.game_toml,    &c.dispatch_source,
                                 &c.build_dir,     &c.cmake_target,  &c.exe_basename, &help_forward,
                                 &help_rebuild,    &help_sources};
  out += "const CodegenConfig kCodegenConfig = {\n";
  for (const std::string* field : fields) out += fmt::format("    {},\n", c_text(*field));
  out += "};\n\n";
  out += "__attribute__((constructor)) static void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }\n\n";
}

void write_bios(std::string& out, const Translated& k, const KernelCode& code, const RomIdentity& rom,
                bool disc_boot) {
  struct Row {
    uint32_t key;
    std::string fn;
  };
  std::vector<Row> rows;
  std::string bodies, stubs;
  uint32_t nbodies = 0;
  for (const Function& f : k.program.functions) {
    // Plain locals: clang 14 cannot capture structured bindings.
    const std::pair<uint32_t, uint32_t> span = extent(f);
    const uint32_t lo = span.first, hi = span.second;
    const std::string name = fmt::format("TESTBIOS_func_{:08X}", phys(f.start));
    const auto body = [&](uint32_t key) {
      bodies += fmt::format("    {{{}, {}, {}}},\n", hex(key), hex(phys(lo)), hex(phys(hi)));
      ++nbodies;
    };
    if (f.enterable(f.start)) {
      rows.push_back({phys(f.start), name});
      body(phys(f.start));
    }
    for (uint32_t e : f.entries) {
      if (!f.enterable(e)) continue;
      const std::string stub = fmt::format("{}_cont_{:08X}", name, e);
      stubs += fmt::format("static void {}(CPUState* ctx) {{\n  ctx->pc = {};\n  {}(ctx);\n}}\n", stub, hex(e), name);
      rows.push_back({phys(e), stub});
      body(phys(e));
    }
  }
  rows.push_back({kResetVector, "TESTBIOS_func_1FC00000"});
  if (disc_boot) rows.push_back({TESTBIOS_SHELL_ENTRY_PHYS, "TESTBIOS_func_1FC00080"});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  const uint32_t lo = phys(code.image.base), span = static_cast<uint32_t>(code.image.bytes.size());
  out += stubs + "\n";
  out += "static const PsxBiosDispatchEntry TESTBIOS_dispatch_table[] = {\n";
  for (const Row& r : rows) out += fmt::format("    {{{}, {}}},\n", hex(r.key), r.fn);
  out += "};\n\n";
  out += "static const PsxBiosDispatchLayout TESTBIOS_layout = {\n";
  out += fmt::format("    TESTBIOS_dispatch_table, {}u, 0u, 0u, 0u, {}, 0x{:X}u, 0u, 0u, 0u,\n}};\n\n", rows.size(),
                     hex(lo), span);
  out += "static void TESTBIOS_psx_dispatch(CPUState* ctx, uint32_t addr) {\n"
         "  psx_dispatch_impl(&TESTBIOS_layout, ctx, addr, 0);\n}\n\n";
  out += "static void TESTBIOS_psx_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) {\n"
         "  psx_dispatch_impl(&TESTBIOS_layout, ctx, addr, ret);\n}\n\n";
  out += "static const PsxBiosKernelBody TESTBIOS_kernel_bodies[] = {\n";
  out += nbodies ? bodies : "    {0u, 0u, 0u},\n";
  out += "};\n\n";
  out += "static const PsxBiosImage TESTBIOS_psx_bios_image = {\n";
  out += fmt::format("    {}, {}, 0x{:X}u, {}, 0u,\n", hex(lo), hex(lo + span), code.rom_offset,
                     disc_boot ? hex(TESTBIOS_SHELL_ENTRY_PHYS) : "0u");
  out += fmt::format("    0x{:X}u, {}, {}, \"{}\",\n", rom.size, hex(rom.crc32), hex(rom.wordsum), rom.sha256);
  // The disc-boot ROM's image keeps the name the hand-written unit gives it.
  out += fmt::format("    \"{}\", 0, &g_psx_bios_hle_hook,\n}};\n\n", disc_boot ? "TESTBIOS-CD" : "TESTBIOS");
  out += "static const PsxBiosBackend TESTBIOS_backend = {\n";
  out += fmt::format("    &TESTBIOS_psx_bios_image, TESTBIOS_psx_dispatch, TESTBIOS_psx_dispatch_call, "
                     "TESTBIOS_kernel_bodies, {}u,\n}};\n\n",
                     nbodies);
  out += "const PsxBiosBackend* const psx_bios_registry[1] = {&TESTBIOS_backend};\n";
  out += "const uint32_t psx_bios_registry_count = 1u;\n\n";
  out += "__attribute__((constructor)) static void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }\n";
}

}  // namespace

namespace {

std::string unit_head() {
  // The input's path stays out of the source: a "*/" in it would end the comment.
  return "/* Translated by psxtrans: generated code, do not edit. */\n"
         "#include <stddef.h>\n#include <stdint.h>\n\n#include \"psx_codegen.h\"\n#include \"psx_runtime.h\"\n\n";
}

// The game's functions, its tables and kCodegenConfig.
std::string game_part(const UnitSource& source, bool leaders) {
  const Translated game = translate_image(source.game.image, source.game.seeds);
  std::string out;
  if (leaders) out += "void ls_at_leader(uint32_t block, CPUState* cpu);\n";
  EmitOptions options;
  options.leaders = leaders;
  options.emitted = &game.starts;
  for (const Function& f : game.program.functions) out += "void " + function_name(options, f.start) + "(CPUState* ctx);\n";
  out += "\n";
  for (const Function& f : game.program.functions) out += emit_function(game.image, f, options) + "\n";
  write_game(out, game);
  write_codegen(out, source.codegen);
  return out;
}

// The fixture ROM's kernel with the TESTBIOS registry entry.
std::string bios_part(const UnitSource& source) {
  const KernelCode no_kernel;
  const KernelCode& code = source.kernel ? *source.kernel : no_kernel;
  const Translated kernel = translate_image(code.image, code.seeds);
  std::string out;
  out += "/* The hand-written TESTBIOS reset, a row of the BIOS table. */\n";
  out += "void TESTBIOS_func_1FC00000(CPUState* ctx);\n";
  if (source.disc_boot) {
    out += "void TESTBIOS_func_1FC00080(CPUState* ctx);\n";
    out += "/* The front end guards the disc EXE's text; the reset registers none. */\n";
    out += "const int testbios_unit_translated = 0;\n";
  } else {
    out += "/* The reset registers the EXE as the reference text of this unit's functions. */\n";
    out += "const int testbios_unit_translated = 1;\n";
  }
  EmitOptions options;
  options.bios = true;
  options.prefix = "TESTBIOS_func_";
  options.emitted = &kernel.starts;
  for (const Function& f : kernel.program.functions) out += "void " + function_name(options, f.start) + "(CPUState* ctx);\n";
  out += "\n";
  for (const Function& f : kernel.program.functions) out += emit_function(kernel.image, f, options) + "\n";
  write_bios(out, kernel, code, source.rom, source.disc_boot);
  return out;
}

}  // namespace

std::string write_unit(const UnitSource& source, bool leaders) {
  // A fixture ROM always brings the TESTBIOS backend, with or without kernel code.
  const bool rom = !source.rom.sha256.empty();
  return unit_head() + game_part(source, leaders) + (rom ? "\n" + bios_part(source) : std::string());
}

std::string write_game_unit(const UnitSource& source) { return unit_head() + game_part(source, false); }

std::string write_bios_unit(const UnitSource& source) { return unit_head() + bios_part(source); }

std::string write_empty_bios_unit() {
  return unit_head() +
         "/* No BIOS was translated: the runtime finds no backend and says so. */\n"
         "const PsxBiosBackend* const psx_bios_registry[1] = {NULL};\n"
         "const uint32_t psx_bios_registry_count = 0u;\n";
}

void fill_product_codegen(CodegenTexts* c) {
  c->title = PSX_CODEGEN_TITLE;
  c->cli_script = PSX_CODEGEN_CLI_SCRIPT;
  c->config_marker = PSX_CODEGEN_CONFIG_MARKER;
  c->game_toml = PSX_CODEGEN_GAME_TOML;
  c->dispatch_source = PSX_CODEGEN_DISPATCH_SOURCE;
  c->build_dir = PSX_CODEGEN_BUILD_DIR;
  c->cmake_target = PSX_CODEGEN_CMAKE_TARGET;
  c->exe_basename = PSX_CODEGEN_EXE_BASENAME;
}

}  // namespace psxtrans
