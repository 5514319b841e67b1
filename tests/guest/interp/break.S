/* Ends with BREAK 0x123 at 0x80010008. */
        .set noreorder
        .section .text.start, "ax"
        .globl  _start
_start:
        nop
        nop
        .word   (0x123 << 6) | 0x0D   /* break 0x123 (20-bit code) */
        nop
