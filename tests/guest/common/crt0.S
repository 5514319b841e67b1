/* Start-up of a test program: note the stack pointer it was started with,
 * clear .bss, call main, leave with interrupts disabled and main's result in
 * v0, returning to the loader (ra = 0 under TESTBIOS ends the run). */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
        .ent _start
_start:
        la      $t0, guest_entry_sp
        sw      $sp, 0($t0)
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     main
        nop
        mfc0    $t0, $12
        li      $t1, -2
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        lw      $ra, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        .end _start

        .data
        .globl  guest_entry_sp
        .align  2
guest_entry_sp:
        .word   0
