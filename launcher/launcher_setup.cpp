/*
 * Answers from the model's current state whether setup, regeneration, play and netplay may go
 * ahead, and carries out the steps those answers allow. The actions for regeneration and finishing
 * test their own gate again, so calling them at a wrong moment changes nothing. A running job
 * holds back regeneration, finishing, launching and a toolchain install alike. The toolchain step
 * leads to setup_step 1, either directly when nothing needs installing or after a job is started
 * for it.
 */
#include "launcher/launcher_setup.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_sidecars.h"

namespace {

// A model without a profile counts as a cartridge system, so the disc verdict is not asked for.
bool disc_profile(const LauncherModel* m) { return m->profile && m->profile->disc_media; }

// An unchecked disc (0) is held back like a rejected one (3); 1 and 2, accepted with a warning,
// pass.
bool verdict_rejects(const LauncherModel* m) { return m->disc_verdict == 0 || m->disc_verdict == 3; }

bool has_prepare_hook(const LauncherModel* m) { return m->prepare_generate || m->prepare_disc; }

// Opens the file on each call, so a game moved or deleted after it was selected is noticed.
bool game_file_ready(const LauncherModel* m) {
  return m->game_selected && m->rom_path[0] && lm::file_opens(m->rom_path);
}

// Single-disc games pass without a count; a set of three with two located does not.
bool every_disc_ready(const LauncherModel* m) {
  return m->disc_count <= 1 || launcher_model_discs_ready_count(m) >= m->disc_count;
}

// A regeneration is wanted: the chosen BIOS needs one.
bool regen_wanted(const LauncherModel* m) {
  return m && m->setup_host_present && m->bios_choice_offered && m->settings.bios_path[0] && m->bios_needs_rebuild;
}

// Every identity check the configuration asks for matched.
bool cartridge_verified(const LauncherModel* m) {
  // Passes when the configuration offers no check at all, so such a cartridge can still be
  // launched.
  return (!m->rom_crc32_valid || m->rom_crc_ok) && (!m->rom_sha256_count || m->rom_sha256_ok) &&
         (!m->rom_sha1_count || m->rom_sha1_ok);
}

}  // namespace

extern "C" {

bool launcher_model_setup_media_confirm_only(const LauncherModel* m) {
  return m && m->setup_host_present && !m->setup_required && has_prepare_hook(m);
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
  if (!m || !m->setup_host_present || !m->bios_choice_offered || !m->settings.bios_path[0]) return 0;
  return m->bios_needs_rebuild;
}

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
  if (!regen_wanted(m)) return nullptr;
  // The order decides which reason is shown: with a job running and no disc selected, only the job
  // is named.
  if (m->job_running) return "Wait for the current job to finish";
  if (!has_prepare_hook(m)) return "Generate is unavailable (project/SDK not found)";
  if (!game_file_ready(m)) return "Select a disc image first";
  if (!every_disc_ready(m)) return "Locate every disc of the set first";
  if (disc_profile(m) && verdict_rejects(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
  // A null blocker alone is not enough, since it is also the answer when no regeneration is
  // wanted.
  return regen_wanted(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  if (m->setup_open) m->bios_return_to_setup = true;
  lm_bios_kick_generate(m);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
  if (!m || m->job_running || !m->game_selected || !m->rom_path[0]) return 0;
  if (m->bios_choice_offered && !m->bios_ok) return 0;
  if (!every_disc_ready(m)) return 0;
  if (m->setup_required && !m->generate_done) return 0;
  // Netplay makes finishing stricter: a disc with verdict 2 and a bad track layout may finish
  // setup without netplay but not with it. launcher_model_can_launch does not look at the tracks.
  if (disc_profile(m) && (verdict_rejects(m) || (m->netplay_available && !m->disc_tracks_ok))) return 0;
  return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_open = false;
  m->status_text[0] = 0;
  m->error_text[0] = 0;
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !game_file_ready(m)) return 0;
  // A patch switched on without a file blocks play; the patch itself is not applied or checked
  // here.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  if (disc_profile(m) ? verdict_rejects(m) : !cartridge_verified(m)) return 0;
  if (m->bios_choice_offered && !m->bios_ok) return 0;
  return !m->job_running;
}

bool launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_available) return false;
  if (!disc_profile(m)) return true;
  // Stricter than launching: verdict 2 is enough to play alone, but netplay needs exactly 1, good
  // tracks and an identity text.
  return m->game_selected && m->disc_verdict == 1 && m->disc_tracks_ok && m->disc_identity[0];
}

bool launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m) return false;
  if (!m->toolchain_step_offered) return true;
  if (m->job_running) return false;
  // A ready toolchain passes once no update is pending or the update was skipped. Otherwise
  // automatic download or a chosen zip is enough, as either gives an install something to work
  // from.
  return (m->tc_ready && (!m->tc_update_available || m->tc_update_skipped)) || m->tc_auto_download ||
         m->tc_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  if (!m || !m->toolchain_step_offered || !m->tc_ready || !m->tc_update_available) return;
  // launcher_model_start_ensure_toolchain reads this flag too, so a skipped update no longer stops
  // the present toolchain from being reused.
  m->tc_update_skipped = true;
  m->setup_step = 1;
  m->error_text[0] = 0;
  lm::copy_text(m->status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->toolchain_step_offered) {
    m->tc_ready = true;
    m->setup_step = 1;
    return;
  }
  const bool update_wanted = m->tc_update_available && !m->tc_update_skipped;
  // A wanted update rules out reuse even when the toolchain is ready. The host's callback is asked
  // only when tc_ready is not already set.
  if (!update_wanted && (m->tc_ready || (m->toolchain_is_ready && m->toolchain_is_ready()))) {
    m->tc_ready = true;
    m->setup_step = 1;
    m->error_text[0] = 0;
    lm::copy_text(m->status_text, "Using existing portable toolchain.");
    return;
  }
  if (!m->ensure_toolchain) {
    lm::copy_text(m->error_text, "Toolchain install is not available in this build.");
    return;
  }
  if (!m->tc_auto_download && !m->tc_zip_path[0]) {
    lm::copy_text(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  // The zip wins whenever automatic download is off, even for an update: that gives mode 0 under
  // the title "Updating build tools…". With download on, a wanted update gives 2 and a first
  // install 1.
  const int mode = !m->tc_auto_download ? 0 : update_wanted ? 2 : 1;
  const char* title = update_wanted ? "Updating build tools…" : "Installing build tools…";
  const char* status = !m->tc_auto_download ? "Installing toolchain from zip…"
                       : update_wanted      ? "Downloading toolchain update…"
                                            : "Downloading portable cmake/clang…";
  lm_start_toolchain_job(m, mode, mode == 0 ? m->tc_zip_path : nullptr, title, status);
}

}  // extern "C"
