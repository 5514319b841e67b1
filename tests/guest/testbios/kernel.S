/* The TESTBIOS kernel: exception vector, A0/B0/C0 call vectors, thread words
 * and a small exception handler. The reset copies each section to its RAM
 * address through the guest bus. */
#include "testbios_rom.h"

        .set noreorder
        .set noat

/* 0x80: general exception vector. */
        .section .kvector, "ax"
        lui     $k0, %hi(exc_handler)
        addiu   $k0, $k0, %lo(exc_handler)
        jr      $k0
        nop

/* 0xA0 / 0xB0 / 0xC0: BIOS call vectors, exactly lui / addiu / jr / nop. */
        .section .kvec_a0, "ax"
        lui     $t0, %hi(kcall_a0)
        addiu   $t0, $t0, %lo(kcall_a0)
        jr      $t0
        nop
        .section .kvec_b0, "ax"
        lui     $t0, %hi(kcall)
        addiu   $t0, $t0, %lo(kcall)
        jr      $t0
        nop
        .section .kvec_c0, "ax"
        lui     $t0, %hi(kcall)
        addiu   $t0, $t0, %lo(kcall)
        jr      $t0
        nop

/* 0x108 process block pointer, 0x110 TCB array, 0x114 its size in bytes. */
        .section .kthread, "aw"
        .word   process_block
        .word   0
        .word   tcb_array
        .word   tcb_array_end - tcb_array

        .section .kdata, "aw"
        .globl  irq_count, syscall_count, kcall_count, shell_runs, print_pos
irq_count:      .word 0
syscall_count:  .word 0
kcall_count:    .word 0
shell_runs:     .word 0              /* written by the host's shell routine */
print_pos:      .word 0
process_block:  .word tcb_array      /* current TCB */
        .word   0, 0, 0
tcb_array:
        .word   0x4000               /* TCB 0: running */
        .space  188
        .word   0x1000               /* TCB 1: free */
        .space  188
tcb_array_end:

        .text
/* Cause.ExcCode 0: acknowledge the enabled pending lines, count, return
 * through EPC. 8 (syscall): count, return after the SYSCALL. Anything
 * else is a fault. */
        .globl  exc_handler
exc_handler:
        mfc0    $k0, $13
        nop
        andi    $k0, $k0, 0x7C
        beqz    $k0, irq
        addiu   $k1, $zero, 0x20
        beq     $k0, $k1, syscall
        nop
        break   0x3FF

irq:    lui     $k0, 0x1F80
        lw      $k1, 0x1070($k0)     /* I_STAT */
        lw      $k0, 0x1074($k0)     /* I_MASK */
        nop
        and     $k1, $k1, $k0
        nor     $k1, $k1, $zero      /* clear exactly the enabled pending bits */
        lui     $k0, 0x1F80
        sw      $k1, 0x1070($k0)
        lw      $k1, TESTBIOS_KVAR_IRQ_COUNT($zero)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, TESTBIOS_KVAR_IRQ_COUNT($zero)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

syscall:
        lw      $k1, TESTBIOS_KVAR_SYSCALL_COUNT($zero)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, TESTBIOS_KVAR_SYSCALL_COUNT($zero)
        mfc0    $k0, $14
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe

/* A0 calls: the print function copies the string at a0 to the print log,
 * then every function is counted as below. */
        .globl  kcall_a0
kcall_a0:
        addiu   $t0, $zero, TESTBIOS_A0_PRINT
        bne     $t1, $t0, kcall
        nop
        addiu   $sp, $sp, -24        /* callers expect only t0 and v0 changed */
        sw      $t2, 0($sp)
        sw      $t3, 4($sp)
        sw      $t4, 8($sp)
        sw      $t5, 12($sp)
        sw      $t6, 16($sp)
        lw      $t2, TESTBIOS_KVAR_PRINT_POS($zero)
        move    $t6, $a0
        move    $t4, $zero           /* 1 right after a 0xFF byte */
print_byte:
        lbu     $t3, 0($t6)
        addiu   $t6, $t6, 1
        sltiu   $t5, $t2, TESTBIOS_PRINT_LOG_SIZE
        beqz    $t5, print_stored    /* a full log takes no more */
        lui     $t5, 0x8000
        addu    $t5, $t5, $t2
        sb      $t3, TESTBIOS_PRINT_LOG($t5)
        addiu   $t2, $t2, 1
print_stored:
        beqz    $t3, print_end
        xori    $t5, $t3, 0xFF
        beqz    $t5, print_ff
        nop
        b       print_byte
        move    $t4, $zero
print_ff:
        bnez    $t4, print_end
        nop
        b       print_byte
        addiu   $t4, $zero, 1
print_end:
        sw      $t2, TESTBIOS_KVAR_PRINT_POS($zero)
        lw      $t2, 0($sp)
        lw      $t3, 4($sp)
        lw      $t4, 8($sp)
        lw      $t5, 12($sp)
        lw      $t6, 16($sp)
        addiu   $sp, $sp, 24

/* Every A0/B0/C0 function: count the call, return 0. */
        .globl  kcall
kcall:
        lw      $t0, TESTBIOS_KVAR_KCALL_COUNT($zero)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, TESTBIOS_KVAR_KCALL_COUNT($zero)
        jr      $ra
        move    $v0, $zero
