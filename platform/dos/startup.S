// Start-up of the .COM program: DOS loads it at offset 0x100 of its segment with CS, DS, ES and
// SS all equal to the PSP's segment and SP near the top of the memory it gave the program.
//
// The compiled code is 32-bit code in real mode (operand and address size prefixes), so it
// needs a 386. The first instructions are 8086 instructions that find out whether this is one:
// on an 8086, 8088 or V30 bits 12..15 of FLAGS always read 1, on a 286 in real mode they always
// read 0; only a 386 or later lets them change.

        .code16
        .section .startup, "ax"
        .globl _start
_start:
        pushf
        pop     %ax
        mov     %ax, %cx                // FLAGS as DOS left them
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lnot_386               // 8086, 8088, V30: bits 12..15 stuck at 1
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0x7000, %ax
        jz      .Lnot_386               // 286: bits 12..14 stuck at 0
        push    %cx
        popf

        // A 386: from here on 32-bit registers may be used. Their upper halves hold whatever
        // came before; the compiled code addresses the stack through ESP.
        cld
        movzwl  %sp, %esp
        // With less than 64 KiB free, DOS puts SP at the top of what it gave, which may be just
        // above the image. The zeroed data and the stack's reserve must fit below it before
        // anything is written beyond the image.
        mov     $heap_start, %ax
        add     $stack_reserve, %ax
        cmp     %ax, %sp
        jb      .Lno_room
        // DOS leaves the memory beyond the loaded image as it found it.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        movw    %sp, initial_sp         // zeroing the .bss cleared it
        calll   dos_start               // never returns

.Lnot_386:
        push    %cx
        popf
        mov     $.Lneeds_386, %dx
        mov     $0x4CFF, %bx
        jmp     .Lfail

.Lno_room:                              // the program's own message for memory that runs out
        mov     $.Lno_memory, %dx
        mov     $0x4C01, %bx
.Lfail:
        mov     $0x09, %ah
        int     $0x21
        mov     %bx, %ax
        int     $0x21

.Lneeds_386:
        .ascii  "SONAPAD needs a 386 or later processor.\r\n$"
.Lno_memory:
        .ascii  "Not enough memory\r\n$"

// The break interrupt (INT 23h) arrives with the segment registers and stack of whoever was
// running when DOS saw the break. The handler gets this program's segments, a stack of its own
// and a clear direction flag, as the compiled code needs, before it calls the program's handler.
        .text
        .globl dos_break_entry
dos_break_entry:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $break_stack_top, %sp
        movzwl  %sp, %esp
        sti
        cld
        calll   *break_handler
        // The program's handler ends the process; should it come back, end it here.
        mov     $0x4C01, %ax
        int     $0x21

// The compiler may call these for copies and fills of its own.
// memcpy is memmove: the check for overlap costs two instructions.
        .globl memcpy
        .globl memmove
memcpy:
memmove:                                // memmove(destination, source, count)
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi     // overlapping, destination above: copy downwards
        leal    -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        jmp     2f
1:      addr32 rep movsb
2:      popl    %edi
        popl    %esi
        retl

        .globl memset
memset:                                 // memset(destination, byte, count)
        pushl   %edi
        movl    8(%esp), %edi
        movl    12(%esp), %eax
        movl    16(%esp), %ecx
        addr32 rep stosb
        movl    8(%esp), %eax
        popl    %edi
        retl

        .globl memcmp
memcmp:                                 // memcmp(a, b, count)
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %esi
        movl    16(%esp), %edi
        movl    20(%esp), %ecx
        xorl    %eax, %eax
        testl   %ecx, %ecx
        jz      1f
        addr32 repe cmpsb
        je      1f
        movzbl  -1(%esi), %eax
        movzbl  -1(%edi), %edx
        subl    %edx, %eax
1:      popl    %edi
        popl    %esi
        retl

        .bss
        .balign 2
break_stack:
        .skip   256
break_stack_top:

        .section .note.GNU-stack,"",@progbits
