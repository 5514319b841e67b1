# Smallest boot executable for the configuration tests: the header reader
# must find its load address, entry point and text size.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0x1234
    ori   $t0, $t0, 0x5678
1:  b     1b
    nop
