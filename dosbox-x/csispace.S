// CSISPACE.COM: a resident filter on INT 21h AH=06h (direct console output) that drops the
// spaces standing inside an ESC [ sequence before the byte reaches the console. The NEC console
// reads spaces in front of a parameter's digits as nothing (ESC [  9;  8H puts the cursor on row
// 9, column 8); DOSBox-X's PC-98 console does not and ends the sequence at the first space.
// Every other byte, and every other DOS call, passes unchanged.
.code16
.text
.globl _start
_start:
    jmp install

old_vector: .word 0, 0
state:      .byte 0             // 0: text, 1: after ESC, 2: inside ESC [

handler:
    cmp $0x06, %ah
    jne chain
    cmp $0xFF, %dl              // DL = 0xFF is input, not output
    je chain
    cmpb $2, %cs:state
    je inside
    cmpb $1, %cs:state
    je after_escape
    cmp $0x1B, %dl
    jne chain
    movb $1, %cs:state
    jmp chain
after_escape:
    movb $0, %cs:state
    cmp $0x1B, %dl
    jne 1f
    movb $1, %cs:state
1:  cmp $'[', %dl
    jne chain
    movb $2, %cs:state
    jmp chain
inside:
    cmp $' ', %dl
    je drop
    cmp $0x40, %dl              // a final byte 0x40..0x7E ends the sequence
    jb chain
    movb $0, %cs:state
chain:
    ljmp *%cs:old_vector
drop:
    mov %dl, %al                // what function 06h returns for an output
    iret

install:
    mov $0x3521, %ax            // keep the old vector
    int $0x21
    mov %bx, old_vector
    mov %es, old_vector+2
    mov $0x2521, %ax
    mov $handler, %dx
    int $0x21
    mov $install, %dx           // stay resident up to here (PSP included)
    add $15, %dx
    shr $4, %dx
    mov $0x3100, %ax
    int $0x21
