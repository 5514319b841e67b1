/* The front end's main road: one process's run from the command line
 * through disc and BIOS choice, machine set-up and guest start to the run's
 * end, or an early stop with its message and status. */
#ifndef PSX_FRONTEND_HOST_MAIN_H
#define PSX_FRONTEND_HOST_MAIN_H

/* Returns the process's exit status: 0 after a normal run end or a
 * launcher quit, 1 after every start-up failure. */
int host_main(int argc, char** argv);

/* The setup host's forward check with the build's kCodegenConfig, first
 * thing in host_main (before any set-up); returns at once in this build. */
extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv);

#endif
