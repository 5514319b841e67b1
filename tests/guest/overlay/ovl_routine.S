# The overlay routine, copied by ovl_loop.c to 0x80100000 and run there:
#   v0 = a0; repeated (a1 & 7) + 1 times: v0 = (v0 + a0) ^ (v0 << 1)
#   then v0 += table[a1 & 3] (the table at 0x80110000).
# Only relative branches: it runs wherever it is copied.
        .set noreorder
        .section .rodata
        .globl ovl_routine_start, ovl_routine_end
        .align 2
ovl_routine_start:
        move    $2, $4
        andi    $8, $5, 7
1:      addu    $2, $2, $4
        sll     $9, $2, 1
        xor     $2, $2, $9
        bnez    $8, 1b
        addiu   $8, $8, -1
        andi    $10, $5, 3
        sll     $10, $10, 2
        lui     $11, 0x8011
        addu    $11, $11, $10
        lw      $12, 0($11)
        nop
        jr      $31
        addu    $2, $2, $12
ovl_routine_end:
