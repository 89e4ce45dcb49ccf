# Direct console output, standard output (40h and 09h) and the exit status.
        .include "dos.inc"
        .globl  _start
_start:
        putc    'H'
        putc    'i'
        mov     $1, %bx                 # standard output: the whole text goes out
        mov     $line_end - line, %cx
        mov     $line, %dx
        dos     0x40
        jc      fail
        cmp     $line_end - line, %ax
        jne     fail
        mov     $2, %bx                 # any other handle fails with carry set
        dos     0x40
        jnc     fail
        mov     $dollar_text, %dx       # 09h: the text up to '$'
        dos     0x09
        exit    42
fail:   exit    99

line:   .ascii  "ok\r\n"
line_end:
dollar_text:
        .ascii  "up to here$not this"
