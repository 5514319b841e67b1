/*
 * Runs the launcher's window from ImGui setup to teardown and returns the model's result. Each
 * pass drains SDL events, refreshes scale and pads, draws the UI and presents it, until something
 * sets a nonzero result or a close is requested. Drawing code and event routing act on the same
 * model, so a button press ends the loop simply by writing that result. Close requests are held in
 * a file-level flag and become result 2.
 */
#include "launcher/ui/frame_loop.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <SDL_opengl.h>

#include <cstdlib>

#include "launcher/boot_timing.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_platform.h"
#include "launcher/support/emoji_text.h"
#include "launcher/ui/event_routing.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"
#include "runtime/debug/crash_report.h"

namespace {

/* Set by SDL_QUIT; the loop ends at the start of the next pass. */
bool s_close_requested = false;

// The quit flag is set before routing, so it holds even when the router keeps the event. ImGui
// sees only events routed to it, and not text input the emoji hook has consumed.
void route_pending(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_QUIT) s_close_requested = true;
  if (launcher_route_event(m, e) != EventRoute::ToImGui) return;
  if (e.type == SDL_TEXTINPUT && emoji_text_input_hook(&e)) return;
  ImGui_ImplSDL2_ProcessEvent(&e);
}

}  // namespace

// Only a switch: "1.5" turns it on, while "1", empty or non-numeric text leaves it off. The number
// is not used as the scale, which comes from the platform.
bool launcher_force_scale_switch(const char* v) { return v && v[0] && std::atof(v) > 1.0; }

extern "C" int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  launcher_boot_timing_mark("bui:backend_run:begin");
  lng_imgui_check_version();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  launcher_pad_nav_reset();
  // The flag outlives a run, so without this reset a later run would close at once.
  s_close_requested = false;
  const char* nav_always = std::getenv("LNG_NAV_ALWAYS");
  const bool keep_nav = nav_always && nav_always[0] == '1';

  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  emoji_install_clipboard_hooks();
  launcher_boot_timing_mark("bui:imgui_gl_ready");
  launcher_assets_load_textures(m);
  launcher_boot_timing_mark("bui:textures_loaded");
  const LauncherFontPaths fonts = launcher_assets_font_paths();
  launcher_debug_init();

  const char* smoke = std::getenv("LNG_SMOKE_FRAMES");
  // Unset, zero or non-numeric text gives no frame limit.
  const long smoke_budget = smoke ? std::strtol(smoke, nullptr, 10) : 0;
  const bool force_scale = launcher_force_scale_switch(std::getenv("LNG_FORCE_SCALE"));
  long presented = 0;
  float built_scale = 0.0f;
  bool first_frame = true;

  while (m->result == 0) {
    // A termination signal closes the launcher as the window's close does.
    if (psx_crash_trace_take_stop()) s_close_requested = true;
    if (s_close_requested) break;
    if (smoke_budget > 0 && presented >= smoke_budget) {
      m->result = 2;
      break;
    }
    SDL_Event e;
    // Waits up to 16 ms for the first event, so an idle launcher keeps redrawing without spinning;
    // the rest of the queue is then drained before drawing.
    if (SDL_WaitEventTimeout(&e, 16)) {
      route_pending(m, e);
      while (SDL_PollEvent(&e)) route_pending(m, e);
    }
    launcher_platform_refresh_metrics(p);
    // Must happen before NewFrame, since ImGui's font atlas may not change during a frame. The
    // starting value 0 makes the first pass build the fonts.
    if (p->scale != built_scale || g_emoji_atlas_dirty) {
      apply_scale(*theme, fonts, true);
      built_scale = p->scale;
      if (first_frame) launcher_boot_timing_mark("bui:fonts_built");
    }
    g_pad_count = launcher_input_poll(g_pads, 8, m->gyro_offered ? 1 : 0);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    unsigned held = 0;
    // The masks are merged, so a button already held on one pad hides a new press of it on
    // another.
    for (int i = 0; i < g_pad_count; ++i) held |= static_cast<unsigned>(launcher_input_gamepad_button_mask(g_pads[i].instance_id));
    footer_note_pad_buttons(held);
    launcher_capture_frame_check(m);

    ImGui_ImplOpenGL3_NewFrame();
    if (launcher_pad_nav_wanted(m)) {
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    } else {
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    }
    ImGui_ImplSDL2_NewFrame();
    // Placed between the two NewFrame calls: the SDL backend has just written these sizes and
    // ImGui is about to read them.
    if (force_scale) {
      io.DisplaySize = ImVec2(static_cast<float>(p->window_w), static_cast<float>(p->window_h));
      io.DisplayFramebufferScale = ImVec2(p->scale, p->scale);
    }
    ImGui::NewFrame();
    if (keep_nav) lng_nav_cursor_keep_visible();
    draw_ui(m, *theme, p->window_w, 0);
    emoji_text_frame_end();
    ImGui::Render();
    glViewport(0, 0, p->drawable_w, p->drawable_h);
    glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    ++presented;
    if (first_frame) {
      launcher_boot_timing_mark("bui:first_swap");
      first_frame = false;
    }
  }

  launcher_input_shutdown();
  launcher_assets_free_textures();
  // Both backends go before the ImGui context they belong to, and the GL objects are released
  // while the GL context still exists.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  // A result already chosen wins over a close request.
  if (m->result == 0 && s_close_requested) m->result = 2;
  if (m->result == 1 || m->result == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return m->result;
}
