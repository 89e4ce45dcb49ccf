# A program that goes wrong in the way its argument names; the bench must stop it and say why.
        .include "dos.inc"
        .globl  _start
_start:
        movzbw  0x82, %bx               # the argument's first character
        sub     $'a', %bx
        cmp     $cases_end - cases, %bx
        jae     none
        shl     %bx
        jmp     *cases(%bx)
cases:  .word   invalid, unknown_interrupt, unknown_dos, unknown_bios, halt, divide, beyond
        .word   beyond_code, word_in, word_out, top_level_ret, endless
cases_end:
none:   exit    99

invalid:
        ud2
unknown_interrupt:
        int     $0x99
unknown_dos:
        mov     $0x9900, %ax
        int     $0x21
unknown_bios:
        mov     $0x0500, %ax
        int     $0x18
halt:   hlt
divide: xor     %cl, %cl
        div     %cl
beyond: mov     $0xFFFF, %ax
        mov     %ax, %es
        mov     %es:0x20, %ax
beyond_code:
        ljmp    $0xFFFF, $0x0020
word_in:
        mov     $0xE0D0, %dx
        in      %dx, %ax
word_out:
        mov     $0xE0D0, %dx
        out     %ax, %dx
top_level_ret:
        ret                             # to PSP:0000, INT 20h
endless:
        jmp     endless
