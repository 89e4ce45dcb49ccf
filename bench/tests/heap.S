# The heap between the program and its stack, as the bench's loader sizes it: the program writes
# the room it finds (SP - stack_reserve - heap_start) and then takes 5 bytes of it.
        .include "dos.inc"
        .globl  _start, heap_start, heap_next, stack_reserve
        .set    stack_reserve, 0x100
_start:
        mov     %sp, %ax
        sub     $stack_reserve, %ax
        sub     $heap_start, %ax
        call    write_hex
        addw    $5, heap_next
        exit    0
        write_routines
heap_next:
        .word   heap_start
heap_start:
