/* Each kernel section at its fixed RAM address; the ROM maker turns every
 * allocated section into one segment of the ROM's kernel directory. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(exc_handler)

SECTIONS
{
  .kvector 0x80000080 : { KEEP(*(.kvector)) }
  .kvec_a0 0x800000A0 : { KEEP(*(.kvec_a0)) }
  .kvec_b0 0x800000B0 : { KEEP(*(.kvec_b0)) }
  .kvec_c0 0x800000C0 : { KEEP(*(.kvec_c0)) }
  .kthread 0x80000108 : { KEEP(*(.kthread)) }
  .kdata 0x80000200 : { KEEP(*(.kdata)) *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.*) }
  .text 0x80001000 : { *(.text .text.*) *(.rodata .rodata.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.note*) *(.comment) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
ASSERT(SIZEOF(.kvector) == 16 && SIZEOF(.kvec_a0) == 16 && SIZEOF(.kvec_b0) == 16 && SIZEOF(.kvec_c0) == 16,
       "kernel vectors are four words each")
ASSERT(SIZEOF(.kthread) == 16, "thread words are 0x108-0x117")
ASSERT(irq_count == 0x80000200 && syscall_count == 0x80000204 && kcall_count == 0x80000208 &&
       shell_runs == 0x8000020C && print_pos == 0x80000210, "kernel variables moved")
