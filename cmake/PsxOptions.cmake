# Compiler options shared by every target.

# The rasterizer's results depend on exact float rounding: no contraction,
# never fast-math.
add_compile_options(-ffp-contract=off)

if(PSX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(psx_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
