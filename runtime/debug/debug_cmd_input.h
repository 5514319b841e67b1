/* Input injection commands: a single button override held or timed, the
 * stick override, and a route of timed steps played one frame at a time;
 * pad_status shows both pads beside the override. They change only the
 * debug server's override state (debug_input.h). */
#ifndef PSX_DEBUG_DEBUG_CMD_INPUT_H
#define PSX_DEBUG_DEBUG_CMD_INPUT_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_set_input(int id, const char* line);
void handle_press(int id, const char* line);
void handle_pad_status(int id, const char* line);
void handle_clear_input(int id, const char* line);
void handle_input_route_clear(int id, const char* line);
void handle_input_route_append(int id, const char* line);
void handle_input_route_start(int id, const char* line);
void handle_input_route_stop(int id, const char* line);
void handle_input_route_status(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
