# Instruction pairs whose immediates mod patches rewrite: the resolution
# tests read their bytes from the raw image (8 bytes each, in this order).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, 0          # stock pair: zero immediates
    ori   $t0, $t0, 0
    lui   $t0, 1          # 65540 = 0x00010004
    ori   $t0, $t0, 4
    lui   $t0, 0          # 4 = 0x00000004: upper half as in the stock pair
    ori   $t0, $t0, 4
