/* Layout of the TESTBIOS fixture ROM and of the small kernel its reset
 * writes into RAM. Shared by the kernel (assembly), the ROM maker (which
 * reads the defines below) and the host side of the stand-in BIOS. */
#ifndef TESTBIOS_ROM_H
#define TESTBIOS_ROM_H

#define TESTBIOS_ROM_SIZE 0x80000

/* Kernel directory: magic "TBKERNEL", a word count of segments, then one
 * {RAM address, size, ROM offset} record of three words per segment. The
 * segment bytes follow the directory and end before the EXE. */
#define TESTBIOS_KERNEL_DIR 0x100
#define TESTBIOS_KERNEL_MAX_SEGMENTS 16

/* The PS-X EXE (2,048-byte header and image). */
#define TESTBIOS_EXE_OFFSET 0x10000

/* Kernel variables in RAM (physical). */
#define TESTBIOS_KVAR_IRQ_COUNT 0x200     /* interrupts taken */
#define TESTBIOS_KVAR_SYSCALL_COUNT 0x204 /* syscalls taken by the handler */
#define TESTBIOS_KVAR_KCALL_COUNT 0x208   /* A0/B0/C0 calls served */
#define TESTBIOS_KVAR_SHELL_RUNS 0x20C    /* times the shell routine ran */
#define TESTBIOS_KVAR_PRINT_POS 0x210     /* bytes in the print log */

/* A0 function TESTBIOS_A0_PRINT copies the string at a0, with its terminator
 * (a 0x00 byte, or two 0xFF bytes), to the print log in RAM; a full log
 * takes no more. */
#define TESTBIOS_A0_PRINT 0x3E
#define TESTBIOS_PRINT_LOG 0x4000
#define TESTBIOS_PRINT_LOG_SIZE 0x8000

/* Stack pointer given to an EXE whose header leaves s_addr 0. */
#define TESTBIOS_DEFAULT_SP 0x801FFF00

/* Guest cycles the reset charges (loading the EXE and the kernel). */
#define TESTBIOS_RESET_CYCLES 2048

/* The shell routine a disc boot calls before it reads the disc (the console's
 * intro): a ROM address the BIOS dispatch table serves. It spends
 * TESTBIOS_SHELL_CYCLES of guest time and counts itself in
 * TESTBIOS_KVAR_SHELL_RUNS; the boot skip returns from it at once. */
#define TESTBIOS_SHELL_ENTRY 0xBFC00080
#define TESTBIOS_SHELL_ENTRY_PHYS 0x1FC00080
#define TESTBIOS_SHELL_CYCLES 16934400

/* Lowest RAM address a disc's EXE may occupy (the kernel lies below). */
#define TESTBIOS_USER_RAM 0x80010000

#endif
