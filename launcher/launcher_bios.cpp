/*
 * Picks the BIOS path held in the model's settings, judges it through the optional bios_verify
 * callback, and starts the build some choices need. A request ends in one of three ways: the path
 * is stored at once, it is staged for a build, or only a message changes. Staged switches keep the
 * replaced path in bios_previous_path while bios_revert_pending is set, so a build that cannot
 * start can be undone. Status fields are derived from settings.bios_path, so a refresh must follow
 * each change to it. The Play gate reads those fields without checking again.
 */
#include "launcher/launcher_bios.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_sidecars.h"

namespace {

constexpr const char* kStagedDefault =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";

// The absolute form of a path when it fits the model's 511 characters, else
// the path as given (null is "").
std::string absolute_bios_path(const char* path) {
  if (!path || !*path) return "";
  std::error_code ec;
  // The path is tidied as text only: "/a/./b/../c.bin" becomes "/a/c.bin", while symbolic links
  // stay unresolved.
  const std::filesystem::path abs = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec || abs.native().size() > 511) return path;
  return abs.native();
}

// Stores the path as the current BIOS: no switch left, status and sidecars
// follow.
void store_bios(LauncherModel* m, const std::string& path) {
  lm::copy_text(m->settings.bios_path, path.c_str());
  m->bios_revert_pending = false;
  m->bios_staged_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// The source may fill all 160 bytes without a terminator, so the length is bounded first; the
// terminator then lands at index 160 at most, inside the 256.
void copy_message(char (&dst)[256], const char (&src)[160]) {
  const size_t n = strnlen(src, sizeof src);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Whether this build can boot its built-in open BIOS: the check's answer
// for the empty path (a build without the check always can).
bool openbios_bootable(const LauncherModel* m) {
  if (!m->bios_choice_offered || !m->bios_verify) return true;
  BrenmarkLauncherCBiosVerify rec{};
  return m->bios_verify("", &rec) && rec.ok;
}

bool disc_verdict_rejects(const LauncherModel* m) {
  return m->profile && m->profile->disc_media && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

}  // namespace

extern "C" {

// Everything is reset before the first return, so no flag survives from the previous BIOS. That
// also wipes bios_message, so a caller that wants its own text must put it back afterwards.
void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->openbios_available = openbios_bootable(m);
  m->bios_ok = false;
  m->bios_crc_warning = false;
  m->bios_needs_rebuild = false;
  m->bios_message[0] = 0;
  if (!m->bios_choice_offered) {
    m->bios_ok = true;
    return;
  }
  const char* path = m->settings.bios_path;
  BrenmarkLauncherCBiosVerify rec{};
  if (path[0]) {
    if (!m->bios_verify) {
      m->bios_ok = lm::file_opens(path);
      if (!m->bios_ok) lm::copy_text(m->bios_message, "BIOS file not found.");
    } else if (m->bios_verify(path, &rec)) {
      m->bios_ok = rec.ok != 0;
      m->bios_crc_warning = rec.crc_warning != 0;
      m->bios_needs_rebuild = rec.needs_rebuild != 0;
      copy_message(m->bios_message, rec.message);
    } else {
      lm::copy_text(m->bios_message, "BIOS verification failed.");
    }
    return;
  }
  if (!m->bios_verify) {
    m->bios_ok = true;
    lm::copy_text(m->bios_message, "Using OpenBIOS.");
  } else if (m->bios_verify("", &rec)) {
    // A rebuild request in the record is not taken over for the empty path, so bios_needs_rebuild
    // stays false for the built-in BIOS.
    m->bios_ok = rec.ok != 0;
    m->bios_crc_warning = rec.crc_warning != 0;
    copy_message(m->bios_message, rec.message);
    if (!m->bios_message[0] && m->bios_ok) lm::copy_text(m->bios_message, "Using OpenBIOS.");
  } else {
    lm::copy_text(m->bios_message, "BIOS verification failed.");
  }
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  store_bios(m, absolute_bios_path(path));
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  const std::string chosen = absolute_bios_path(path);
  // Picking the current path again does nothing, even while a switch to it is pending: the revert
  // stays possible.
  if (chosen == m->settings.bios_path) return;
  if (!m->bios_verify) {
    store_bios(m, chosen);
    return;
  }
  BrenmarkLauncherCBiosVerify rec{};
  if (!m->bios_verify(chosen.c_str(), &rec)) {
    // A failed call may leave the record half filled, so it is rebuilt. Setting needs_rebuild for
    // a real file sends it on to staging, while the empty path falls through to the message at the
    // end.
    rec = BrenmarkLauncherCBiosVerify{};
    rec.needs_rebuild = !chosen.empty();
    lm::copy_text(rec.message, "BIOS verification failed.");
  }
  rec.message[sizeof rec.message - 1] = 0;
  if ((chosen.empty() && rec.ok) || (!chosen.empty() && rec.ok && !rec.needs_rebuild)) {
    store_bios(m, chosen);
    return;
  }
  if (!chosen.empty() && rec.needs_rebuild) {
    lm::copy_text(m->bios_staged_path, chosen.c_str());
    // Kept in a local because the refresh below clears bios_message; it is restored only if the
    // refresh found nothing to say.
    char staged_message[256];
    lm::copy_text(staged_message, rec.message[0] ? rec.message : kStagedDefault);
    lm::copy_text(m->bios_message, staged_message);
    if (!m->setup_open) {
      m->bios_confirm_open = true;
      return;
    }
    // Inside the setup dialog the switch happens at once, revertible until a
    // build commits it.
    if (!m->bios_revert_pending) lm::copy_text(m->bios_previous_path, m->settings.bios_path);
    // Picking B and then C over a stored A leaves bios_previous_path at A, so a revert goes back
    // past both.
    lm::copy_text(m->settings.bios_path, chosen.c_str());
    m->bios_revert_pending = true;
    launcher_model_refresh_bios_status(m);
    if (!m->bios_message[0]) lm::copy_text(m->bios_message, staged_message);
    return;
  }
  // Reached when a rebuild would not help: the current BIOS and its flags stay, and only the
  // message tells of the refusal.
  if (rec.message[0]) lm::copy_text(m->bios_message, rec.message);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_confirm_open = false;
  // A switch already waiting keeps the BIOS it replaced.
  if (!m->bios_revert_pending) lm::copy_text(m->bios_previous_path, m->settings.bios_path);
  lm::copy_text(m->settings.bios_path, m->bios_staged_path);
  m->bios_revert_pending = true;
  launcher_model_refresh_bios_status(m);
  lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  m->bios_confirm_open = false;
  m->bios_staged_path[0] = 0;
  if (m->bios_return_to_setup) {
    m->setup_open = true;
    m->bios_return_to_setup = false;
  }
  // The setting was not changed by staging, but the message was, so the refresh brings back the
  // text for the BIOS still chosen.
  launcher_model_refresh_bios_status(m);
}

// Answers 0 whenever something else already stops the game, such as a missing or rejected disc, so
// the BIOS prompt does not hide that cause. The built-in BIOS never blocks here.
int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->bios_choice_offered || m->job_running) return 0;
  if (!m->game_selected || !lm::file_opens(m->rom_path) || disc_verdict_rejects(m)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  return m->bios_needs_rebuild || !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt = true;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt = false;
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_play_prompt = false;
  lm_bios_kick_generate(m);
}

// Does nothing without a pending switch, so failure paths can call it unconditionally.
void lm_bios_revert_uncommitted(LauncherModel* m) {
  if (!m || !m->bios_revert_pending) return;
  lm::copy_text(m->settings.bios_path, m->bios_previous_path);
  m->bios_revert_pending = false;
  m->bios_staged_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Each exit that gives up on the build reverts the pending switch. The exception is a missing
// toolchain during setup: the dialog reopens at step 0 and the switch stays pending.
void lm_bios_kick_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->setup_host_present) {
    lm_bios_revert_uncommitted(m);
    m->bios_return_to_setup = false;
    return;
  }
  m->setup_open = false;
  m->bios_confirm_open = false;
  m->bios_play_prompt = false;
  if (m->toolchain_step_offered) {
    // Asked again on each start, since the toolchain may have become ready after tc_ready was last
    // set.
    if (m->toolchain_is_ready && m->toolchain_is_ready()) m->tc_ready = true;
    if (!m->tc_ready) {
      if (m->bios_return_to_setup || m->setup_required) {
        m->setup_open = true;
        m->setup_step = 0;
        m->bios_return_to_setup = false;
      } else {
        m->bios_return_to_setup = false;
        lm_bios_revert_uncommitted(m);
      }
      return;
    }
  }
  if (m->game_selected && m->rom_path[0] && (m->prepare_generate || m->prepare_disc)) {
    // The prepare start writes the sidecars the kit reads.
    char game[512];
    // A copy, so that the path argument does not point into the model passed beside it.
    lm::copy_text(game, m->rom_path);
    launcher_model_start_prepare_disc(m, game);
    return;
  }
  lm_bios_revert_uncommitted(m);
  m->setup_open = true;
  m->setup_step = 1;
  m->bios_return_to_setup = false;
}

}  // extern "C"
