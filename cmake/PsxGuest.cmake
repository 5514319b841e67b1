# Guest (MIPS R3000A) programs built by the cross toolchain at build time.
#
#   psx_add_guest_program(NAME <name> SOURCES <files...> [LINKER_SCRIPT <file>])
#
# produces in ${CMAKE_CURRENT_BINARY_DIR}:
#   <name>.elf  linked image at 0x80010000
#   <name>.bin  raw image (objcopy -O binary)
#   <name>.exe  PS-X EXE (2,048-byte header + image)
# and a custom target guest_<name>. Variables GUEST_<name>_EXE / _BIN / _ELF
# are set in the caller's scope.

find_program(PSX_MIPS_CC mipsel-linux-gnu-gcc)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PSX_GUEST_CFLAGS
  -march=r3000 -mabi=32 -mno-abicalls -fno-pic -no-pie -static -msoft-float -G0
  -ffreestanding -nostdlib -mno-check-zero-division -O2 -fno-builtin
  -fno-stack-protector -fno-asynchronous-unwind-tables)
set(PSX_GUEST_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/guest/common/guest.ld)
set(PSX_GUEST_MKEXE ${CMAKE_SOURCE_DIR}/scripts/mkpsxexe.py)

function(psx_add_guest_program)
  cmake_parse_arguments(G "" "NAME;LINKER_SCRIPT" "SOURCES" ${ARGN})
  if(NOT PSX_MIPS_CC OR NOT PSX_MIPS_OBJCOPY)
    message(FATAL_ERROR "mipsel cross toolchain not found: run scripts/setup")
  endif()
  if(NOT G_LINKER_SCRIPT)
    set(G_LINKER_SCRIPT ${PSX_GUEST_LINKER_SCRIPT})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME})
  set(srcs)
  foreach(s ${G_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}.elf ${out}.bin ${out}.exe
    COMMAND ${PSX_MIPS_CC} ${PSX_GUEST_CFLAGS} -I${CMAKE_SOURCE_DIR}/tests/guest/common
            -T ${G_LINKER_SCRIPT} -o ${out}.elf ${srcs}
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${Python3_EXECUTABLE} ${PSX_GUEST_MKEXE} ${out}.elf ${out}.bin ${out}.exe
    DEPENDS ${srcs} ${G_LINKER_SCRIPT} ${PSX_GUEST_MKEXE}
    COMMENT "Guest program ${G_NAME}"
    VERBATIM)
  add_custom_target(guest_${G_NAME} DEPENDS ${out}.elf ${out}.bin ${out}.exe)
  set(GUEST_${G_NAME}_ELF ${out}.elf PARENT_SCOPE)
  set(GUEST_${G_NAME}_BIN ${out}.bin PARENT_SCOPE)
  set(GUEST_${G_NAME}_EXE ${out}.exe PARENT_SCOPE)
endfunction()
