/*
 * Brings an emulated PlayStation from a clean state to one ready to run from its reset vector.
 * machine_setup shows the full order: cold reset, BIOS activation, memory, video, devices, pads,
 * SPU, CD-ROM, and the CPU context at the end. The steps are also separate functions that take the
 * caller's pads, warm CD routes or expected disc identity, where machine_setup passes defaults.
 * Much of the configuration travels through process-wide globals: the video step reads the
 * g_video_* values and writes back what took effect, and the pad step fills g_players. The cold
 * reset must come before the CD-ROM step, because a PAL disc replaces the NTSC timing that the
 * reset puts in place.
 */
#include "frontend/machine_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_widescreen.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "frontend/host_video.h"
#include "frontend/present_cadence.h"
#include "frontend/runtime_paths.h"
#include "frontend/user_report.h"
#include "mods/mod_runtime.h"
#include "platform/fileio.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/disc_identity.h"
#include "runtime/cdrom/disc_path.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_timing.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vk_renderer.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"
#include "runtime/state/netplay.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kExeHeaderBytes = 2048;
// The 33.8688 MHz CPU clock divided by 50 fields a second: 33868800 / 50 = 677376.
constexpr uint32_t kPalVblankCycles = 677376;

// A switch set: on unless empty or starting with '0'. Unset: no change.
void env_override(const char* name, int* value) {
  // Only the first character counts, so "0" and "01" switch off while "1", "yes" and even "off"
  // switch on.
  if (const char* v = std::getenv(name)) *value = v[0] != '\0' && v[0] != '0';
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, so each character passes through unsigned char
  // first. The length never changes, which lets offsets found in the lowered copy index the
  // original text.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The last path component after '/' or '\'.
std::string file_name_part(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The boot file SYSTEM.CNF names ("cdrom:\NAME.EXE;1" gives NAME.EXE), or "".
std::string system_cnf_boot_name(PS1::ISOReader& reader) {
  // The read stops one byte short of the zero-filled buffer, and the string is built from the
  // count actually read, so a short file brings no padding with it.
  std::vector<char> cnf(2048, '\0');
  const size_t got = reader.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), 2047);
  if (got == 0) return "";
  std::string text(cnf.data(), got);
  // The search runs on a lowered copy but the name is cut from the original text, so its case is
  // kept. In "BOOT=cdrom:\A.EXE;1" the match is at 5, i starts at 11, skips the backslash to 12,
  // and the copy stops at ';' with A.EXE.
  const size_t at = lower(text).find("cdrom:");
  if (at == std::string::npos) return "";
  size_t i = at + 6;
  while (i < text.size() && (text[i] == '\\' || text[i] == '/')) ++i;
  std::string name;
  // At most 65 characters are taken, so a file without a terminator cannot produce an endless
  // name.
  for (; i < text.size() && name.size() < 65; ++i) {
    const char c = text[i];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name += c;
  }
  // A boot path with folders, such as "DIR\A.EXE", is reduced to its last component.
  return file_name_part(name);
}

constexpr uint32_t kRamBytes = 0x200000;

// Text of n bytes loaded at the RAM offset base stays inside RAM.
bool fits_ram(uint32_t base, uint64_t n) { return base < kRamBytes && n <= kRamBytes - base; }

// The bytes after the PS-X EXE header of a regular file whose text fits RAM
// from base; false (nothing read) otherwise.
bool local_exe_text(const std::string& path, uint32_t base, std::vector<uint8_t>* text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The first test must come first: it keeps size - kExeHeaderBytes from wrapping, and a file
  // holding only a header has no text to guard. fits_ram subtracts only after checking base, so a
  // base of 0x10000 accepts up to 0x1F0000 bytes.
  if (size <= kExeHeaderBytes || !fits_ram(base, size - kExeHeaderBytes)) return false;
  std::vector<uint8_t> bytes;
  // The file may change between stat and the read, so the length is checked again before the
  // iterators step past the header.
  if (!platform::read_file(path, &bytes, size) || bytes.size() <= kExeHeaderBytes) return false;
  text->assign(bytes.begin() + kExeHeaderBytes, bytes.end());
  return true;
}

// The guard copy the code checks read; the front end keeps it for the rest
// of the process (a later machine's copy replaces it).
std::unique_ptr<uint8_t[]> s_text_guard;

void register_text_image(uint32_t base, const std::vector<uint8_t>& text) {
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[text.size()]);
  if (!copy) return;
  std::memcpy(copy.get(), text.data(), text.size());
  // The new copy is registered before the assignment below frees the previous one, so the
  // registered pointer never refers to released memory.
  dirty_ram_register_text_image(base, copy.get(), static_cast<uint32_t>(text.size()));
  s_text_guard = std::move(copy);
}

}  // namespace

extern "C" {

// Clears the whole context, then sets what must not be zero. The memset has to be first, since it
// would wipe the memory callbacks and every register a caller had set.
void machine_cpu_prepare(CPUState* cpu) {
  std::memset(cpu, 0, sizeof *cpu);
  // Registers are numbered 0 to 31, so 32 means that no delayed load is waiting. The zero left by
  // memset would name register 0 instead.
  cpu->pending_load_reg = 32;
  psx_icache_reset();
  cpu->read_word = psx_read_word;
  cpu->write_word = psx_write_word;
  cpu->read_half = psx_read_half;
  cpu->write_half = psx_write_half;
  cpu->read_byte = psx_read_byte;
  cpu->write_byte = psx_write_byte;
}

// Other modules receive pointers to this context and into its cop0 array, so it must stay at the
// same address until machine_cpu_unbind or another bind replaces them.
void machine_cpu_bind(CPUState* cpu) {
  memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(cpu);
  psx_netplay_bind_cpu(cpu);
  gte_bind_cpu(cpu);
}

// Call this before a bound context is destroyed; it takes back each pointer that machine_cpu_bind
// handed out.
void machine_cpu_unbind(void) {
  memory_set_sr_ptr(nullptr);
  psx_irq_set_cause_ptr(nullptr);
  debug_server_set_cpu(nullptr);
  psx_netplay_bind_cpu(nullptr);
  gte_bind_cpu(nullptr);
}

// A reduced bring-up with the software renderer and the basic devices only. It leaves memory,
// pads, SPU, CD-ROM and the CPU context alone.
void machine_devices_init(void) {
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gpu_init();
  machine_setup_devices();
}

// Returns 0 when the BIOS backend cannot be activated or a given disc cannot be mounted. In both
// cases *cpu has not been touched or bound, although the process-wide state has already been
// reset. A null or empty disc_path is not a failure: the machine starts with an empty drive.
int machine_setup(const PsxBiosBackend* backend, const char* bios_path, const char* disc_path, CPUState* cpu) {
  machine_cold_reset();
  if (!psx_bios_activate(backend)) return 0;
  memory_init(bios_path);
  machine_setup_video(0, false);
  machine_setup_devices();
  machine_setup_pads(MachinePads{}, false);
  machine_setup_spu();
  if (!machine_setup_cdrom(disc_path, {}, "", 0, false)) return 0;

  // The CPU context, last: every device is ready before anything can run.
  machine_cpu_reset(cpu);
  psx_bios_hle_configure(0, 0);
  machine_cpu_bind(cpu);
  return 1;
}

}  // extern "C"

void machine_cold_reset() {
  frontend_hooks_install();
  psx_cycles_reset_for_boot();
  // A PAL disc of an earlier machine in this process changed these.
  interrupts_set_vblank_cycles(PSX_VBLANK_CYCLES_NTSC);
  // About 16.68 ms a frame, the NTSC rate. machine_setup_cdrom raises both periods to 20 ms for a
  // PAL disc.
  g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
  starvation_ring_reset();
  host_video_reset_frame_state();
  gpu_vblank_clear_deferred_present();
  psx_netplay_cold_reset();
  s_frame_count = 0;
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_call_unit_depth = 0;
  g_psx_dispatch_depth = 0;
}

void machine_setup_video(int renderer, bool netplay) {
  // The fallback happens before g_video_renderer is stored, so the rest of the setup sees OpenGL
  // (1) and not the unavailable choice (2).
  if (renderer == 2) {
    std::printf("psxbrenmark: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
                "OpenGL instead.\n");
    renderer = 1;
  }
  g_video_renderer = renderer;
  // Cleared on every call, so an offline machine does not inherit the netplay mode of an earlier
  // one.
  s_netplay_gl_present = 0;
  s_netplay_sim_native_scale = 0;
  gl_renderer_set_cpu_auth_dual(0);
  // In netplay the simulation relies on the software raster at 1x. OpenGL, when chosen, draws a
  // second picture for display only, and FBO presentation is switched off for it.
  if (netplay) {
    s_netplay_sim_native_scale = 1;
    if (renderer == 1) {
      s_netplay_gl_present = 1;
      g_gl_fbo_present = 0;
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_backend(GR_BACKEND_OPENGL);
      std::printf("psxbrenmark: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                  "readback)\n");
      std::printf("psxbrenmark: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
      gr_set_backend(GR_BACKEND_SOFTWARE);
      std::printf("psxbrenmark: renderer backend requested: software (netplay sim)\n");
    }
  } else {
    gr_set_backend(renderer == 1 ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE);
    std::printf("psxbrenmark: renderer backend requested: %s\n",
                renderer == 1 ? "opengl" : renderer == 2 ? "vulkan" : "software");
  }
  gpu_init();

  // Supersampling within 1..4; the backend may lower it further.
  g_video_scale = std::clamp(g_video_scale, 1, 4);
  // Keeps the clamped setting for the messages, because g_video_scale is later overwritten with
  // the scale in force. A setting of 8 becomes 4 here; in software netplay the scale then drops to
  // 1 while the message still reports 4x.
  const int configured_scale = g_video_scale;
  if (netplay && s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
    gr_set_scale(g_video_scale);
    if (g_video_scale >= 2) {
      std::printf("psxbrenmark: netplay GL present supersampling %dx (SW authority stays 1x)\n", g_video_scale);
    }
  } else if (netplay || s_netplay_sim_native_scale) {
    gr_set_scale(1);
    if (configured_scale >= 2) {
      std::printf("psxbrenmark: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                  configured_scale);
    }
  } else {
    gr_set_scale(g_video_scale);
  }
  // Reads back what the backend accepted, so later users of the global see the real scale and not
  // the request.
  g_video_scale = gr_scale();
  gr_set_texture_filter(g_video_texfilter);

  // The environment wins over the configured values, so these overrides must run before the
  // setters below pass the globals on.
  env_override("PSX_GEOMETRY_CORRECTION", &g_video_geometry_correction);
  env_override("PSX_PERSPECTIVE_TEXTURING", &g_video_perspective_texturing);
  env_override("PSX_PGXP_CPU_MODE", &g_video_pgxp_cpu_mode);
  gte_geometry_correction_set(g_video_geometry_correction);
  gpu_texture_correction_set(g_video_perspective_texturing);
  pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
  pgxp_set_tolerance(g_video_pgxp_tolerance);

  env_override("PSX_SCANLINES", &g_video_scanlines);
  if (const char* v = std::getenv("PSX_SCANLINE_STRENGTH")) {
    const float strength = static_cast<float>(std::atof(v));
    // Values outside 0 to 1, such as 1.5, leave the configured strength alone. Text that is not a
    // number reads as 0 and is therefore accepted as zero strength.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
  }
  gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);

  if (g_video_geometry_correction || g_video_perspective_texturing) {
    std::printf("psxbrenmark: geometry correction %s, perspective texturing %s%s\n",
                g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                g_video_geometry_correction && configured_scale < 2
                    ? " (needs [video] supersampling >= 2 to be visible)"
                    : "");
  }

  const int num = g_video_aspect_num;
  const int den = g_video_aspect_den;
  gl_renderer_set_display_aspect(num, den);
  vk_renderer_set_display_aspect(num, den);
  // Compares the ratio with 4:3 by cross-multiplying, which avoids rounding: 16:9 gives 48 against
  // 36 and engages widescreen, while 8:6 gives 24 against 24 and does not.
  if (num * 3 != den * 4) {
    g_ws_engaged = 1;
    std::printf("psxbrenmark: widescreen %d:%d (%s%s%s; engages at game entry)\n", num, den,
                g_ws_native_wide == 0 ? "GTE X-squash + stretched present" : "native-wide, present 1:1",
                g_ws_anchor_addr != 0 ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
  }
  gpu_set_screen_kind(static_cast<uint32_t>(g_video_screen));
  if (g_video_scale > 1 || g_video_texfilter) {
    std::printf("psxbrenmark: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
  }
  if (g_video_screen != 0) {
    std::printf("psxbrenmark: screen-colour model %s\n",
                g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");
  }
}

void machine_setup_devices() {
  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
  psx_event_step_conservative_env_init();
}

// Works in two passes: the first turns the device words into g_players, the second applies those
// entries to the two SIO ports.
void machine_setup_pads(const MachinePads& pads, bool netplay) {
  for (int p = 0; p < 2; ++p) {
    PlayerInput& player = g_players[p];
    player.pad_mode = pads.mode[p];
    player.guid[0] = '\0';
    const std::string word = trim_copy(pads.device[p]);
    // Keywords are matched in lower case, but any other word is stored as the GUID in its original
    // case, cut to the field size. " Auto " therefore gives kind 2 with an empty GUID, and so does
    // an empty word.
    const std::string device = lower(word);
    if (device == "none") {
      player.kind = 0;
    } else if (device == "keyboard") {
      player.kind = 1;
    } else {
      player.kind = 2;
      if (device != "auto" && device != "gamepad" && device != "controller") {
        std::snprintf(player.guid, sizeof player.guid, "%s", word.c_str());
      }
    }
    player.deadzone = pads.deadzone[p];
  }
  // A netplay session uses the pad state SIO sets up for it, so the local choices in g_players are
  // recorded but not applied to the ports.
  if (netplay) {
    sio_netplay_canonicalize_session_pads();
    return;
  }
  for (int port = 0; port < 2; ++port) {
    const PlayerInput& player = g_players[port];
    // The whole "or" expression is the condition of the ?:. A keyboard, or a pad on a multitap
    // without analog support, is forced to mode 2, which below means neither analog nor config
    // capable, even when pad_mode asks for 1.
    const int mode = (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) || player.kind == 1 ? 2 : player.pad_mode;
    // Port 0 also counts as connected when developer input is enabled, even with its device set to
    // "none"; port 1 needs a device.
    const bool connected = port == 0 ? (dev_any_input_enabled() || player.kind != 0) : player.kind != 0;
    sio_set_pad_connected(port, connected);
    // 0x80 is the centre of each stick axis, so the pad starts at rest.
    sio_set_pad_analog(port, mode == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(port, mode != 2);
  }
}

void machine_setup_spu() {
  spu_shadow_set_enabled(g_audio_spu_hq);
  if (g_audio_spu_hq) std::printf("psxbrenmark: SPU float-shadow enabled (verified-enhancement)\n");
  spu_init();
}

// Returns false only when a disc was given and the drive is still empty after cdrom_init, having
// told the user why. Without a disc it still registers the warm routes, then returns true before
// any region setup.
bool machine_setup_cdrom(const char* disc_path, const std::vector<PSXBrenmarkV4::RuntimeConfig::WarmCdRoute>& routes,
                         const std::string& expected_serial, uint32_t expected_crc, bool has_crc) {
  const bool have_disc = disc_path && *disc_path;
  cdrom_init(have_disc ? disc_path : nullptr);
  if (have_disc && !cdrom_has_disc()) {
    // Resolved again only to explain the failure: the warning adds the mounted path when it
    // differs from the selected one, and the resolver's note when there is one.
    const PSXBrenmarkV4::DiscPathResolution r = PSXBrenmarkV4::resolve_disc_path(disc_path);
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
        "with an empty drive.\n\nSelected:\n" +
        std::string(disc_path);
    if (r.mount_path != r.requested_path) text += "\nMounted as:\n" + r.mount_path.string();
    if (!r.note.empty()) text += "\n\n" + r.note;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
            "directly also works.";
    launcher_warning("Disc Could Not Be Mounted", text.c_str());
    return false;
  }
  for (const auto& route : routes) {
    cdrom_register_warm_route(route.arm_lba, route.lbas.data(), static_cast<int32_t>(route.lbas.size()),
                              route.instant_max_per_frame);
    std::printf("psxbrenmark: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                route.lbas.size(), route.instant_max_per_frame);
  }
  if (!have_disc) return true;

  const PSXBrenmarkV4::DiscIdentity id =
      PSXBrenmarkV4::identify_disc(disc_path, expected_serial, expected_crc, has_crc, false, nullptr);
  // The region picks the four-letter licence string the drive reports. Only PAL also changes
  // timing, to 50 Hz (1000 / 50 = 20 ms); the NTSC branches rely on the values from
  // machine_cold_reset. An unrecognised region changes nothing and is not an error.
  if (id.region == "PAL") {
    cdrom_set_disc_scex(reinterpret_cast<const uint8_t*>("SCEE"));
    interrupts_set_vblank_cycles(kPalVblankCycles);
    g_guest_frame_period_ms = 20.0;
    g_frame_period_ms = 20.0;
  } else if (id.region == "NTSC-J") {
    cdrom_set_disc_scex(reinterpret_cast<const uint8_t*>("SCEI"));
  } else if (id.region == "NTSC-U") {
    cdrom_set_disc_scex(reinterpret_cast<const uint8_t*>("SCEA"));
  }
  if (!id.region.empty()) {
    std::printf("psxbrenmark: disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
  }
  return true;
}

// Tries the local EXE first, then the disc. Finding neither is not fatal: a warning is printed and
// setup goes on without a new guard.
void machine_setup_text_guard(uint32_t load_address, const std::string& exe_path, const char* disc_path) {
  // Drops the segment bits to get a physical address: 0x80010000 becomes 0x00010000, which can
  // then be checked against the RAM size.
  const uint32_t base = load_address & 0x1FFFFFFFu;
  std::vector<uint8_t> text;
  if (!exe_path.empty() && local_exe_text(exe_path, base, &text)) {
    register_text_image(base, text);
    std::printf("psxbrenmark: text image guard armed (0x%08X..0x%08X, local EXE)\n", base,
                base + static_cast<uint32_t>(text.size()));
    return;
  }
  if (disc_path && *disc_path) {
    PS1::ISOReader reader;
    if (reader.Open(disc_path)) {
      std::string name = exe_path.empty() ? "" : file_name_part(exe_path);
      PS1::ISOFileEntry entry;
      // The local EXE's file name is looked up on the disc first; SYSTEM.CNF decides only when
      // there is no such name or the disc lacks it.
      if (name.empty() || !reader.FindFile(name, entry)) {
        const std::string boot = system_cnf_boot_name(reader);
        if (!boot.empty() && reader.FindFile(boot, entry)) name = boot;
      }
      // The repeated lookup makes entry describe the name finally chosen, and rejects one found by
      // neither route. The size checks come before the buffer is allocated, so its size is bounded
      // by the header plus RAM.
      if (!name.empty() && reader.FindFile(name, entry) && entry.size > kExeHeaderBytes &&
          fits_ram(base, entry.size - kExeHeaderBytes)) {
        std::vector<uint8_t> file(entry.size);
        const size_t got = reader.ReadFile(name, file.data(), file.size());
        if (got > kExeHeaderBytes) {
          // A short read is accepted as long as it goes past the header; the guard then covers
          // only the bytes that arrived.
          text.assign(file.begin() + kExeHeaderBytes, file.begin() + static_cast<long>(got));
          register_text_image(base, text);
          std::printf("psxbrenmark: text image guard armed (0x%08X..0x%08X, disc %s)\n", base,
                      base + static_cast<uint32_t>(text.size()), name.c_str());
          return;
        }
      }
    }
  }
  std::printf("psxbrenmark: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
              "dispatch will be conservative\n");
}

void machine_setup_disc_speed(const std::string& disc_speed, int instant_max_per_frame) {
  mod_runtime_enable_disc_patches();
  // An unknown word gives 1, normal speed, and 0 stands for instant.
  int divisor = disc_speed == "instant" ? 0 : disc_speed == "4x" ? 4 : disc_speed == "2x" ? 2 : 1;
  // A negative mod value means no override, so 0 is a real choice: with "4x" configured, a mod
  // value of 0 gives instant and -1 leaves 4.
  if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
  cdrom_set_game_speed(divisor);
  // The mod's rate comes before the setting, and when neither is positive the drive keeps its
  // current rate.
  if (g_mod_disc_instant_rate > 0) {
    cdrom_set_instant_rate(g_mod_disc_instant_rate);
  } else if (instant_max_per_frame > 0) {
    cdrom_set_instant_rate(instant_max_per_frame);
  }
  if (divisor != 1) {
    std::printf("psxbrenmark: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                cdrom_get_instant_rate());
  }
}

void machine_setup_memcards(const std::string& folder, const std::string card_path[2], const bool card_enabled[2]) {
  // Empty paths are passed as null. The other pointers borrow from card_path, whose strings must
  // stay alive and unchanged during the call.
  const MemcardSlotConfig config = {
      card_path[0].empty() ? nullptr : card_path[0].c_str(), card_enabled[0] ? 1 : 0,
      card_path[1].empty() ? nullptr : card_path[1].c_str(), card_enabled[1] ? 1 : 0,
  };
  memcard_init_slots(folder.c_str(), &config);
}

// The prepare step clears the context, so pc and SR must be set after it. 0xBFC00000 is the reset
// vector in the BIOS ROM, and 0x00400000 is the BEV bit, which keeps exception vectors in ROM
// until the BIOS has installed its RAM handlers.
void machine_cpu_reset(CPUState* cpu) {
  machine_cpu_prepare(cpu);
  cpu->pc = 0xBFC00000;
  cpu->cop0[PSX_COP0_SR] = 0x00400000;
}
