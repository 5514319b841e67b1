#include "launcher/launcher_cards.h"

extern "C" {

// Least form until the password writer lands with its seed and multiplier.
unsigned char lm_password_check_byte(const unsigned char digits[12]) {
  unsigned char v = 0;
  for (int i = 0; i < 12; ++i) v = static_cast<unsigned char>(v ^ digits[i]);
  return v;
}

// Least form until the multitap lands: the player count, two ports on the
// PlayStation without the multitap.
int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  const int n = m->player_count < 1 ? 1 : m->player_count > 8 ? 8 : m->player_count;
  const bool psx = m->profile && lps_streq_ci(m->profile->id, "psx");
  return psx && n >= 3 && !m->settings.multitap ? 2 : n;
}

}  // extern "C"
