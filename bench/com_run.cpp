#include "bench/com_run.h"

#include <cstdio>

namespace bench {

Run* run = nullptr;

uint16_t read_register(int id) {
  uint16_t value = 0;
  uc_reg_read(run->cpu, id, &value);
  return value;
}

void write_register(int id, uint16_t value) { uc_reg_write(run->cpu, id, &value); }

uint32_t rubbish() {
  run->rubbish ^= run->rubbish << 13;
  run->rubbish ^= run->rubbish >> 17;
  run->rubbish ^= run->rubbish << 5;
  return run->rubbish;
}

// Rubbish in what an INT 18h or INT 21h may change beyond its results: the upper halves of the
// 32-bit registers (ESP's aside: no real-mode code changes it) and FS and GS.
void scramble_undefined_registers() {
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    uint32_t value = 0;
    uc_reg_read(run->cpu, id, &value);
    value = (value & 0xFFFF) | (rubbish() & 0xFFFF0000);
    uc_reg_write(run->cpu, id, &value);
  }
  write_register(UC_X86_REG_FS, static_cast<uint16_t>(rubbish()));
  write_register(UC_X86_REG_GS, static_cast<uint16_t>(rubbish()));
}

uint32_t read_flags() {
  uint32_t value = 0;
  uc_reg_read(run->cpu, UC_X86_REG_EFLAGS, &value);
  return value;
}

void write_flags(uint32_t value) { uc_reg_write(run->cpu, UC_X86_REG_EFLAGS, &value); }

void set_flag(uint32_t flag, bool on) {
  const uint32_t flags = read_flags();
  write_flags(on ? flags | flag : flags & ~flag);
}

uint16_t read_word(uint32_t address) {
  return static_cast<uint16_t>(run->memory[address] | run->memory[address + 1] << 8);
}

void write_word(uint32_t address, uint16_t value) {
  run->memory[address] = static_cast<uint8_t>(value);
  run->memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

std::string where() {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", read_register(UC_X86_REG_CS),
                read_register(UC_X86_REG_IP));
  return text;
}

// The CPU stops at the end of the instruction in progress; hooks that still come are ignored.
void fault(const std::string& reason) {
  if (run->ended) return;
  run->fault = "CPU: " + reason;
  run->ended = true;
  uc_emu_stop(run->cpu);
}

// Notes SP; an SP on the program's stack below its reserve is a fault: the stack has run into
// the heap.
void note_stack() {
  const uint16_t sp = read_register(UC_X86_REG_SP);
  if (read_register(UC_X86_REG_SS) != psp_segment || sp <= run->stack_bottom) return;
  if (!run->lowest_sp || sp < *run->lowest_sp) run->lowest_sp = sp;
  if (sp < run->stack_floor) {
    char text[80];
    std::snprintf(text, sizeof text, "the stack ran past its reserve into the heap (SP %04X), near ", sp);
    fault(text + where());
  }
}

}  // namespace bench
