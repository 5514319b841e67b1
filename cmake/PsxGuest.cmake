# Guest (MIPS R3000A) programs built by the cross toolchain at build time.
#
#   psx_add_guest_program(NAME <name> SOURCES <files...> [LINKER_SCRIPT <file>]
#                         [STARTUP] [DEPENDS <headers...>])
#
# produces in ${CMAKE_CURRENT_BINARY_DIR}:
#   <name>.elf  linked image at 0x80010000
#   <name>.bin  raw image (objcopy -O binary)
#   <name>.exe  PS-X EXE (2,048-byte header + image)
# and a custom target guest_<name>. Variables GUEST_<name>_EXE / _BIN / _ELF
# are set in the caller's scope. With STARTUP the program is linked with the
# start-up code (tests/guest/common/crt0.S: clears .bss, calls main, returns
# with interrupts off) and the small C library routines; without it the
# sources bring their own _start.
#
#   psx_add_testbios_kernel()
#
# builds the stand-in BIOS kernel (tests/guest/testbios) into testbios_kernel.elf;
# sets PSX_TESTBIOS_KERNEL_ELF (cache) and the target guest_testbios_kernel.
#
#   psx_add_guest_rom(NAME <name> PROGRAM <program> [EMIT_HEADER <file>
#                     [HEADER_PREFIX <prefix>]])
#
# builds the 512 KiB fixture ROM tests/guest/roms/<name>.rom (in the build
# tree) holding the kernel and the program's PS-X EXE; EMIT_HEADER also writes the ROM's size, CRC-32, word
# sum and SHA-256 as C defines <prefix>_SIZE ... (default prefix
# TESTBIOS_CANONICAL). Sets GUEST_ROM_<name>, target guest_rom_<name>.
#
#   psx_add_guest_symbols(PROGRAM <program> PREFIX <prefix> HEADER <file>)
#
# writes the program's global symbols that start with <prefix> (its link map)
# as "#define GUEST_<SYMBOL> 0x...u" into <file>; target guest_syms_<program>.
#
#   psx_add_translated_program(NAME <name> ROM <rom> [LEADERS]
#                              [EXE <ps-x exe> DEPENDS <target>])
#
# translates the fixture ROM <rom> with the host-built psxtrans into
# tests/generated/<name>.c of the build tree and builds it as the object
# library psx_generated_<name>: the TESTBIOS backend with the kernel's and
# the EXE's functions, for psx_add_gtest(... GENERATED psx_generated_<name>).
# LEADERS adds the block leader calls of the lockstep check. EXE: the game
# functions are that EXE's, which the ROM's boot program loads from a disc.
#
#   psx_add_guest_disc(NAME <name> EXE <ps-x exe> DEPENDS <target> [OUT <folder>]
#                      [OPTIONS <mkdemodisc.py options...>])
#
# builds a homebrew disc of one PS-X EXE (scripts/mkdemodisc.py) in <folder>
# (default ${CMAKE_CURRENT_BINARY_DIR}/<name>): demo.bin (Mode 2, 2,352-byte
# sectors), demo.cue and a game.toml that runs it. Target guest_disc_<name>,
# built by default.

find_program(PSX_MIPS_CC mipsel-linux-gnu-gcc)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PSX_GUEST_CFLAGS
  -march=r3000 -mabi=32 -mno-abicalls -fno-pic -no-pie -static -msoft-float -G0
  -ffreestanding -nostdlib -mno-check-zero-division -O2 -fno-builtin
  -fno-stack-protector -fno-asynchronous-unwind-tables -Wl,--build-id=none)
set(PSX_GUEST_COMMON ${CMAKE_SOURCE_DIR}/tests/guest/common)
set(PSX_GUEST_LINKER_SCRIPT ${PSX_GUEST_COMMON}/guest.ld)
set(PSX_GUEST_RUNTIME_SOURCES ${PSX_GUEST_COMMON}/crt0.S ${PSX_GUEST_COMMON}/guest_libc.c)
set(PSX_GUEST_MKEXE ${CMAKE_SOURCE_DIR}/scripts/mkpsxexe.py)
set(PSX_GUEST_MKROM ${CMAKE_SOURCE_DIR}/scripts/mkpsxrom.py)
set(PSX_TESTBIOS_LAYOUT ${PSX_GUEST_COMMON}/testbios_rom.h)

function(psx_require_mips_toolchain)
  if(NOT PSX_MIPS_CC OR NOT PSX_MIPS_OBJCOPY)
    message(FATAL_ERROR "mipsel cross toolchain not found: run scripts/setup")
  endif()
endfunction()

function(psx_add_guest_program)
  cmake_parse_arguments(G "STARTUP" "NAME;LINKER_SCRIPT" "SOURCES;DEPENDS" ${ARGN})
  psx_require_mips_toolchain()
  if(NOT G_LINKER_SCRIPT)
    set(G_LINKER_SCRIPT ${PSX_GUEST_LINKER_SCRIPT})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME})
  set(srcs)
  if(G_STARTUP)
    list(APPEND srcs ${PSX_GUEST_RUNTIME_SOURCES})
  endif()
  foreach(s ${G_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}.elf ${out}.bin ${out}.exe
    COMMAND ${PSX_MIPS_CC} ${PSX_GUEST_CFLAGS} -I${PSX_GUEST_COMMON}
            -T ${G_LINKER_SCRIPT} -o ${out}.elf ${srcs}
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND ${Python3_EXECUTABLE} ${PSX_GUEST_MKEXE} ${out}.elf ${out}.bin ${out}.exe
    DEPENDS ${srcs} ${G_DEPENDS} ${G_LINKER_SCRIPT} ${PSX_GUEST_MKEXE}
    COMMENT "Guest program ${G_NAME}"
    VERBATIM)
  add_custom_target(guest_${G_NAME} DEPENDS ${out}.elf ${out}.bin ${out}.exe)
  set(GUEST_${G_NAME}_ELF ${out}.elf PARENT_SCOPE)
  set(GUEST_${G_NAME}_BIN ${out}.bin PARENT_SCOPE)
  set(GUEST_${G_NAME}_EXE ${out}.exe PARENT_SCOPE)
endfunction()

function(psx_add_testbios_kernel)
  psx_require_mips_toolchain()
  set(dir ${CMAKE_SOURCE_DIR}/tests/guest/testbios)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/testbios_kernel.elf)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${PSX_MIPS_CC} ${PSX_GUEST_CFLAGS} -I${PSX_GUEST_COMMON}
            -T ${dir}/kernel.ld -o ${out} ${dir}/kernel.S
    DEPENDS ${dir}/kernel.S ${dir}/kernel.ld ${PSX_TESTBIOS_LAYOUT}
    COMMENT "TESTBIOS kernel"
    VERBATIM)
  add_custom_target(guest_testbios_kernel DEPENDS ${out})
  set(PSX_TESTBIOS_KERNEL_ELF ${out} CACHE INTERNAL "")
endfunction()

function(psx_add_guest_rom)
  cmake_parse_arguments(R "" "NAME;PROGRAM;EMIT_HEADER;HEADER_PREFIX" "" ${ARGN})
  set(exe ${GUEST_${R_PROGRAM}_EXE})
  if(NOT exe)
    message(FATAL_ERROR "psx_add_guest_rom: unknown guest program ${R_PROGRAM}")
  endif()
  set(out ${CMAKE_BINARY_DIR}/tests/guest/roms/${R_NAME}.rom)
  set(outputs ${out})
  set(extra)
  if(R_EMIT_HEADER)
    list(APPEND outputs ${R_EMIT_HEADER})
    set(extra --emit-header ${R_EMIT_HEADER})
    if(R_HEADER_PREFIX)
      list(APPEND extra --header-prefix ${R_HEADER_PREFIX})
    endif()
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/guest/roms
    COMMAND ${Python3_EXECUTABLE} ${PSX_GUEST_MKROM} --layout ${PSX_TESTBIOS_LAYOUT}
            --kernel ${PSX_TESTBIOS_KERNEL_ELF} --exe ${exe} --out ${out} ${extra}
    DEPENDS ${exe} ${PSX_TESTBIOS_KERNEL_ELF} ${PSX_GUEST_MKROM} ${PSX_TESTBIOS_LAYOUT}
    COMMENT "Fixture ROM ${R_NAME}"
    VERBATIM)
  add_custom_target(guest_rom_${R_NAME} DEPENDS ${outputs})
  if(TARGET guest_all)
    add_dependencies(guest_all guest_rom_${R_NAME})
  endif()
  set(GUEST_ROM_${R_NAME} ${out} PARENT_SCOPE)
endfunction()

function(psx_add_guest_symbols)
  cmake_parse_arguments(S "" "PROGRAM;PREFIX;HEADER" "" ${ARGN})
  set(elf ${GUEST_${S_PROGRAM}_ELF})
  if(NOT elf)
    message(FATAL_ERROR "psx_add_guest_symbols: unknown guest program ${S_PROGRAM}")
  endif()
  set(maker ${CMAKE_SOURCE_DIR}/scripts/mkguestsyms.py)
  get_filename_component(dir ${S_HEADER} DIRECTORY)
  add_custom_command(
    OUTPUT ${S_HEADER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${maker} --elf ${elf} --prefix ${S_PREFIX} --out ${S_HEADER}
    DEPENDS ${elf} ${maker}
    COMMENT "Guest symbols of ${S_PROGRAM}"
    VERBATIM)
  add_custom_target(guest_syms_${S_PROGRAM} DEPENDS ${S_HEADER})
  if(TARGET guest_all)
    add_dependencies(guest_all guest_syms_${S_PROGRAM})
  endif()
endfunction()

function(psx_add_translated_program)
  cmake_parse_arguments(T "LEADERS" "NAME;ROM;EXE;DEPENDS" "" ${ARGN})
  if(NOT TARGET guest_rom_${T_ROM})
    message(FATAL_ERROR "psx_add_translated_program: unknown fixture ROM ${T_ROM}")
  endif()
  set(rom ${CMAKE_BINARY_DIR}/tests/guest/roms/${T_ROM}.rom)
  set(out ${CMAKE_BINARY_DIR}/tests/generated/${T_NAME}.c)
  set(extra)
  if(T_LEADERS)
    set(extra --leaders)
  endif()
  if(T_EXE)
    list(APPEND extra --exe ${T_EXE})
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/generated
    COMMAND psxtrans translate --rom ${rom} ${extra} -o ${out}
    DEPENDS psxtrans ${rom} ${T_EXE} ${T_DEPENDS}
    COMMENT "Translated program ${T_NAME}"
    VERBATIM)
  add_library(psx_generated_${T_NAME} OBJECT ${out})
  set_target_properties(psx_generated_${T_NAME} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_link_libraries(psx_generated_${T_NAME} PUBLIC psx_testbios_reset PRIVATE psxrt)
  add_dependencies(psx_generated_${T_NAME} guest_rom_${T_ROM})
  psx_target_warnings(psx_generated_${T_NAME})
endfunction()

function(psx_add_guest_disc)
  cmake_parse_arguments(D "" "NAME;EXE;DEPENDS;OUT" "OPTIONS" ${ARGN})
  if(NOT D_OUT)
    set(D_OUT ${CMAKE_CURRENT_BINARY_DIR}/${D_NAME})
  endif()
  set(maker ${CMAKE_SOURCE_DIR}/scripts/mkdemodisc.py)
  set(outputs ${D_OUT}/demo.cue ${D_OUT}/demo.bin ${D_OUT}/game.toml)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${maker} --exe ${D_EXE} --out ${D_OUT} ${D_OPTIONS}
    DEPENDS ${D_EXE} ${D_DEPENDS} ${maker} ${CMAKE_SOURCE_DIR}/scripts/cdsector.py
    COMMENT "Guest disc ${D_NAME}"
    VERBATIM)
  add_custom_target(guest_disc_${D_NAME} ALL DEPENDS ${outputs})
endfunction()
