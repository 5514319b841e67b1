/* The interface of plugin code: trusted code linked into the executable that
 * a mod switches on by naming its id. Plain C99. Every call is made on the
 * emulation thread, from an activation or vblank function the mod runtime
 * runs, or from a function-entry callback the interpreter's dispatch runs.
 *
 * Texts come back whole into out (out_size bytes, NUL-terminated): a result
 * that is empty or does not fit gives 0 and an empty out. */
#ifndef PSX_MOD_PLUGIN_H
#define PSX_MOD_PLUGIN_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxModPluginFunction)(void);
typedef void (*PsxModFunctionEntryCallback)(CPUState* cpu, uint32_t address);

/* Registry: 1 registered; 0 for a null or invalid id (1 to 96 of a-z, 0-9,
 * '-', '.', '_', no '.' first or last), a null function, or an id that
 * already has a function of that kind. */
int psx_mod_register_activation_plugin(const char* id, PsxModPluginFunction function);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginFunction function);

/* Nonzero once the game proper has started. */
int psx_mod_game_started(void);

/* The effective value of an option of any selected package, while a plan is
 * in force. */
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         unsigned out_size);
/* The path chosen for a resource of the calling plugin's own feature; only
 * inside an activation or vblank function. */
int psx_mod_current_resource_path(const char* resource_id, char* out, unsigned out_size);

/* Guest memory, exactly as the guest CPU's own loads and stores. */
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word of new code: written, and its RAM page marked so that dispatch
 * runs it instead of stale compiled code. */
void psx_mod_write_code_word(uint32_t address, uint32_t value);

/* Zero-filled blocks that are never freed: alignment 0 (1) or a power of two
 * up to 4096; 0 for size 0, a bad alignment or no room. In the 1 MiB mod area
 * (0x9F000000 up) or the 1 MiB GPU-DMA mod area (0x80F00000 up). */
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

/* Display geometry: the widescreen side margin in pixels (0 for 4:3), the
 * display width (at most 640) and visible height. */
int psx_mod_widescreen_x_margin(void);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);

/* Calls callback whenever the interpreter enters the function at exactly
 * this 32-bit address. 0 for a null or empty name, address 0, a null
 * callback, or a name already registered at that address. */
int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryCallback callback);
/* Every callback at this address (the interpreter's dispatch calls it before
 * it runs a guest function once a callback is registered). */
void psx_mod_function_entry(CPUState* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
