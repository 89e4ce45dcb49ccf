// AFTER.COM [NAME]: run directly after the program under test. Writes the file NAME (AFTER.BIN
// when none is given): the exit status of the process that ended last (INT 21h AH=4Dh: AL status,
// AH how it ended), the break setting (INT 21h AX=3300h: DL), a zero byte, then the 4000 bytes of
// character codes (A000:0000) of the 80 x 25 text screen, before the shell writes anything more.
.code16
.text
.globl _start
_start:
    cld
    mov $0x4D, %ah
    int $0x21
    mov %ax, status
    mov $0x3300, %ax
    int $0x21
    mov %dl, status+2
    mov $0x81, %si          // the name from the command tail, if there is one
1:  lodsb
    cmp $' ', %al
    je 1b
    cmp $0x0D, %al
    je 3f
    mov $name, %di
2:  stosb
    lodsb
    cmp $' ', %al
    jbe 4f
    cmp $name_end - 1, %di
    jb 2b
4:  movb $0, (%di)
3:  mov $0x3C, %ah          // create the file
    xor %cx, %cx
    mov $name, %dx
    int $0x21
    jc fail
    mov %ax, %bx
    mov $0x40, %ah          // status, how it ended, break setting, 0
    mov $4, %cx
    mov $status, %dx
    int $0x21
    jc fail
    push %ds
    mov $0xA000, %ax        // character codes
    mov %ax, %ds
    xor %dx, %dx
    mov $4000, %cx
    mov $0x40, %ah
    int $0x21
    pop %ds
    mov $0x3E, %ah
    int $0x21
    mov $0x4C00, %ax
    int $0x21
fail:
    mov $0x4C01, %ax
    int $0x21
status: .byte 0, 0, 0, 0
name:   .asciz "AFTER.BIN"
        .fill 16
name_end:
