/* SYSCALL under the interpreter follows psx_syscall's result. A ChangeThread
 * to the running thread goes on after the SYSCALL; a syscall the kernel's
 * RAM handler serves returns past it. Either way the code after the SYSCALL
 * runs once. Results at GUEST_RESULT. */
#include "testbios_rom.h"

        .set noreorder
        .text
        .globl  main
        .ent    main
main:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        lui     $s0, 0x801F

        /* ChangeThread (a0 = 3) to the current TCB. */
        lw      $t0, 0x108($zero)
        nop
        lw      $a1, 0($t0)
        addiu   $a0, $zero, 3
        move    $t3, $zero
        syscall
        addiu   $t3, $t3, 1         /* runs once */
        sw      $t3, 0($s0)

        /* Syscall 5: served by the kernel's exception handler. */
        lw      $t1, TESTBIOS_KVAR_SYSCALL_COUNT($zero)
        addiu   $a0, $zero, 5
        move    $t4, $zero
        syscall
        addiu   $t4, $t4, 1         /* runs once */
        lw      $t2, TESTBIOS_KVAR_SYSCALL_COUNT($zero)
        nop
        subu    $t2, $t2, $t1
        sw      $t4, 4($s0)
        sw      $t2, 8($s0)

        /* EnterCriticalSection returns the old IEc in v0. */
        addiu   $t5, $zero, 0x401
        mtc0    $t5, $12
        addiu   $a0, $zero, 1
        syscall
        sw      $v0, 12($s0)
        mfc0    $t5, $12
        nop
        andi    $t5, $t5, 1
        sw      $t5, 16($s0)

        lw      $s0, 16($sp)
        lw      $ra, 20($sp)
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 24
        .end    main
