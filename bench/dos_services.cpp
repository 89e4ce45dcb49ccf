// The DOS services of the bench: INT 21h and the keyboard BIOS's INT 18h answered by the
// machine, the PSP's INT 20h, and the break interrupt taken as the CPU takes it.
#include <cstdio>
#include <string>

#include "bench/com_run.h"

namespace bench {
namespace {

// DS:DX and the count of bytes there, or null when they do not lie within the memory.
uint8_t* buffer_at_ds_dx(uint32_t count) {
  const uint32_t address = linear(read_register(UC_X86_REG_DS), read_register(UC_X86_REG_DX));
  if (address + count > memory_size) return nullptr;
  return run->memory + address;
}

// The string at DS:DX up to its end mark (the mark not counted), or -1 when it has none within
// 64 KiB.
int32_t string_length_at_ds_dx(uint8_t end_mark) {
  const uint8_t* text = buffer_at_ds_dx(0);
  if (text == nullptr) return -1;
  const uint32_t room = memory_size - static_cast<uint32_t>(text - run->memory);
  for (uint32_t n = 0; n < 0x10000 && n < room; ++n) {
    if (text[n] == end_mark) return static_cast<int32_t>(n);
  }
  return -1;
}

// Carry clear and AX = value, or carry set and AX = the DOS error code.
void dos_result(int16_t value, uint16_t error) {
  const bool failed = value < 0;
  write_register(UC_X86_REG_AX, failed ? error : static_cast<uint16_t>(value));
  set_flag(carry_flag, failed);
}

void set_al(uint8_t value) {
  write_register(UC_X86_REG_AX,
                 static_cast<uint16_t>((read_register(UC_X86_REG_AX) & 0xFF00) | value));
}

void unknown_dos_function(uint16_t ax) {
  char text[64];
  std::snprintf(text, sizeof text, "INT 21h AX=%04Xh that nothing answers, before ", ax);
  fault(text + where());
}

void break_handler() { std::longjmp(run->landing, break_raised); }

// MS-DOS error codes.
const uint16_t file_not_found = 2;
const uint16_t invalid_handle = 6;

void dos_call() {
  pc98::Machine& machine = *run->machine;
  const uint16_t ax = read_register(UC_X86_REG_AX);
  const uint8_t function = static_cast<uint8_t>(ax >> 8);
  const uint8_t al = static_cast<uint8_t>(ax);
  const int16_t bx = static_cast<int16_t>(read_register(UC_X86_REG_BX));
  const uint16_t cx = read_register(UC_X86_REG_CX);
  const uint8_t dl = static_cast<uint8_t>(read_register(UC_X86_REG_DX));
  switch (function) {
    case 0x06:
      machine.direct_console_io(dl);
      if (dl == 0xFF) {  // input: the machine takes a waiting character and shows none
        set_al(0);
        set_flag(zero_flag, true);
      }
      return;
    case 0x07:
      set_al(machine.direct_console_input());
      return;
    case 0x09: {  // the text up to '$', to standard output
      const int32_t length = string_length_at_ds_dx('$');
      if (length < 0) return fault("INT 21h AH=09h text without '$' before " + where());
      machine.write_file(1, buffer_at_ds_dx(0), static_cast<uint16_t>(length));
      set_al('$');
      return;
    }
    case 0x25:
      write_word(linear(0, al * 4u), read_register(UC_X86_REG_DX));
      write_word(linear(0, al * 4u + 2), read_register(UC_X86_REG_DS));
      if (al == 0x23) machine.set_break_handler(break_handler);
      return;
    case 0x33:
      if (al == 0x00) {
        write_register(UC_X86_REG_DX, static_cast<uint16_t>((read_register(UC_X86_REG_DX) & 0xFF00) |
                                                            machine.get_break_checking()));
        return;
      }
      if (al == 0x01) return machine.set_break_checking(dl);
      return unknown_dos_function(ax);
    case 0x3D: {
      if (al != 0x00) return unknown_dos_function(ax);  // only reading is known
      if (string_length_at_ds_dx(0) < 0) return fault("INT 21h AH=3Dh path without NUL before " + where());
      dos_result(machine.open_file(reinterpret_cast<const char*>(buffer_at_ds_dx(0))), file_not_found);
      return;
    }
    case 0x3E:
      machine.close_file(bx);
      set_flag(carry_flag, false);
      return;
    case 0x3F:
    case 0x40: {
      uint8_t* buffer = buffer_at_ds_dx(cx);
      if (buffer == nullptr) return fault("INT 21h buffer beyond the memory before " + where());
      dos_result(function == 0x3F ? machine.read_file(bx, buffer, cx)
                                  : machine.write_file(bx, buffer, cx),
                 invalid_handle);
      return;
    }
    case 0x44:
      if (al != 0x06 || bx != 0) return unknown_dos_function(ax);
      set_al(machine.input_ready() != 0 ? 0xFF : 0x00);
      set_flag(carry_flag, false);
      return;
    case 0x4C:
      machine.exit(al);
    default:
      return unknown_dos_function(ax);
  }
}

void key_bios_call() {
  const uint16_t ax = read_register(UC_X86_REG_AX);
  if (ax >> 8 != 0x04) {
    char text[64];
    std::snprintf(text, sizeof text, "INT 18h AX=%04Xh that nothing answers, before ", ax);
    return fault(text + where());
  }
  const uint8_t keys = run->machine->sense_key_group(static_cast<uint8_t>(ax));
  write_register(UC_X86_REG_AX, static_cast<uint16_t>(keys << 8 | (ax & 0xFF)));
  if (run->figures != nullptr && run->machine->sweeps() != run->sweeps_seen) {
    run->sweeps_seen = run->machine->sweeps();
    run->figures->instructions_at_sweep.push_back(run->figures->instructions);
    if (!run->function_at.empty()) {
      run->figures->instructions_by_function_at_sweep.push_back(
          run->figures->instructions_by_function);
    }
  }
}

// The CPU takes INT 23h where the interrupted call returns to, as DOS makes it do: FLAGS, CS and
// IP on the program's stack, IF and TF clear, on through the vector the program set.
}  // namespace

void take_break_interrupt() {
  const uint16_t ss = read_register(UC_X86_REG_SS);
  uint16_t sp = read_register(UC_X86_REG_SP);
  const uint32_t flags = read_flags();
  const uint16_t pushed[3] = {static_cast<uint16_t>(flags), read_register(UC_X86_REG_CS),
                              read_register(UC_X86_REG_IP)};
  for (uint16_t word : pushed) {
    sp = static_cast<uint16_t>(sp - 2);
    write_word(linear(ss, sp), word);
  }
  write_register(UC_X86_REG_SP, sp);
  write_flags(flags & ~(interrupt_flag | trap_flag));
  write_register(UC_X86_REG_CS, read_word(linear(0, 0x23 * 4 + 2)));
  write_register(UC_X86_REG_IP, read_word(linear(0, 0x23 * 4)));
}

void take_interrupt(uint32_t number) {
  switch (number) {
    case 0x18:
      return key_bios_call();
    case 0x21:
      return dos_call();
    case 0x20:  // the PSP's INT 20h, where a RET from the program's top level lands
      run->machine->exit(0);
    default: {
      // Software interrupts and the CPU's own exceptions come here alike.
      char text[64];
      std::snprintf(text, sizeof text, "interrupt %02Xh that nothing answers, at or before ", number);
      fault(text + where());
    }
  }
}

}  // namespace bench
