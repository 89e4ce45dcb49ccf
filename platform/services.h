// The services the program takes from MS-DOS, the PC-98 keyboard BIOS and the I/O ports.
// Declared once here; a build links one of two implementations: the real system's calls
// (platform/dos/) or the virtual PC-98's (platform/virtual/), on which the scenario runners, the
// x86 bench, the Linux player and the browser page all run the program. Text files, standard
// output and the program's end are built once on the DOS functions beneath (dos_calls.h).
// Freestanding: nothing here needs the standard library.
#pragma once

#include <stdint.h>

// Keyboard BIOS key sense (INT 18h, AH = 04h): bit b of the result is 1 while the key with scan
// code 8 * group + b is down. Returns at once and leaves the keyboard buffer alone.
uint8_t sense_key_group(uint8_t group);

// Direct console output (INT 21h function 06h): the byte reaches the console unchanged, with no
// Ctrl+C check. 0xFF cannot be written this way: the function reads input instead.
void con_putc(uint8_t byte);

// -1 while a character waits on standard input, else 0. Break checking is switched off for the
// query and set back afterwards, so the break interrupt is never raised by it.
int16_t key_available();

// Takes one waiting character, without echo and without Ctrl+C check (function 07h).
uint8_t read_key();

// One bus access each, in program order.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// One write of 0 to the PC-98's I/O wait port 0x5F: a short fixed pause.
void io_wait();

// Standard output: the text, then CR LF. Buffered; written out at the latest by end_program.
void put_line(const char* text);

// Text files, read-only, in text mode, one open at a time. A line ends with LF; every CR is
// dropped; 0x1A, the end of the data or a failed read is the end of the file. text_read_line
// stores the line with its LF, at most capacity - 1 bytes and a NUL (a longer line comes in
// pieces); it gives 0 for a line and -1 once the end of the file came before any byte.
struct TextFile;
TextFile* text_open(const char* path);  // no file (null) when it cannot be opened or one is open
int16_t text_read_line(TextFile* file, char* buffer, uint16_t capacity);
void text_close(TextFile* file);

// A block of the asked size from the program's heap, or null.
void* heap_alloc(uint16_t size);

// The full path of the program, as MS-DOS 3.0 and later place it after the environment; the
// empty text when the system gives none.
const char* program_path();

// Writes out buffered standard output, closes open files and ends the process with the status.
[[noreturn]] void end_program(uint8_t status);

// Ends the process at once with the status: buffered standard output is not written out.
[[noreturn]] void end_program_at_once(uint8_t status);

// Takes over the system's break interrupt (INT 23h) for the whole run: when the system raises
// it, the handler runs instead of the system's own.
void take_break_interrupt(void (*handler)());

// The program's entry, called by the platform's start-up with the arguments of the command line
// (split at spaces and tabs; the program itself not counted). Never returns.
[[noreturn]] void sonapad_main(int16_t count, char** arguments);
