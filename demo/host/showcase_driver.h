/* The showcase's driver: test tooling linked into the showcase's flavours of
 * the executable (never into the product). Once the TESTBIOS reset has run
 * it wraps the front end's vertical-blank frame and, each frame after the
 * front end's own, applies what its switches ask (read once):
 *
 *   PSX_SHOWCASE_PADS   pad-1 presses at fixed frames through the front end's
 *                       input override: "FRAME:BUTTON[+BUTTON...][:FRAMES]"
 *                       items split by ',' (frames count the vertical blanks
 *                       since the reset; buttons by their names: select,
 *                       start, up, right, down, left, cross, ...)
 *   PSX_SHOWCASE_STATE  "SAVE,LOAD,CHECK[,CHECK...]": saves a state at
 *                       frame SAVE (0: none; the save waits for a safe
 *                       point), plays on and, at frame LOAD (at or after
 *                       SAVE), loads it back: the frames count on from the
 *                       saved one. A CHECK is a frame or a range FIRST-LAST.
 *                       At the vertical blank that ends each frame CHECK
 *                       (after the load) prints
 *                       "showcase: state at frame CHECK: digest=X spu=X
 *                       display=X": the machine's state digests (everything
 *                       a savestate holds but the CPU registers, which a
 *                       vertical blank meets wherever the guest polled; the
 *                       SPU apart) and the displayed frame's checksum
 *   PSX_SHOWCASE_PNG    at the end, the displayed frame (1x) as a PNG
 *   PSX_SHOWCASE_SHOT   "FRAME:PATH": at the vertical blank that ends frame
 *                       FRAME, the displayed frame (1x) as a PNG, from the
 *                       renderer in use (the OpenGL one's VRAM read back)
 *   PSX_SHOWCASE_WAV    at the end, the SPU's output as a 16-bit WAV
 *   PSX_SHOWCASE_PROFILE  samples where the host's time goes (interpreter,
 *                       compiled code, native overlays, GPU drawing, DMA,
 *                       SPU mixing, CD-ROM, the other devices, the host
 *                       frame, the rest) and prints it per frame at the end
 *   PSX_SHOWCASE_HIRES  at the end, with the software renderer above 1x, the
 *                       digest of its hi-res copy of VRAM (the PNG shows the
 *                       1x frame, drawn apart)
 *   PSX_SHOWCASE_UNCAPPED  a window's frames are not paced to the console's
 *                       rate (the native vblank pacing a mod may choose,
 *                       uncapped): a windowed run goes as fast as the host
 *
 * At the end it prints two lines, "showcase: frames=N console_seconds=S
 * host_seconds=H realtime=R" and "showcase: instructions interpreted=I
 * compiled=C" (guest instructions since the reset, by the interpreter and by
 * compiled code), and under PSX_SHOWCASE_HIRES "showcase: hires scale=S
 * crc32=X". */
#ifndef PSX_DEMO_SHOWCASE_DRIVER_H
#define PSX_DEMO_SHOWCASE_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pad word (active low, 0xFFFF idle) of a frame under a PADS script;
 * 0 on a parse error (with *error set), else 1. Exposed for the tests. */
int showcase_pad_script_word(const char* script, uint32_t frame, uint16_t* word, const char** error);

#ifdef __cplusplus
}
#endif

#endif
