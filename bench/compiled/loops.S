/* The interpreter benchmark's three loops as a guest program for the
 * translator: ALU mix, loads and stores, branches. Each is a function at a
 * fixed address taking s0 iterations (a0: a data address) and returning
 * through ra. The entry calls them only when a0 is nonzero, so that the
 * translator reaches all three. */
        .set noreorder
        .set noat

        .section .text.start, "ax"
        .globl  _start
_start:
        beq     $a0, $zero, 1f
        nop
        jal     alu_loop
        nop
        jal     load_store_loop
        nop
        jal     branchy_loop
        nop
1:      jr      $ra
        nop

        .org    0x100
alu_loop:
        addu    $t0, $t0, $t1
        xor     $t2, $t2, $t0
        sll     $t3, $t0, 3
        subu    $t4, $t3, $t2
        or      $t5, $t4, $t1
        slt     $t6, $t5, $t0
        addiu   $t1, $t1, 7
        andi    $t7, $t5, 0xFF
        sra     $t8, $t4, 2
        addiu   $s0, $s0, -1
        bne     $s0, $zero, alu_loop
        nop
        jr      $ra
        nop

        .org    0x200
load_store_loop:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addu    $t2, $t0, $t1
        sw      $t2, 8($a0)
        lh      $t3, 2($a0)
        sb      $t3, 12($a0)
        lbu     $t4, 13($a0)
        sh      $t4, 14($a0)
        sw      $s0, 0($a0)
        addiu   $s0, $s0, -1
        bne     $s0, $zero, load_store_loop
        nop
        jr      $ra
        nop

        .org    0x300
branchy_loop:
        andi    $t0, $s0, 1
        beq     $t0, $zero, 2f
        nop
        addiu   $t1, $t1, 3
        b       3f
        nop
2:      addiu   $t1, $t1, -1
3:      slti    $t2, $t1, 100
        bne     $t2, $zero, 4f
        nop
        addiu   $t1, $zero, 0
4:      addiu   $s0, $s0, -1
        bne     $s0, $zero, branchy_loop
        nop
        jr      $ra
        nop
