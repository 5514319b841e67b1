/* Memory cards, multitap and the other consoles' model features. */
#ifndef PSX_LAUNCHER_LAUNCHER_CARDS_H
#define PSX_LAUNCHER_LAUNCHER_CARDS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ports the screens show. */
int launcher_model_visible_player_count(const LauncherModel* m);

/* The check byte of a "KZPPASS" password record over its twelve digits; the
 * writer and the reader fold the same way. */
unsigned char lm_password_check_byte(const unsigned char digits[12]);

#ifdef __cplusplus
}
#endif

#endif
