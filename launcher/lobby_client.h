/* The lobby client interface: the table of C callbacks a host may hand to the
 * launcher for netplay lobbies, and the records exchanged through it. No host
 * hands one in this build. Plain C. */
#ifndef PSX_LAUNCHER_LOBBY_CLIENT_H
#define PSX_LAUNCHER_LOBBY_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The callback table: word 0 the client's user data, slot k at word k
 * (slot[k - 1]); any slot may be null. */
typedef struct BrenmarkLauncherCNetplayCallbacks {
  void* user_data;
  void* slot[96];
} BrenmarkLauncherCNetplayCallbacks;

/* One member of the room. */
typedef struct BrenmarkLauncherCNetplayMember {
  int wire_slot; /* seat from 0, or a spectator's wire slot */
  char name[64]; /* empty: a free place */
  int ready;
  int is_host;
  int latency_ms; /* negative: none measured */
  int is_local;
  int bios_known; /* the next two fields are valid */
  int has_retail_bios;
  int uses_openbios;
  int is_spectator;
  int memcard_capable;
  int has_memcard;
  int memcard_offered;
  char country[4];
} BrenmarkLauncherCNetplayMember;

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

/* Slot k of a table as the function type the caller expects; null for no
 * table or an empty slot. */
template <class Fn>
inline Fn np_slot(const BrenmarkLauncherCNetplayCallbacks* table, int k) {
  if (!table || k < 1 || k > 96) return nullptr;
  return reinterpret_cast<Fn>(table->slot[k - 1]);
}
#endif

#endif
