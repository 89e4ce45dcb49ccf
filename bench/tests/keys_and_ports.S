# The key-sense loop of a MIDI keyboard in miniature: every group read twice with two I/O waits
# between, a note-on out of the MPU-401 for the lowest key down in the second reading, and typed
# characters taken from the DOS key buffer and echoed; ESC ends with status 7.
        .include "dos.inc"
        .globl  _start
_start:
        mov     $0xE0D2, %dx            # UART mode, and its acknowledgement read
        mov     $0x3F, %al
        out     %al, %dx
        mov     $0xE0D0, %dx
        in      %dx, %al
sweep:  xor     %bx, %bx                # BL = the group
group:  mov     $0x04, %ah
        mov     %bl, %al
        int     $0x18
        xor     %al, %al
        out     %al, $0x5F
        out     %al, $0x5F
        mov     $0x04, %ah
        mov     %bl, %al
        int     $0x18
        test    %ah, %ah
        jz      next
        mov     %bl, %al                # the scan code of the lowest key down
        shl     $3, %al
1:      shr     %ah
        jc      2f
        inc     %al
        jmp     1b
2:      test    %al, %al
        jz      escape
        mov     %al, %cl
        mov     $0xE0D0, %dx
        mov     $0x90, %al
        out     %al, %dx
        mov     %cl, %al
        out     %al, %dx
        mov     $0x40, %al
        out     %al, %dx
next:   inc     %bl
        cmp     $16, %bl
        jb      group
        mov     $0x4406, %ax            # a character waiting?
        xor     %bx, %bx
        int     $0x21
        test    %al, %al
        jz      sweep
        dos     0x07
        mov     %al, %dl
        dos     0x06
        jmp     sweep
escape: exit    7
