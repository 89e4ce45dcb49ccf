# The break interrupt taken by the program's own INT 23h handler, which finds the frame the CPU
# pushed (IP after the interrupted INT, CS, FLAGS; IF clear) and writes "B" and the number of the
# interrupted INT, then ends with status 1. The loop sweeps group 0 and asks DOS whether a
# character waits; with "k" as its argument it calls the keyboard BIOS alone.
        .include "dos.inc"
        .globl  _start
_start:
        mov     $0x2523, %ax
        mov     $handler, %dx
        int     $0x21
loop:   mov     $0x0400, %ax
        int     $0x18
        mov     $0x0400, %ax
        int     $0x18
        cmpb    $'k', 0x82
        je      loop
        mov     $0x4406, %ax
        xor     %bx, %bx
        int     $0x21
        test    %al, %al
        jz      loop
        dos     0x07
        jmp     loop

handler:
        pushf
        pop     %ax
        test    $0x0200, %ax            # IF clear
        jnz     wrong
        mov     %sp, %bp
        mov     %cs, %ax
        cmp     %ax, 2(%bp)             # CS of the interrupted code
        jne     wrong
        mov     (%bp), %si              # IP after its INT nn
        cmpb    $0xCD, -2(%si)
        jne     wrong
        testw   $0x0200, 4(%bp)         # FLAGS as they were: IF set
        jz      wrong
        putc    'B'
        mov     -1(%si), %al
        call    put_hex
        exit    1
wrong:  putc    'X'
        exit    1

# AL as two hex digits, through direct console output.
put_hex:
        mov     %al, %cl
        shr     $4, %al
        call    put_digit
        mov     %cl, %al
        and     $0x0F, %al
put_digit:
        add     $'0', %al
        cmp     $'9', %al
        jbe     1f
        add     $'A' - '9' - 1, %al
1:      mov     %al, %dl
        dos     0x06
        ret
