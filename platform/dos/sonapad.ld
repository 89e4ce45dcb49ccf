/* The layout of the .COM program: one segment, the image loaded at offset 0x100 after the PSP,
   then the zeroed data, the heap, and the stack at the top of the memory DOS gave. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Constructors would need a C++ run-time; the program has none to run. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the program must not need static constructors")
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  heap_start = .;
  /* What the program keeps free for its stack below the SP it starts with. */
  stack_reserve = 2048;
  ASSERT(heap_start + stack_reserve <= 0xFFFE, "the program does not fit in one segment")
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
