/* LAN and direct-IP lobbies: endpoint texts ("host:port"), the UDP bind
 * probe that tells whether a local port is free, the guest's bind port, and
 * the network settings file that remembers the lobby server and the
 * preferred LAN address and port between runs. Launcher UI thread only. */
#ifndef PSX_LAUNCHER_LAN_ENDPOINTS_H
#define PSX_LAUNCHER_LAN_ENDPOINTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;

enum {
  LAUNCHER_LAN_DEFAULT_PORT = 7777,
  LAUNCHER_GUEST_PORT_FIRST = 7778,
  LAUNCHER_GUEST_PORT_LAST = 7809,
  LAUNCHER_PORT_SEARCH_SPAN = 32
};

/* The settings file, relative to the working folder. */
#define LAUNCHER_NETWORK_SETTINGS_PATH "saves/netplay/network settings"

/* 1 when a UDP socket binds 0.0.0.0:port right now (the socket is closed
 * again at once, close-on-exec meanwhile), else 0; 0 outside 1..65535. */
int launcher_udp_port_available(int port);
/* The first port from start (7777 when outside 1..65535) that the probe
 * accepts, trying at most count ports (32 when count <= 0) and never past
 * 65535; -1 when none. */
int launcher_udp_find_free_port(int start, int count);
/* "0.0.0.0:%d" with the first free port of 7778..7809 into out; 0 done, -1
 * when none is free, out is null, out_size is under 16 or the text does
 * not fit. */
int launcher_udp_prepare_guest_bind(char* out, size_t out_size);
/* The port after the last ':' when it reads 1..65535 (a leading decimal
 * number, read saturating); 7777 otherwise (null, empty, no ':', nothing
 * after it, out of range). */
int launcher_endpoint_port(const char* text);
/* Rewrites text as "%s:%d": its host part (before the last ':', or the whole
 * text without one; cut to 63 bytes; empty becomes "0.0.0.0") and port. 0
 * done; -1 with text unchanged for a null text, size under 4, a port
 * outside 1..65535, or a result that does not fit. */
int launcher_endpoint_set_port(char* text, size_t size, int port);

/* Writes lobby_url, preferred_ip (else the shown address) and
 * preferred_port under the working folder, through a temporary file and a
 * rename; each value ends at its first CR or LF. Failures are silent. */
void np_save_network_settings(const struct LauncherModel* model);
/* Reads the file back into the model (missing file: nothing changes). */
void np_load_network_settings(struct LauncherModel* model);

#ifdef __cplusplus
}
#endif

#endif
