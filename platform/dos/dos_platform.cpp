// The platform services on MS-DOS on the PC-98: INT 21h, the keyboard BIOS's INT 18h, and the
// processor's IN and OUT. The compiled code runs with CS = DS = ES = SS (a .COM program), so a
// near pointer is an offset in the program's segment; other segments are read through FS.
#include <stddef.h>
#include <stdint.h>

#include "platform/command_tail.h"
#include "platform/dos_calls.h"
#include "platform/services.h"

// Shared with the start-up code and the linker script (and readable in the symbol listing).
extern "C" {
uint16_t initial_sp;                // SP as DOS handed the program over
uint16_t heap_next;                 // the next free byte of the heap
void (*break_handler)();            // the program's handler of the break interrupt
extern char heap_start[];           // the first byte after the image and its .bss
extern char stack_reserve[];        // an absolute symbol: the stack's bytes below initial_sp
void dos_break_entry();
[[noreturn]] void dos_start();
}

namespace {

uint16_t heap_end;

// The PSP's fields that the program reads.
const uint16_t psp_environment = 0x2C;
const uint16_t psp_tail_length = 0x80;
const uint16_t psp_tail = 0x81;

char command_tail[128];
char* arguments[64];  // a tail of 126 bytes cannot hold more than 63 arguments
char path[128];

struct Registers {
  uint16_t ax, bx, cx, dx;
};

// INT 21h with the registers given; gives the carry flag. DOS may change the upper halves of
// the 32-bit registers, and the compiled code keeps values there: ESI, EDI and EBP are saved
// here, and EAX to EDX are outputs, so the compiler keeps nothing of its own in them.
inline __attribute__((always_inline)) bool call_dos(Registers& r) {
  uint8_t carry;
  asm volatile(
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "popl %%ebp\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "setc %0"
      : "=m"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
      :
      : "memory", "cc");
  return carry != 0;
}

// INT 21h for a function whose results are not used, with all eight 32-bit registers kept
// around it in one go: every byte on the screen and the break switching of every sweep's key
// check come through here.
inline __attribute__((always_inline)) void call_dos_for_effect(uint16_t ax, uint16_t dx) {
  asm volatile(
      "pushal\n\t"
      "int $0x21\n\t"
      "popal"
      :
      : "a"(ax), "d"(dx)
      : "memory", "cc");
}

uint16_t offset_of(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

uint16_t own_segment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

uint8_t far_byte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint16_t far_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(far_byte(segment, offset) |
                               far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// MS-DOS 3.0 and later place the program's full path after the environment: the strings, the
// empty string that ends them, a word count (1) and then the path.
void read_program_path() {
  const uint16_t environment = far_word(own_segment(), psp_environment);
  path[0] = 0;
  if (environment == 0) return;
  uint16_t at = 0;
  // An environment holds at most 32 KiB.
  while (far_byte(environment, at) != 0 || far_byte(environment, static_cast<uint16_t>(at + 1)) != 0) {
    if (++at >= 0x7FFF) return;
  }
  at = static_cast<uint16_t>(at + 2);
  if (far_word(environment, at) == 0) return;
  at = static_cast<uint16_t>(at + 2);
  for (uint16_t k = 0; k < sizeof path - 1; ++k) {
    const uint8_t c = far_byte(environment, static_cast<uint16_t>(at + k));
    path[k] = static_cast<char>(c);
    if (c == 0) return;
  }
  path[sizeof path - 1] = 0;
}

void read_command_tail() {
  const uint16_t psp = own_segment();
  uint8_t length = far_byte(psp, psp_tail_length);
  if (length > 126) length = 126;
  for (uint8_t k = 0; k < length; ++k) {
    command_tail[k] = static_cast<char>(far_byte(psp, static_cast<uint16_t>(psp_tail + k)));
  }
  command_tail[length] = '\r';
}

}  // namespace

void dos_start() {
  heap_next = offset_of(heap_start);
  const uint16_t reserve = offset_of(stack_reserve);
  heap_end = initial_sp > heap_next + reserve ? static_cast<uint16_t>(initial_sp - reserve)
                                              : heap_next;
  read_program_path();
  read_command_tail();
  sonapad_main(split_command_tail(command_tail, arguments, 64), arguments);
}

// --- Keyboard BIOS and I/O ports ------------------------------------------------------------

uint8_t sense_key_group(uint8_t group) {
  uint16_t ax = static_cast<uint16_t>(0x0400 | group);
  asm volatile(
      "pushl %%ebx\n\t"
      "pushl %%ecx\n\t"
      "pushl %%edx\n\t"
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "pushl %%ebp\n\t"
      "int $0x18\n\t"
      "popl %%ebp\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "popl %%edx\n\t"
      "popl %%ecx\n\t"
      "popl %%ebx"
      : "+a"(ax)
      :
      : "memory", "cc");
  return static_cast<uint8_t>(ax >> 8);
}

uint8_t port_in(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
  return value;
}

void port_out(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

void io_wait() {
  asm volatile("outb %%al, $0x5F" : : "a"(static_cast<uint8_t>(0)));
}

// --- MS-DOS ----------------------------------------------------------------------------------

void con_putc(uint8_t byte) { call_dos_for_effect(0x0600, byte); }

uint8_t read_key() {
  Registers r = {0x0700, 0, 0, 0};
  call_dos(r);
  return static_cast<uint8_t>(r.ax);
}

int16_t dos_open(const char* name) {
  Registers r = {0x3D00, 0, 0, offset_of(name)};
  if (call_dos(r)) return -1;
  return static_cast<int16_t>(r.ax);
}

int16_t dos_read(int16_t handle, uint8_t* buffer, uint16_t count) {
  Registers r = {0x3F00, static_cast<uint16_t>(handle), count, offset_of(buffer)};
  if (call_dos(r)) return -1;
  return static_cast<int16_t>(r.ax);
}

int16_t dos_write(int16_t handle, const uint8_t* buffer, uint16_t count) {
  Registers r = {0x4000, static_cast<uint16_t>(handle), count, offset_of(buffer)};
  if (call_dos(r)) return -1;
  return static_cast<int16_t>(r.ax);
}

void dos_close(int16_t handle) {
  Registers r = {0x3E00, static_cast<uint16_t>(handle), 0, 0};
  call_dos(r);
}

uint8_t dos_get_break() {
  Registers r = {0x3300, 0, 0, 0};
  call_dos(r);
  return static_cast<uint8_t>(r.dx);
}

void dos_set_break(uint8_t on) { call_dos_for_effect(0x3301, on); }

int16_t dos_input_ready() {
  Registers r = {0x4406, 0, 0, 0};
  if (call_dos(r)) return 0;
  return static_cast<uint8_t>(r.ax) == 0xFF ? -1 : 0;
}

void dos_exit(uint8_t status) {
  Registers r = {static_cast<uint16_t>(0x4C00 | status), 0, 0, 0};
  call_dos(r);
  __builtin_unreachable();
}

void take_break_interrupt(void (*handler)()) {
  break_handler = handler;
  Registers r = {0x2523, 0, 0, offset_of(reinterpret_cast<const void*>(dos_break_entry))};
  call_dos(r);
}

// --- The program's heap and path ----------------------------------------------------------

// The heap lies between the image and the stack, in the program's own segment; blocks are
// taken one after another and never given back.
void* heap_alloc(uint16_t size) {
  if (size > heap_end - heap_next) return nullptr;
  void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(heap_next));
  heap_next = static_cast<uint16_t>(heap_next + size);
  return block;
}

const char* program_path() { return path; }
