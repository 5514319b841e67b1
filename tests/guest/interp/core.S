/* Arithmetic, branches, loads and stores under the interpreter. Every result
 * goes to GUEST_RESULT (RAM 0x1F0000) at the word index noted beside it; the
 * test holds the expected values. The load-delay cases run from kernel RAM
 * (a routine copied to 0x8000F000), where the R3000A delay slot applies. */
        .set noreorder
        .set noat

#define R(i) ((i) * 4)

        .text
        .globl  main
        .ent    main
main:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $s0, 24($sp)
        lui     $s0, 0x801F            /* result base */

/* ---- no overflow traps ---- */
        lui     $t0, 0x7FFF
        ori     $t0, $t0, 0xFFFF
        addiu   $t1, $zero, 1
        add     $t2, $t0, $t1
        sw      $t2, R(0)($s0)         /* 0x80000000 */
        addi    $t2, $t0, 1
        sw      $t2, R(1)($s0)         /* 0x80000000 */
        lui     $t3, 0x8000
        sub     $t2, $t3, $t1
        sw      $t2, R(2)($s0)         /* 0x7FFFFFFF */

/* ---- divide corner cases ---- */
        addiu   $t0, $zero, 5
        div     $zero, $t0, $zero
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(3)($s0)         /* 0xFFFFFFFF */
        sw      $t3, R(4)($s0)         /* 5 */
        addiu   $t0, $zero, -5
        div     $zero, $t0, $zero
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(5)($s0)         /* 1 */
        sw      $t3, R(6)($s0)         /* 0xFFFFFFFB */
        addiu   $t0, $zero, 5
        divu    $zero, $t0, $zero
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(7)($s0)         /* 0xFFFFFFFF */
        sw      $t3, R(8)($s0)         /* 5 */
        lui     $t0, 0x8000
        addiu   $t1, $zero, -1
        div     $zero, $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(9)($s0)         /* 0x80000000 */
        sw      $t3, R(10)($s0)        /* 0 */

/* ---- multiply ---- */
        addiu   $t0, $zero, -3
        addiu   $t1, $zero, 7
        mult    $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(11)($s0)        /* 0xFFFFFFEB */
        sw      $t3, R(12)($s0)        /* 0xFFFFFFFF */
        addiu   $t0, $zero, -1
        addiu   $t1, $zero, 2
        multu   $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, R(13)($s0)        /* 0xFFFFFFFE */
        sw      $t3, R(14)($s0)        /* 1 */

/* ---- compares and shifts ---- */
        addiu   $t0, $zero, -1
        addiu   $t1, $zero, 1
        slt     $t2, $t0, $t1
        sw      $t2, R(15)($s0)        /* 1 */
        sltu    $t2, $t0, $t1
        sw      $t2, R(16)($s0)        /* 0 */
        slti    $t2, $t0, 0
        sw      $t2, R(17)($s0)        /* 1 */
        sltiu   $t2, $t1, -1
        sw      $t2, R(18)($s0)        /* 1 */
        lui     $t0, 0x8000
        sra     $t2, $t0, 4
        sw      $t2, R(19)($s0)        /* 0xF8000000 */
        srl     $t2, $t0, 4
        sw      $t2, R(20)($s0)        /* 0x08000000 */
        addiu   $t1, $zero, 36
        addiu   $t3, $zero, 3
        sllv    $t2, $t3, $t1
        sw      $t2, R(21)($s0)        /* 0x30 (shift by 36 & 31) */
        lui     $t0, 0x1234
        ori     $t0, $t0, 0x5678
        xori    $t2, $t0, 0xFFFF
        nor     $t3, $t0, $zero
        sw      $t2, R(22)($s0)        /* 0x1234A987 */
        sw      $t3, R(23)($s0)        /* 0xEDCBA987 */

/* ---- branches ---- */
        move    $t2, $zero
        addiu   $t0, $zero, 10
1:      addu    $t2, $t2, $t0
        bne     $t0, $zero, 1b
        addiu   $t0, $t0, -1           /* delay slot runs every time */
        sw      $t2, R(24)($s0)        /* 55 */
        addiu   $t0, $zero, 1
        bltzal  $t0, 2f                /* not taken, links anyway */
        nop
bltzal_ret:
        la      $t1, bltzal_ret
        sw      $ra, R(25)($s0)
        sw      $t1, R(26)($s0)        /* equals word 25 */
2:      la      $t0, jalr_target
        jalr    $zero, $t0             /* rd 0 links into r31 */
        nop
jalr_ret:
        la      $t1, jalr_ret
        sw      $ra, R(27)($s0)
        sw      $t1, R(28)($s0)        /* equals word 27 */
        b       3f
        nop
jalr_target:
        jr      $ra
        addiu   $t3, $zero, 0x77       /* delay slot of the return */
3:      sw      $t3, R(29)($s0)        /* 0x77 */
        addiu   $t0, $zero, -4
        bgez    $t0, 4f
        addiu   $t1, $zero, 1          /* delay slot runs on the fall-through */
        blez    $t0, 5f
        addiu   $t1, $t1, 1
4:      addiu   $t1, $zero, 100        /* skipped */
5:      sw      $t1, R(30)($s0)        /* 2 */

/* ---- loads and stores ---- */
        la      $t0, buf
        lui     $t1, 0x8877
        ori     $t1, $t1, 0x6655
        sw      $t1, 4($t0)
        lui     $t1, 0x4433
        ori     $t1, $t1, 0x2211
        sw      $t1, 0($t0)
        lb      $t2, 3($t0)            /* 0x44 */
        lb      $t3, 7($t0)            /* 0x88 -> sign-extended */
        sw      $t2, R(31)($s0)        /* 0x44 */
        sw      $t3, R(32)($s0)        /* 0xFFFFFF88 */
        lbu     $t3, 7($t0)
        sw      $t3, R(33)($s0)        /* 0x88 */
        lh      $t2, 6($t0)
        lhu     $t3, 6($t0)
        sw      $t2, R(34)($s0)        /* 0xFFFF8877 */
        sw      $t3, R(35)($s0)        /* 0x8877 */
        lwl     $t2, 4($t0)            /* unaligned word at buf + 1 */
        lwr     $t2, 1($t0)
        sw      $t2, R(36)($s0)        /* 0x55443322 */
        lui     $t1, 0xAABB
        ori     $t1, $t1, 0xCCDD
        swl     $t1, 6($t0)            /* unaligned word at buf + 3 */
        swr     $t1, 3($t0)
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        sw      $t2, R(37)($s0)        /* 0xDD332211 */
        sw      $t3, R(38)($s0)        /* 0x88AABBCC */
        addiu   $t1, $zero, -2
        sh      $t1, 2($t0)
        sb      $t1, 0($t0)
        lw      $t2, 0($t0)
        sw      $t2, R(39)($s0)        /* 0xFFFE22FE */
        lui     $t1, 0x0BAD
        sw      $t1, 8($t0)
        lw      $t2, 8($t0)
        addu    $t3, $t2, $zero        /* game code: the new value at once */
        sw      $t3, R(40)($s0)        /* 0x0BAD0000 */

/* ---- load delay in kernel RAM ---- */
        la      $t0, kroutine
        la      $t1, kroutine_end
        lui     $t2, 0x8000
        ori     $t2, $t2, 0xF000
        move    $t3, $t2
6:      lw      $t4, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t4, 0($t3)
        bne     $t0, $t1, 6b
        addiu   $t3, $t3, 4
        la      $a0, kdata
        lui     $t1, 0x1122
        ori     $t1, $t1, 0x3344
        sw      $t1, 0($a0)
        lui     $t1, 0xCAFE
        ori     $t1, $t1, 0xBABE
        sw      $t1, 4($a0)
        move    $a1, $s0
        jalr    $t2
        nop

        addiu   $v0, $zero, 0
        lw      $s0, 24($sp)
        lw      $ra, 28($sp)
        jr      $ra
        addiu   $sp, $sp, 32
        .end    main

/* Copied to 0x8000F000 and run there. a0 = {0x11223344, 0xCAFEBABE},
 * a1 = result base. */
kroutine:
        lui     $t0, 0x1111
        lw      $t0, 0($a0)
        addu    $t1, $t0, $zero        /* old value: 0x11110000 */
        addu    $t2, $t0, $zero        /* new value: 0x11223344 */
        sw      $t1, R(41)($a1)
        sw      $t2, R(42)($a1)
        lui     $t3, 0xAAAA
        lw      $t3, 0($a0)
        lwl     $t3, 5($a0)            /* merges with the loaded 0x11223344 */
        nop
        nop
        sw      $t3, R(43)($a1)        /* 0xBABE3344 */
        jr      $ra
        nop
kroutine_end:

        .data
        .align  2
buf:    .word   0, 0, 0, 0
kdata:  .word   0, 0
