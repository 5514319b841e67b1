/* Dispatch hook, game-start detection and function trace. */
#ifndef PSX_CORE_FNTRACE_H
#define PSX_CORE_FNTRACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the game's own code has started. */
int fntrace_is_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
