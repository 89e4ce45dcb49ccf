// MARK.COM: writes a 16-byte marker into text VRAM at A000:1F00, past the 80 x 25 cells that the
// screen shows and scrolls, so that a test instrument can find where the emulator keeps text
// VRAM, and then waits until the instrument writes a nonzero byte at A000:1F10: the program
// after it starts only once the instrument is ready. The marker is stored XORed with 0x55 so that
// the program file itself does not hold it.
.code16
.text
.globl _start
_start:
    mov $0xA000, %ax
    mov %ax, %es
    mov $0x1F00, %di
    mov $marker, %si
    mov $16, %cx
    cld
1:  lodsb
    xor $0x55, %al
    stosb
    loop 1b
    movb $0, %es:(%di)
2:  cmpb $0, %es:(%di)
    je 2b
    mov $0x4C00, %ax
    int $0x21
marker:
    .byte 0x0F, 0x24, 0x6D, 0x76, 0x03, 0x27, 0x34, 0x38   // "Zq8#Vram" ^ 0x55
    .byte 0x74, 0x18, 0x3E, 0x66, 0x71, 0x2D, 0x62, 0x02   // "!Mk3$x7W" ^ 0x55
