/* The lobby client interface: the table of C callbacks a host may hand to the
 * launcher for netplay lobbies, and the records exchanged through it. No host
 * hands one in this build. Plain C. */
#ifndef PSX_LAUNCHER_LOBBY_CLIENT_H
#define PSX_LAUNCHER_LOBBY_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The callback table (word 0 user data, slot k at word k). */
struct BrenmarkLauncherCNetplayCallbacks;
typedef struct BrenmarkLauncherCNetplayCallbacks BrenmarkLauncherCNetplayCallbacks;

/* A local address usable for hosting. */
typedef struct BrenmarkLauncherCNetplayAddress {
  char address[64];
  char label[64];
} BrenmarkLauncherCNetplayAddress;

/* A started match, laid out as the settings record's `netplay_request`:
 * first int valid, second the local player's seat. */
typedef struct BrenmarkLauncherCNetplayLaunch {
  int valid;
  int seat;
  uint8_t rest[228];
} BrenmarkLauncherCNetplayLaunch;

#ifdef __cplusplus
static_assert(sizeof(BrenmarkLauncherCNetplayAddress) == 128, "address layout");
static_assert(sizeof(BrenmarkLauncherCNetplayLaunch) == 236, "launch record layout");
}
#endif

#endif
