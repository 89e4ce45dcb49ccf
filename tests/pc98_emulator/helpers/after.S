// AFTER.COM: run directly after the program under test. Writes AFTER.BIN: the exit status of the
// process that ended last (INT 21h AH=4Dh: AL status, AH how it ended), then the 4000 bytes of
// character codes (A000:0000) and the 4000 bytes of attributes (A200:0000) of the 80 x 25 text
// screen, before the shell writes anything more.
.code16
.text
.globl _start
_start:
    mov $0x4D, %ah
    int $0x21
    mov %ax, status
    mov $0x3C, %ah          // create AFTER.BIN
    xor %cx, %cx
    mov $name, %dx
    int $0x21
    jc fail
    mov %ax, %bx
    mov $0x40, %ah          // the status word
    mov $2, %cx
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
    mov $0xA200, %ax        // attributes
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
name:   .asciz "AFTER.BIN"
status: .word 0
