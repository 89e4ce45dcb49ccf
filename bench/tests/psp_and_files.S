# What DOS hands a .COM (the command tail, the program's path after the environment, the memory
# top) and its file calls: each goes to standard output, where the report shows it.
        .include "dos.inc"
        .globl  _start
_start:
        # The command tail: its length at 80h, the bytes from 81h, then CR.
        mov     $0x81, %dx
        xor     %cx, %cx
        mov     0x80, %cl
        inc     %cx                     # with its CR
        call    write
        # The environment: strings up to a double NUL, a count word, then the path.
        push    %ds
        mov     0x2C, %ds
        xor     %si, %si
1:      lodsb
        or      (%si), %al
        jnz     1b
        inc     %si                     # past the second NUL
        lodsw
        mov     %si, %dx
        mov     %si, %di
2:      lodsb
        or      %al, %al
        jnz     2b
        mov     %si, %cx
        sub     %di, %cx                # the path with its NUL
        call    write
        pop     %ds
        # The first segment beyond the program's memory.
        mov     0x02, %ax
        call    write_hex
        # A file: opened, read in two parts, closed.
        mov     $name, %dx
        mov     $0x3D00, %ax
        int     $0x21
        jc      fail
        mov     %ax, %bx
        mov     $3, %cx
        call    read_and_write
        mov     $100, %cx
        call    read_and_write
        mov     $0x3E, %ah
        int     $0x21
        # A missing file: carry and error 2.
        mov     $missing, %dx
        mov     $0x3D00, %ax
        int     $0x21
        jnc     fail
        call    write_hex
        # The break setting, read, switched and read again.
        mov     $0x3300, %ax
        int     $0x21
        movzbw  %dl, %ax
        call    write_hex
        mov     $0x3301, %ax
        mov     $0, %dl
        int     $0x21
        mov     $0x3300, %ax
        int     $0x21
        movzbw  %dl, %ax
        call    write_hex
        exit    0
fail:   exit    99

# BX = handle, CX = count: reads into the buffer and writes out what came.
read_and_write:
        push    %bx
        mov     $buffer, %dx
        dos     0x3F
        jc      fail
        mov     %ax, %cx
        call    write
        pop     %bx
        ret

        write_routines
name:   .asciz  "a:\\tones.txt"
missing:
        .asciz  "A:\\NONE.TXT"
buffer:
