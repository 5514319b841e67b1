# The game's view-cone test of one object:
#   uint32_t cone_test(uint32_t object, int32_t x, int32_t z, int32_t y)
# culls (returns 1) when the object's cosine to the view direction, in the
# word cone_dot, is below 512: an SLTI with the object in a0 and its x, z, y
# in a1, a2, a3.
        .set noreorder
        .text
        .globl cone_test
cone_test:
        lui     $8, %hi(cone_dot)
        lw      $8, %lo(cone_dot)($8)
        nop
        .globl site_cone
site_cone:
        slti    $2, $8, 512
        jr      $31
        nop
