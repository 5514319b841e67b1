/* Switch and status commands: memoised guest calls, the vsync-query HLE,
 * the warm CD-ROM route, idle skipping, the lockstep checks, text
 * translation, game options and ping. */
#ifndef PSX_DEBUG_DEBUG_CMD_STATUS_H
#define PSX_DEBUG_DEBUG_CMD_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_data_shards(int id, const char* line);
void handle_vsync_query_hle(int id, const char* line);
void handle_warm_cd_route(int id, const char* line);
void handle_idle_skip(int id, const char* line);
void handle_lockstep(int id, const char* line);
void handle_lockstep_func(int id, const char* line);
void handle_ping(int id, const char* line);
void handle_xlate(int id, const char* line);
void handle_game_options(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
