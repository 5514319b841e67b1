# The culling tests of one object, each at a named site:
#   uint32_t cull_object(int32_t x, int32_t y, int32_t* negated)
# returns a mask of the tests that keep the object at screen x:
#   bit 0  SLTI    x < 320
#   bit 1  bias (x + 0) then SLTIU: 0 <= x < 320
#   bit 2  BLTZ    x >= 0 (a width test in its delay slot)
#   bit 4  LUI     x << 16 < 320 << 16
#   bit 5  SLT     not 320 < x (the game's cull result)
# and stores the negation 0 - x. A height test (y < 241) makes the function
# a screen-cull function for the automatic detection.
#   uint32_t angle_value(void): a constant half-angle (512).
        .set noreorder
        .set noat
        .text

        .globl cull_object
cull_object:
        move    $2, $0
        .globl site_slti
site_slti:
        slti    $8, $4, 320
        beq     $8, $0, 1f
        nop
        ori     $2, $2, 1
1:
        .globl site_bias
site_bias:
        addiu   $9, $4, 0
        .globl site_range
site_range:
        sltiu   $8, $9, 320
        beq     $8, $0, 2f
        nop
        ori     $2, $2, 2
2:
        .globl site_bltz
site_bltz:
        bltz    $4, 3f
        sltiu   $8, $4, 321
        ori     $2, $2, 4
3:
        sltiu   $8, $5, 241
        .globl site_negsub
site_negsub:
        subu    $3, $0, $4
        sw      $3, 0($6)
        .globl site_lui
site_lui:
        lui     $10, 0x0140
        sll     $11, $4, 16
        slt     $8, $11, $10
        beq     $8, $0, 5f
        nop
        ori     $2, $2, 16
5:
        addiu   $12, $0, 320
        .globl site_keep
site_keep:
        slt     $8, $12, $4
        bne     $8, $0, 6f
        nop
        ori     $2, $2, 32
6:
        jr      $31
        nop

        .globl angle_value
angle_value:
        .globl site_angle
site_angle:
        addiu   $2, $0, 512
        jr      $31
        nop
