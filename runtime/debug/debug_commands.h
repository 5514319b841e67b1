/* The debug command table: 298 names in a fixed order, each with its
 * handler. */
#ifndef PSX_DEBUG_DEBUG_COMMANDS_H
#define PSX_DEBUG_DEBUG_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A handler takes the request id and the whole request line; it answers
 * through the reply operations of debug_reply.h. */
typedef void (*DebugCommandHandler)(int id, const char* line);

typedef struct DebugCommand {
  const char* name;
  DebugCommandHandler handler;
} DebugCommand;

#define DEBUG_COMMAND_COUNT 298

/* The table, closed by an entry whose name is NULL. */
extern const DebugCommand s_commands[DEBUG_COMMAND_COUNT + 1];

/* Exact, case-sensitive lookup; NULL when the name is not in the table. */
const DebugCommand* debug_command_find(const char* name);

#ifdef __cplusplus
}
#endif

#endif
